// The back end's command and event names, written from its command table by
// tessavon-command-names; do not edit. After a change to the table:
//   build/tessavon-command-names --write ui/src/ipc/backendNames.generated.ts
// The test command fails while this file and the table disagree.

/** The arguments each command reads from its call, by key. */
export interface CommandArguments {
  add_sync_pair: {
    localDir: unknown;
    driveParentId: unknown;
    keepInSync?: unknown;
  };
  cancel_all: Record<string, never>;
  cancel_sign_in: Record<string, never>;
  cancel_transfer: {
    taskId: unknown;
  };
  cancel_zip_job: {
    jobId: unknown;
  };
  clear_finished: Record<string, never>;
  compress_and_enqueue_upload: {
    paths: unknown;
    archiveName: unknown;
    compressionLevel: unknown;
    keepLocalCopy: unknown;
    localDir?: unknown;
    driveParentId?: unknown;
  };
  create_drive_folder: {
    name: unknown;
    parentId: unknown;
  };
  create_drive_share_links: {
    fileIds: unknown;
    role?: unknown;
  };
  create_local_folder: {
    parentPath: unknown;
    name: unknown;
  };
  delete_drive_files: {
    fileIds: unknown;
    permanent: unknown;
  };
  empty_drive_trash: Record<string, never>;
  enqueue_download_from_links: {
    rawInput: unknown;
    targetDir?: unknown;
  };
  enqueue_downloads: {
    items: unknown;
    targetDir?: unknown;
  };
  enqueue_uploads: {
    paths: unknown;
    driveParentId?: unknown;
  };
  finish_sign_in_with_address: {
    address: unknown;
  };
  get_auth_status: Record<string, never>;
  get_drive_image_preview: {
    fileId: unknown;
    thumbnailLink?: unknown;
    mimeType: unknown;
    size: unknown;
  };
  get_drive_item: {
    fileId: unknown;
  };
  get_drive_limits: Record<string, never>;
  get_drive_thumbnail: {
    fileId: unknown;
    thumbnailLink?: unknown;
    mimeType: unknown;
    size: unknown;
    modifiedTime?: unknown;
    md5Checksum?: unknown;
  };
  get_export_formats: Record<string, never>;
  get_local_image_preview: {
    path: unknown;
  };
  get_settings: Record<string, never>;
  get_sync_pair_preview: {
    localDir: unknown;
    driveParentId: unknown;
  };
  get_transfer_stats: Record<string, never>;
  import_oauth_json: {
    jsonContent: unknown;
  };
  list_drive_changes: {
    sinceToken?: unknown;
  };
  list_drive_files: {
    folderId: unknown;
    searchQuery?: unknown;
    listingId?: unknown;
    driveId?: unknown;
  };
  list_local_files: {
    path?: unknown;
    showHidden?: unknown;
    cursor?: unknown;
    limit?: unknown;
  };
  list_sync_pairs: Record<string, never>;
  list_transfers: {
    cursor?: unknown;
    limit?: unknown;
  };
  move_drive_files: {
    fileIds: unknown;
    targetParentId: unknown;
  };
  pause_all: Record<string, never>;
  pause_sync_pair: {
    pairId: unknown;
    paused?: unknown;
  };
  pause_transfer: {
    taskId: unknown;
  };
  remove_google_account: {
    email: unknown;
    cancelTasks?: unknown;
  };
  remove_shared_drive_files: {
    fileIds: unknown;
    userEmail?: unknown;
  };
  remove_sync_pair: {
    pairId: unknown;
  };
  remove_transfer: {
    taskId: unknown;
  };
  rename_drive_file: {
    fileId: unknown;
    newName: unknown;
  };
  reset_oauth_config: Record<string, never>;
  restore_drive_files: {
    fileIds: unknown;
  };
  resume_all: Record<string, never>;
  resume_interrupted: Record<string, never>;
  resume_transfer: {
    taskId: unknown;
  };
  retry_failed: Record<string, never>;
  reveal_in_folder: {
    path: unknown;
  };
  revoke_drive_share_links: {
    fileIds: unknown;
  };
  run_sync_pair: {
    pairId: unknown;
  };
  save_oauth_config: {
    clientId: unknown;
    clientSecret: unknown;
  };
  settle_sync_conflict: {
    pairId: unknown;
    file: unknown;
    choice: unknown;
  };
  sign_in_with_grant: {
    grant: unknown;
  };
  sign_out: Record<string, never>;
  start_oauth_login: {
    noBrowser?: unknown;
    port?: unknown;
  };
  switch_google_account: {
    email: unknown;
  };
  sync_local_folder_to_drive: {
    localDir: unknown;
    driveParentId: unknown;
  };
  update_settings: {
    settings: unknown;
  };
}

