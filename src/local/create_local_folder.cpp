/*
 * Creates one folder under a local parent after trimming both the name and the parent path, and
 * returns the new folder's listing entry.
 */
#include <sys/stat.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "local/file_name_rule.hpp"
#include "local/list_local_files.hpp"
#include "local/local_commands.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

Result<LocalFileEntry> create_local_folder(const std::string& parent_path,
                                           const std::string& name) {
  // The trimmed name is what gets checked, created and returned: "  Ảnh  " becomes "Ảnh".
  const std::string trimmed_name(utf8::trim_white_space(name));
  if (is_invalid_file_name(trimmed_name))
    return fail(AppError::invalid_input(
        "Tên thư mục máy tính không hợp lệ (không được chứa ký tự đặc biệt như / \\ : * ? \" < > "
        "| hoặc kết thúc bằng dấu chấm)."));
  const std::string parent(utf8::trim_white_space(parent_path));
  const std::string path = join_local_path(parent, trimmed_name);
  // mkdir makes one folder and fails on anything already there, so a name
  // taken meanwhile is never reused.
  if (::mkdir(path.c_str(), 0777) != 0) return fail(AppError::io_errno(errno));
  std::optional<std::int64_t> modified;
  // A failed stat leaves the time empty, but creation still counts as success. The 0777 mode is
  // further narrowed by the process umask.
  if (auto st = stat_path(path, LinkMode::Follow)) modified = modified_millis(*st);
  // A new folder is listed with size 0 and the folder flag set. Its path goes through utf8_lossy
  // for display.
  return LocalFileEntry{trimmed_name, utf8_lossy(path), 0, modified, true};
}

}  // namespace tessavon
