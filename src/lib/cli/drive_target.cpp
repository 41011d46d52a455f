/*
 * Asks the engine for the Drive item behind an id and refuses it, with the reason on stderr, when
 * Drive does not know the id, when the item is a shortcut or a plain file, or when an upload
 * target does not let the account add children. A nullopt answer means the caller may go on and
 * use the id.
 */
#include "lib/cli/drive_target.hpp"

#include <fmt/format.h>

#include "drive_api/drive_file.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

std::optional<int> check_drive_folder(EngineSession& session, const std::string& id,
                                      FolderUse use) {
  const CommandReply reply = session.call(cmd::get_drive_item, {{cmd::get_drive_item.fileId, id}});
  // Only a not-found error gets its own folder message here; any other failed reply is left to
  // read_answer, whose error code is returned as is.
  if (!reply.ok && exit_code_of_error(reply_error_text(reply)) == kExitNotFound)
    return fail(kExitNotFound, fmt::format("Không tìm thấy thư mục {} trên Drive.", id));
  auto item = read_answer<DriveFile>(reply);
  if (!item) return item.error();
  const std::string named = fmt::format("{} ({})", item->name, id);
  // A shortcut is listed as its target's kind, but it holds nothing itself.
  if (item->shortcutTargetId)
    return fail(kExitError,
                fmt::format("{} là lối tắt, không phải là thư mục; thư mục nó trỏ tới có ID {}.",
                            named, *item->shortcutTargetId));
  if (!item->isFolder) return fail(kExitError, fmt::format("{} không phải là thư mục.", named));
  if (use == FolderUse::UploadInto && item->canAddChildren == false)
    return fail(kExitError,
                fmt::format("Không thêm được tệp vào thư mục {}: Drive báo tài khoản này không có "
                            "quyền thêm vào đó (canAddChildren = false).",
                            named));
  return std::nullopt;
}

}  // namespace tessavon::cli
