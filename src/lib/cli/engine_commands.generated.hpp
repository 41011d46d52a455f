// The engine's commands as the command line calls them, written from its
// command table by tessavon-command-names; do not edit. After a change to
// the table:
//   build/tessavon-command-names --write src/lib/cli/engine_commands.generated.hpp
// The test cli.EngineCommandNamesMatchTheTable fails while they disagree.
#pragma once

#include <string_view>

#include "lib/cli/engine_command.hpp"

namespace tessavon::cli::cmd {

// clang-format off
// Each command, with the keys of the arguments it reads as its members.
struct add_sync_pair_command : EngineCommand {
  static constexpr std::string_view localDir = "localDir";
  static constexpr std::string_view driveParentId = "driveParentId";
  static constexpr std::string_view keepInSync = "keepInSync";
};
inline constexpr add_sync_pair_command add_sync_pair{EngineCommand("add_sync_pair")};
struct cancel_all_command : EngineCommand {};
inline constexpr cancel_all_command cancel_all{EngineCommand("cancel_all")};
struct cancel_sign_in_command : EngineCommand {};
inline constexpr cancel_sign_in_command cancel_sign_in{EngineCommand("cancel_sign_in")};
struct cancel_transfer_command : EngineCommand {
  static constexpr std::string_view taskId = "taskId";
};
inline constexpr cancel_transfer_command cancel_transfer{EngineCommand("cancel_transfer")};
struct cancel_zip_job_command : EngineCommand {
  static constexpr std::string_view jobId = "jobId";
};
inline constexpr cancel_zip_job_command cancel_zip_job{EngineCommand("cancel_zip_job")};
struct clear_finished_command : EngineCommand {};
inline constexpr clear_finished_command clear_finished{EngineCommand("clear_finished")};
struct compress_and_enqueue_upload_command : EngineCommand {
  static constexpr std::string_view paths = "paths";
  static constexpr std::string_view archiveName = "archiveName";
  static constexpr std::string_view compressionLevel = "compressionLevel";
  static constexpr std::string_view keepLocalCopy = "keepLocalCopy";
  static constexpr std::string_view localDir = "localDir";
  static constexpr std::string_view driveParentId = "driveParentId";
};
inline constexpr compress_and_enqueue_upload_command compress_and_enqueue_upload{EngineCommand("compress_and_enqueue_upload")};
struct create_drive_folder_command : EngineCommand {
  static constexpr std::string_view name = "name";
  static constexpr std::string_view parentId = "parentId";
};
inline constexpr create_drive_folder_command create_drive_folder{EngineCommand("create_drive_folder")};
struct create_drive_share_links_command : EngineCommand {
  static constexpr std::string_view fileIds = "fileIds";
  static constexpr std::string_view role = "role";
};
inline constexpr create_drive_share_links_command create_drive_share_links{EngineCommand("create_drive_share_links")};
struct create_local_folder_command : EngineCommand {
  static constexpr std::string_view parentPath = "parentPath";
  static constexpr std::string_view name = "name";
};
inline constexpr create_local_folder_command create_local_folder{EngineCommand("create_local_folder")};
struct delete_drive_files_command : EngineCommand {
  static constexpr std::string_view fileIds = "fileIds";
  static constexpr std::string_view permanent = "permanent";
};
inline constexpr delete_drive_files_command delete_drive_files{EngineCommand("delete_drive_files")};
struct empty_drive_trash_command : EngineCommand {};
inline constexpr empty_drive_trash_command empty_drive_trash{EngineCommand("empty_drive_trash")};
struct engine_info_command : EngineCommand {};
inline constexpr engine_info_command engine_info{EngineCommand("engine_info")};
struct enqueue_download_from_links_command : EngineCommand {
  static constexpr std::string_view rawInput = "rawInput";
  static constexpr std::string_view targetDir = "targetDir";
};
inline constexpr enqueue_download_from_links_command enqueue_download_from_links{EngineCommand("enqueue_download_from_links")};
struct enqueue_downloads_command : EngineCommand {
  static constexpr std::string_view items = "items";
  static constexpr std::string_view targetDir = "targetDir";
};
inline constexpr enqueue_downloads_command enqueue_downloads{EngineCommand("enqueue_downloads")};
struct enqueue_uploads_command : EngineCommand {
  static constexpr std::string_view paths = "paths";
  static constexpr std::string_view driveParentId = "driveParentId";
};
inline constexpr enqueue_uploads_command enqueue_uploads{EngineCommand("enqueue_uploads")};
struct finish_sign_in_with_address_command : EngineCommand {
  static constexpr std::string_view address = "address";
};
inline constexpr finish_sign_in_with_address_command finish_sign_in_with_address{EngineCommand("finish_sign_in_with_address")};
struct get_auth_status_command : EngineCommand {};
inline constexpr get_auth_status_command get_auth_status{EngineCommand("get_auth_status")};
struct get_drive_image_preview_command : EngineCommand {
  static constexpr std::string_view fileId = "fileId";
  static constexpr std::string_view thumbnailLink = "thumbnailLink";
  static constexpr std::string_view mimeType = "mimeType";
  static constexpr std::string_view size = "size";
};
inline constexpr get_drive_image_preview_command get_drive_image_preview{EngineCommand("get_drive_image_preview")};
struct get_drive_item_command : EngineCommand {
  static constexpr std::string_view fileId = "fileId";
};
inline constexpr get_drive_item_command get_drive_item{EngineCommand("get_drive_item")};
struct get_drive_limits_command : EngineCommand {};
inline constexpr get_drive_limits_command get_drive_limits{EngineCommand("get_drive_limits")};
struct get_drive_thumbnail_command : EngineCommand {
  static constexpr std::string_view fileId = "fileId";
  static constexpr std::string_view thumbnailLink = "thumbnailLink";
  static constexpr std::string_view mimeType = "mimeType";
  static constexpr std::string_view size = "size";
  static constexpr std::string_view modifiedTime = "modifiedTime";
  static constexpr std::string_view md5Checksum = "md5Checksum";
};
inline constexpr get_drive_thumbnail_command get_drive_thumbnail{EngineCommand("get_drive_thumbnail")};
struct get_export_formats_command : EngineCommand {};
inline constexpr get_export_formats_command get_export_formats{EngineCommand("get_export_formats")};
struct get_local_image_preview_command : EngineCommand {
  static constexpr std::string_view path = "path";
};
inline constexpr get_local_image_preview_command get_local_image_preview{EngineCommand("get_local_image_preview")};
struct get_settings_command : EngineCommand {};
inline constexpr get_settings_command get_settings{EngineCommand("get_settings")};
struct get_sync_pair_preview_command : EngineCommand {
  static constexpr std::string_view localDir = "localDir";
  static constexpr std::string_view driveParentId = "driveParentId";
};
inline constexpr get_sync_pair_preview_command get_sync_pair_preview{EngineCommand("get_sync_pair_preview")};
struct get_transfer_stats_command : EngineCommand {};
inline constexpr get_transfer_stats_command get_transfer_stats{EngineCommand("get_transfer_stats")};
struct import_oauth_json_command : EngineCommand {
  static constexpr std::string_view jsonContent = "jsonContent";
};
inline constexpr import_oauth_json_command import_oauth_json{EngineCommand("import_oauth_json")};
struct list_drive_changes_command : EngineCommand {
  static constexpr std::string_view sinceToken = "sinceToken";
};
inline constexpr list_drive_changes_command list_drive_changes{EngineCommand("list_drive_changes")};
struct list_drive_files_command : EngineCommand {
  static constexpr std::string_view folderId = "folderId";
  static constexpr std::string_view searchQuery = "searchQuery";
  static constexpr std::string_view listingId = "listingId";
  static constexpr std::string_view driveId = "driveId";
};
inline constexpr list_drive_files_command list_drive_files{EngineCommand("list_drive_files")};
struct list_local_files_command : EngineCommand {
  static constexpr std::string_view path = "path";
  static constexpr std::string_view showHidden = "showHidden";
  static constexpr std::string_view cursor = "cursor";
  static constexpr std::string_view limit = "limit";
};
inline constexpr list_local_files_command list_local_files{EngineCommand("list_local_files")};
struct list_methods_command : EngineCommand {};
inline constexpr list_methods_command list_methods{EngineCommand("list_methods")};
struct list_sync_pairs_command : EngineCommand {};
inline constexpr list_sync_pairs_command list_sync_pairs{EngineCommand("list_sync_pairs")};
struct list_transfers_command : EngineCommand {
  static constexpr std::string_view cursor = "cursor";
  static constexpr std::string_view limit = "limit";
};
inline constexpr list_transfers_command list_transfers{EngineCommand("list_transfers")};
struct move_drive_files_command : EngineCommand {
  static constexpr std::string_view fileIds = "fileIds";
  static constexpr std::string_view targetParentId = "targetParentId";
};
inline constexpr move_drive_files_command move_drive_files{EngineCommand("move_drive_files")};
struct pause_all_command : EngineCommand {};
inline constexpr pause_all_command pause_all{EngineCommand("pause_all")};
struct pause_sync_pair_command : EngineCommand {
  static constexpr std::string_view pairId = "pairId";
  static constexpr std::string_view paused = "paused";
};
inline constexpr pause_sync_pair_command pause_sync_pair{EngineCommand("pause_sync_pair")};
struct pause_transfer_command : EngineCommand {
  static constexpr std::string_view taskId = "taskId";
};
inline constexpr pause_transfer_command pause_transfer{EngineCommand("pause_transfer")};
struct remove_google_account_command : EngineCommand {
  static constexpr std::string_view email = "email";
  static constexpr std::string_view cancelTasks = "cancelTasks";
};
inline constexpr remove_google_account_command remove_google_account{EngineCommand("remove_google_account")};
struct remove_shared_drive_files_command : EngineCommand {
  static constexpr std::string_view fileIds = "fileIds";
  static constexpr std::string_view userEmail = "userEmail";
};
inline constexpr remove_shared_drive_files_command remove_shared_drive_files{EngineCommand("remove_shared_drive_files")};
struct remove_sync_pair_command : EngineCommand {
  static constexpr std::string_view pairId = "pairId";
};
inline constexpr remove_sync_pair_command remove_sync_pair{EngineCommand("remove_sync_pair")};
struct remove_transfer_command : EngineCommand {
  static constexpr std::string_view taskId = "taskId";
};
inline constexpr remove_transfer_command remove_transfer{EngineCommand("remove_transfer")};
struct rename_drive_file_command : EngineCommand {
  static constexpr std::string_view fileId = "fileId";
  static constexpr std::string_view newName = "newName";
};
inline constexpr rename_drive_file_command rename_drive_file{EngineCommand("rename_drive_file")};
struct reset_oauth_config_command : EngineCommand {};
inline constexpr reset_oauth_config_command reset_oauth_config{EngineCommand("reset_oauth_config")};
struct restore_drive_files_command : EngineCommand {
  static constexpr std::string_view fileIds = "fileIds";
};
inline constexpr restore_drive_files_command restore_drive_files{EngineCommand("restore_drive_files")};
struct resume_all_command : EngineCommand {};
inline constexpr resume_all_command resume_all{EngineCommand("resume_all")};
struct resume_interrupted_command : EngineCommand {};
inline constexpr resume_interrupted_command resume_interrupted{EngineCommand("resume_interrupted")};
struct resume_transfer_command : EngineCommand {
  static constexpr std::string_view taskId = "taskId";
};
inline constexpr resume_transfer_command resume_transfer{EngineCommand("resume_transfer")};
struct retry_failed_command : EngineCommand {};
inline constexpr retry_failed_command retry_failed{EngineCommand("retry_failed")};
struct reveal_in_folder_command : EngineCommand {
  static constexpr std::string_view path = "path";
};
inline constexpr reveal_in_folder_command reveal_in_folder{EngineCommand("reveal_in_folder")};
struct revoke_drive_share_links_command : EngineCommand {
  static constexpr std::string_view fileIds = "fileIds";
};
inline constexpr revoke_drive_share_links_command revoke_drive_share_links{EngineCommand("revoke_drive_share_links")};
struct run_sync_pair_command : EngineCommand {
  static constexpr std::string_view pairId = "pairId";
};
inline constexpr run_sync_pair_command run_sync_pair{EngineCommand("run_sync_pair")};
struct save_oauth_config_command : EngineCommand {
  static constexpr std::string_view clientId = "clientId";
  static constexpr std::string_view clientSecret = "clientSecret";
};
inline constexpr save_oauth_config_command save_oauth_config{EngineCommand("save_oauth_config")};
struct settle_sync_conflict_command : EngineCommand {
  static constexpr std::string_view pairId = "pairId";
  static constexpr std::string_view file = "file";
  static constexpr std::string_view choice = "choice";
};
inline constexpr settle_sync_conflict_command settle_sync_conflict{EngineCommand("settle_sync_conflict")};
struct sign_in_with_grant_command : EngineCommand {
  static constexpr std::string_view grant = "grant";
};
inline constexpr sign_in_with_grant_command sign_in_with_grant{EngineCommand("sign_in_with_grant")};
struct sign_out_command : EngineCommand {};
inline constexpr sign_out_command sign_out{EngineCommand("sign_out")};
struct start_oauth_login_command : EngineCommand {
  static constexpr std::string_view noBrowser = "noBrowser";
  static constexpr std::string_view port = "port";
};
inline constexpr start_oauth_login_command start_oauth_login{EngineCommand("start_oauth_login")};
struct stop_engine_command : EngineCommand {};
inline constexpr stop_engine_command stop_engine{EngineCommand("stop_engine")};
struct subscribe_command : EngineCommand {
  static constexpr std::string_view since = "since";
};
inline constexpr subscribe_command subscribe{EngineCommand("subscribe")};
struct switch_google_account_command : EngineCommand {
  static constexpr std::string_view email = "email";
};
inline constexpr switch_google_account_command switch_google_account{EngineCommand("switch_google_account")};
struct sync_local_folder_to_drive_command : EngineCommand {
  static constexpr std::string_view localDir = "localDir";
  static constexpr std::string_view driveParentId = "driveParentId";
};
inline constexpr sync_local_folder_to_drive_command sync_local_folder_to_drive{EngineCommand("sync_local_folder_to_drive")};
struct unsubscribe_command : EngineCommand {};
inline constexpr unsubscribe_command unsubscribe{EngineCommand("unsubscribe")};
struct update_settings_command : EngineCommand {
  static constexpr std::string_view settings = "settings";
};
inline constexpr update_settings_command update_settings{EngineCommand("update_settings")};
// clang-format on

}  // namespace tessavon::cli::cmd