export type CommandName = keyof CommandArguments;

/** A call of one command of the table, with the arguments it reads. */
export interface TableInvoke {
  <T>(name: "add_sync_pair", args: CommandArguments["add_sync_pair"]): Promise<T>;
  <T>(name: "cancel_all", args?: CommandArguments["cancel_all"]): Promise<T>;
  <T>(name: "cancel_sign_in", args?: CommandArguments["cancel_sign_in"]): Promise<T>;
  <T>(name: "cancel_transfer", args: CommandArguments["cancel_transfer"]): Promise<T>;
  <T>(name: "cancel_zip_job", args: CommandArguments["cancel_zip_job"]): Promise<T>;
  <T>(name: "clear_finished", args?: CommandArguments["clear_finished"]): Promise<T>;
  <T>(
    name: "compress_and_enqueue_upload",
    args: CommandArguments["compress_and_enqueue_upload"],
  ): Promise<T>;
  <T>(name: "create_drive_folder", args: CommandArguments["create_drive_folder"]): Promise<T>;
  <T>(
    name: "create_drive_share_links",
    args: CommandArguments["create_drive_share_links"],
  ): Promise<T>;
  <T>(name: "create_local_folder", args: CommandArguments["create_local_folder"]): Promise<T>;
  <T>(name: "delete_drive_files", args: CommandArguments["delete_drive_files"]): Promise<T>;
  <T>(name: "empty_drive_trash", args?: CommandArguments["empty_drive_trash"]): Promise<T>;
  <T>(
    name: "enqueue_download_from_links",
    args: CommandArguments["enqueue_download_from_links"],
  ): Promise<T>;
  <T>(name: "enqueue_downloads", args: CommandArguments["enqueue_downloads"]): Promise<T>;
  <T>(name: "enqueue_uploads", args: CommandArguments["enqueue_uploads"]): Promise<T>;
  <T>(
    name: "finish_sign_in_with_address",
    args: CommandArguments["finish_sign_in_with_address"],
  ): Promise<T>;
  <T>(name: "get_auth_status", args?: CommandArguments["get_auth_status"]): Promise<T>;
  <T>(
    name: "get_drive_image_preview",
    args: CommandArguments["get_drive_image_preview"],
  ): Promise<T>;
  <T>(name: "get_drive_item", args: CommandArguments["get_drive_item"]): Promise<T>;
  <T>(name: "get_drive_limits", args?: CommandArguments["get_drive_limits"]): Promise<T>;
  <T>(name: "get_drive_thumbnail", args: CommandArguments["get_drive_thumbnail"]): Promise<T>;
  <T>(name: "get_export_formats", args?: CommandArguments["get_export_formats"]): Promise<T>;
  <T>(
    name: "get_local_image_preview",
    args: CommandArguments["get_local_image_preview"],
  ): Promise<T>;
  <T>(name: "get_settings", args?: CommandArguments["get_settings"]): Promise<T>;
  <T>(name: "get_sync_pair_preview", args: CommandArguments["get_sync_pair_preview"]): Promise<T>;
  <T>(name: "get_transfer_stats", args?: CommandArguments["get_transfer_stats"]): Promise<T>;
  <T>(name: "import_oauth_json", args: CommandArguments["import_oauth_json"]): Promise<T>;
  <T>(name: "list_drive_changes", args?: CommandArguments["list_drive_changes"]): Promise<T>;
  <T>(name: "list_drive_files", args: CommandArguments["list_drive_files"]): Promise<T>;
  <T>(name: "list_local_files", args?: CommandArguments["list_local_files"]): Promise<T>;
  <T>(name: "list_sync_pairs", args?: CommandArguments["list_sync_pairs"]): Promise<T>;
  <T>(name: "list_transfers", args?: CommandArguments["list_transfers"]): Promise<T>;
  <T>(name: "move_drive_files", args: CommandArguments["move_drive_files"]): Promise<T>;
  <T>(name: "pause_all", args?: CommandArguments["pause_all"]): Promise<T>;
  <T>(name: "pause_sync_pair", args: CommandArguments["pause_sync_pair"]): Promise<T>;
  <T>(name: "pause_transfer", args: CommandArguments["pause_transfer"]): Promise<T>;
  <T>(name: "remove_google_account", args: CommandArguments["remove_google_account"]): Promise<T>;
  <T>(
    name: "remove_shared_drive_files",
    args: CommandArguments["remove_shared_drive_files"],
  ): Promise<T>;
  <T>(name: "remove_sync_pair", args: CommandArguments["remove_sync_pair"]): Promise<T>;
  <T>(name: "remove_transfer", args: CommandArguments["remove_transfer"]): Promise<T>;
  <T>(name: "rename_drive_file", args: CommandArguments["rename_drive_file"]): Promise<T>;
  <T>(name: "reset_oauth_config", args?: CommandArguments["reset_oauth_config"]): Promise<T>;
  <T>(name: "restore_drive_files", args: CommandArguments["restore_drive_files"]): Promise<T>;
  <T>(name: "resume_all", args?: CommandArguments["resume_all"]): Promise<T>;
  <T>(name: "resume_interrupted", args?: CommandArguments["resume_interrupted"]): Promise<T>;
  <T>(name: "resume_transfer", args: CommandArguments["resume_transfer"]): Promise<T>;
  <T>(name: "retry_failed", args?: CommandArguments["retry_failed"]): Promise<T>;
  <T>(name: "reveal_in_folder", args: CommandArguments["reveal_in_folder"]): Promise<T>;
  <T>(
    name: "revoke_drive_share_links",
    args: CommandArguments["revoke_drive_share_links"],
  ): Promise<T>;
  <T>(name: "run_sync_pair", args: CommandArguments["run_sync_pair"]): Promise<T>;
  <T>(name: "save_oauth_config", args: CommandArguments["save_oauth_config"]): Promise<T>;
  <T>(name: "settle_sync_conflict", args: CommandArguments["settle_sync_conflict"]): Promise<T>;
  <T>(name: "sign_in_with_grant", args: CommandArguments["sign_in_with_grant"]): Promise<T>;
  <T>(name: "sign_out", args?: CommandArguments["sign_out"]): Promise<T>;
  <T>(name: "start_oauth_login", args?: CommandArguments["start_oauth_login"]): Promise<T>;
  <T>(name: "switch_google_account", args: CommandArguments["switch_google_account"]): Promise<T>;
  <T>(
    name: "sync_local_folder_to_drive",
    args: CommandArguments["sync_local_folder_to_drive"],
  ): Promise<T>;
  <T>(name: "update_settings", args: CommandArguments["update_settings"]): Promise<T>;
}

/** The events the back end sends to the page. */
export const EVENT_NAMES = [
  "auth:sign_in_url",
  "drive:list_progress",
  "engine:link",
  "sync_pair:update",
  "transfer:queue_finished",
  "transfer:stats",
  "transfer:update",
  "window:drag-drop",
  "window:drag-enter",
  "window:drag-leave",
  "window:drag-over",
  "zip:progress",
] as const;

export type EventName = (typeof EVENT_NAMES)[number];

/** What a read-only access token may call; everything else needs control. */
export const READ_SCOPE_COMMANDS = [
  "engine_info",
  "get_auth_status",
  "get_drive_image_preview",
  "get_drive_item",
  "get_drive_limits",
  "get_drive_thumbnail",
  "get_export_formats",
  "get_local_image_preview",
  "get_settings",
  "get_sync_pair_preview",
  "get_transfer_stats",
  "list_drive_changes",
  "list_drive_files",
  "list_local_files",
  "list_methods",
  "list_server_folder",
  "list_sync_pairs",
  "list_transfers",
  "subscribe",
  "unsubscribe",
] as const;
