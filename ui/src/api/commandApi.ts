// Every screen reaches the back end through this one object: one method per
// command, sending exactly the argument keys the command decodes.
import type { TableInvoke } from "../ipc/backendNames.generated";
import { invoke as invokeByName } from "../ipc/bridge";
import { downscaleDataUrl } from "./downscale";
import { collectPages, PAGE_LIMIT } from "./paging";
import { boundedCachePut, PreviewCache, PreviewSlots } from "./previewCache";
import type {
  AppSettings,
  AuthStatus,
  DeleteResult,
  DownloadItemInput,
  DriveChangeList,
  DriveFile,
  DriveLimits,
  ExportFormatsInfo,
  LocalListing,
  QueuedUploads,
  ShareLinksResult,
  SyncChoice,
  SyncPair,
  SyncPairPreview,
  SyncPairRun,
  SyncResult,
  SyncSettled,
  TransferPage,
  TransferStats,
  TransferTask,
  ZipJob,
} from "./types";

// Only the commands of the back end's table, each with the arguments it
// reads: a command renamed or removed there is a type error here.
const invoke: TableInvoke = invokeByName;

export const previewSlots = new PreviewSlots();
export const driveThumbnailCache = new PreviewCache(400, previewSlots);
export const drivePreviewCache = new PreviewCache(32, null);
export const localPreviewCache = new PreviewCache(24, previewSlots);
export const localThumbnailCache = new PreviewCache(300, previewSlots);

type PreviewFile = Pick<DriveFile, "id" | "thumbnailLink" | "mimeType" | "size"> &
  Partial<Pick<DriveFile, "modifiedTime" | "md5Checksum">>;

function previewArgs(file: PreviewFile) {
  return {
    fileId: file.id,
    thumbnailLink: file.thumbnailLink ?? null,
    mimeType: file.mimeType,
    size: file.size,
  };
}

// The version each cached tile was made from, by file id.
const thumbnailVersions = new Map<string, string>();

// The cache key of a file's tile (its id); a tile of another version of the
// file is dropped first, so a changed file gets a new tile.
function thumbnailKey(file: PreviewFile): string {
  const version = `${file.modifiedTime ?? ""} ${file.md5Checksum ?? ""}`;
  if (thumbnailVersions.get(file.id) !== version) driveThumbnailCache.drop(file.id);
  boundedCachePut(thumbnailVersions, file.id, version, 4 * driveThumbnailCache.limit);
  return file.id;
}

// The version a tile is made from goes with the request: the back end's
// cache keeps a tile only for it.
function thumbnailArgs(file: PreviewFile) {
  return {
    ...previewArgs(file),
    modifiedTime: file.modifiedTime ?? null,
    md5Checksum: file.md5Checksum ?? null,
  };
}

function dropDeleted(result: DeleteResult): DeleteResult {
  for (const id of result?.deletedIds ?? []) {
    driveThumbnailCache.drop(id);
    drivePreviewCache.drop(id);
  }
  return result;
}

