/*
 * Lists a Drive folder for `ls`: an id the user gave is first checked to be a folder, then the
 * engine's listing becomes rows of name, size, modified time and id, printed as an aligned table
 * or as one empty-folder line.
 */
#include "lib/cli/drive_verbs.hpp"

#include <algorithm>

#include "drive_api/drive_file.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/drive_target.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

int run_ls(EngineSession& session, const CliRequest& r) {
  const std::string folder = r.items.empty() ? "root" : r.items.front();
  if (!r.items.empty())
    if (auto refused = check_drive_folder(session, folder, FolderUse::List)) return *refused;
  const CommandReply reply =
      session.call(cmd::list_drive_files, {{cmd::list_drive_files.folderId, folder}});
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto files = read_answer<std::vector<DriveFile>>(reply);
  if (!files) return files.error();
  std::vector<std::vector<std::string>> rows;
  for (const DriveFile& f : *files) {
    // A time of the form YYYY-MM-DDTHH:MM:SS... is cut to 16 characters and its T made a space,
    // giving "YYYY-MM-DD HH:MM"; a missing time stays empty.
    std::string modified = f.modifiedTime.value_or("").substr(0, 16);
    std::replace(modified.begin(), modified.end(), 'T', ' ');
    // Folders get a trailing slash and a blank size column.
    rows.push_back({f.isFolder ? f.name + "/" : f.name,
                    f.isFolder ? "" : format_bytes(static_cast<double>(f.size)), modified, f.id});
  }
  if (rows.empty()) {
    print_line("Thư mục trống.");
    return kExitOk;
  }
  print(aligned_table({"TÊN", "KÍCH THƯỚC", "SỬA ĐỔI (UTC)", "ID"}, rows));
  return kExitOk;
}

}  // namespace tessavon::cli