export const commandApi = Object.freeze({
  getAuthStatus: () => invoke<AuthStatus>("get_auth_status"),
  saveOAuthConfig: (clientId: string, clientSecret: string) =>
    invoke<AuthStatus>("save_oauth_config", { clientId, clientSecret }),
  importOAuthJson: (jsonContent: string) =>
    invoke<AuthStatus>("import_oauth_json", { jsonContent }),
  resetOAuthConfig: () => invoke<AuthStatus>("reset_oauth_config"),
  startOAuthLogin: () => invoke<AuthStatus>("start_oauth_login"),
  cancelSignIn: () => invoke<null>("cancel_sign_in"),
  finishSignInWithAddress: (address: string) =>
    invoke<null>("finish_sign_in_with_address", { address }),
  signOut: () => invoke<AuthStatus>("sign_out"),
  switchGoogleAccount: (email: string) => invoke<AuthStatus>("switch_google_account", { email }),
  // The back end refuses while tasks of the account remain, unless told to
  // cancel them.
  removeGoogleAccount: (email: string, cancelTasks?: boolean) =>
    invoke<AuthStatus>(
      "remove_google_account",
      cancelTasks === undefined ? { email } : { email, cancelTasks },
    ),
  // `driveId`: the shared drive the folder is in, listed in that drive alone.
  listDriveFiles: (
    folderId: string,
    searchQuery?: string | null,
    listingId?: string | null,
    driveId?: string,
  ) =>
    invoke<DriveFile[]>("list_drive_files", {
      folderId,
      searchQuery: searchQuery ?? null,
      listingId: listingId ?? null,
      ...(driveId ? { driveId } : {}),
    }),
  // Without a token: no changes, and the token from which the next read starts.
  listDriveChanges: (sinceToken: string | null) =>
    invoke<DriveChangeList>("list_drive_changes", sinceToken ? { sinceToken } : {}),
  createDriveFolder: (name: string, parentId: string) =>
    invoke<DriveFile>("create_drive_folder", { name, parentId }),
  enqueueUploads: (paths: string[], driveParentId?: string | null) =>
    invoke<QueuedUploads>("enqueue_uploads", { paths, driveParentId: driveParentId ?? "root" }),
  enqueueDownloads: (items: DownloadItemInput[], targetDir?: string | null) =>
    invoke<TransferTask[]>("enqueue_downloads", { items, targetDir: targetDir ?? null }),
  enqueueDownloadFromLinks: (rawInput: string, targetDir?: string | null) =>
    invoke<TransferTask[]>("enqueue_download_from_links", {
      rawInput,
      targetDir: targetDir ?? null,
    }),
  // The whole queue, asked for page by page: one answer of a long queue
  // would not fit a message.
  listTransfers: async (): Promise<TransferTask[]> =>
    (
      await collectPages(
        (cursor) => invoke<TransferPage>("list_transfers", { cursor, limit: PAGE_LIMIT }),
        (page) => page?.tasks ?? [],
      )
    ).items,
  getTransferStats: () => invoke<TransferStats>("get_transfer_stats"),
  pauseTransfer: (taskId: string) => invoke<null>("pause_transfer", { taskId }),
  resumeTransfer: (taskId: string) => invoke<null>("resume_transfer", { taskId }),
  cancelTransfer: (taskId: string) => invoke<null>("cancel_transfer", { taskId }),
  removeTransfer: (taskId: string) => invoke<null>("remove_transfer", { taskId }),
  pauseAll: () => invoke<null>("pause_all"),
  resumeAll: () => invoke<{ resumed: number }>("resume_all"),
  // The tasks the engine's last stop paused; what a person paused stays so.
  resumeInterrupted: () => invoke<{ resumed: number }>("resume_interrupted"),
  retryFailed: () => invoke<{ retried: number }>("retry_failed"),
  cancelAll: () => invoke<null>("cancel_all"),
  clearFinished: () => invoke<null>("clear_finished"),
  getDriveLimits: () => invoke<DriveLimits>("get_drive_limits"),
  getExportFormats: () => invoke<ExportFormatsInfo>("get_export_formats"),
  getSettings: () => invoke<AppSettings>("get_settings"),
  updateSettings: (settings: AppSettings) => invoke<AppSettings>("update_settings", { settings }),
  revealInFolder: (path: string) => invoke<null>("reveal_in_folder", { path }),
  getDriveThumbnail: (file: PreviewFile) =>
    driveThumbnailCache.read(thumbnailKey(file), () =>
      invoke<string>("get_drive_thumbnail", thumbnailArgs(file)),
    ),
  getDriveImagePreview: (file: PreviewFile) =>
    drivePreviewCache.read(file.id, () =>
      invoke<string>("get_drive_image_preview", previewArgs(file)),
    ),
  deleteDriveFiles: async (fileIds: string[], permanent = false) =>
    dropDeleted(await invoke<DeleteResult>("delete_drive_files", { fileIds, permanent })),
  removeSharedDriveFiles: async (fileIds: string[], userEmail?: string | null) =>
    dropDeleted(
      await invoke<DeleteResult>("remove_shared_drive_files", {
        fileIds,
        userEmail: userEmail ?? null,
      }),
    ),
  createDriveShareLinks: (fileIds: string[], role = "reader") =>
    invoke<ShareLinksResult>("create_drive_share_links", { fileIds, role }),
  revokeDriveShareLinks: (fileIds: string[]) =>
    invoke<unknown>("revoke_drive_share_links", { fileIds }),
  renameDriveFile: (fileId: string, newName: string) =>
    invoke<DriveFile>("rename_drive_file", { fileId, newName }),
  moveDriveFiles: (fileIds: string[], targetParentId: string) =>
    invoke<unknown>("move_drive_files", { fileIds, targetParentId }),
  restoreDriveFiles: (fileIds: string[]) => invoke<unknown>("restore_drive_files", { fileIds }),
  emptyDriveTrash: () => invoke<unknown>("empty_drive_trash"),
  listSyncPairs: () => invoke<SyncPair[]>("list_sync_pairs"),
  addSyncPair: (localDir: string, driveParentId: string, keepInSync: boolean) =>
    invoke<SyncPair>("add_sync_pair", { localDir, driveParentId, keepInSync }),
  previewSyncPair: (localDir: string, driveParentId: string) =>
    invoke<SyncPairPreview>("get_sync_pair_preview", { localDir, driveParentId }),
  runSyncPair: (pairId: string) => invoke<SyncPairRun>("run_sync_pair", { pairId }),
  pauseSyncPair: (pairId: string, paused: boolean) =>
    invoke<SyncPair>("pause_sync_pair", { pairId, paused }),
  settleSyncConflict: (pairId: string, path: string, choice: SyncChoice) =>
    invoke<SyncSettled>("settle_sync_conflict", { pairId, file: path, choice }),
  removeSyncPair: (pairId: string) => invoke<null>("remove_sync_pair", { pairId }),
  syncLocalFolderToDrive: (localDir: string, driveParentId = "root") =>
    invoke<SyncResult>("sync_local_folder_to_drive", { localDir, driveParentId }),
  // The whole folder, page by page; the folder's other fields come from
  // its first page.
  listLocalFiles: async (path?: string | null, showHidden = false): Promise<LocalListing> => {
    const { first, items } = await collectPages(
      (cursor) =>
        invoke<LocalListing>("list_local_files", {
          path: path ?? null,
          showHidden,
          cursor,
          limit: PAGE_LIMIT,
        }),
      (page) => page?.entries ?? [],
    );
    return { ...first, entries: items, nextCursor: null };
  },
  createLocalFolder: (parentPath: string, name: string) =>
    invoke<unknown>("create_local_folder", { parentPath, name }),
  getLocalImagePreview: (path: string) =>
    localPreviewCache.read(path, () => invoke<string>("get_local_image_preview", { path })),
  getLocalImageThumbnail: (path: string) =>
    localThumbnailCache.read(path, async () => {
      // Inside its own slot: a source not yet cached is asked for here and
      // not stored among the full previews.
      const source =
        localPreviewCache.get(path) ?? (await invoke<string>("get_local_image_preview", { path }));
      return downscaleDataUrl(source);
    }),
  compressAndEnqueueUpload: (job: ZipJob) =>
    invoke<string>("compress_and_enqueue_upload", {
      paths: job.paths,
      archiveName: job.archiveName,
      compressionLevel: job.compressionLevel,
      keepLocalCopy: job.keepLocalCopy,
      localDir: job.localDir ?? null,
      driveParentId: job.driveParentId ?? "root",
    }),
  cancelZipJob: (jobId: string) => invoke<null>("cancel_zip_job", { jobId }),
});

export type CommandApi = typeof commandApi;
