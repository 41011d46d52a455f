// The records the back end answers, as the page reads them.
import type { TransferStatus } from "../lib/format";

export interface AccountSummary {
  email: string;
  name?: string | null;
  photoUrl?: string | null;
}

export interface AuthStatus {
  configured: boolean;
  authenticated: boolean;
  hasBuiltinOauth: boolean;
  usingCustomOauth: boolean;
  clientIdPreview?: string | null;
  userEmail?: string | null;
  userName?: string | null;
  userPhoto?: string | null;
  storageUsed?: number | null;
  storageLimit?: number | null;
  /** The stored grant is dead (revoked or expired): the account must sign in again. */
  needsSignIn?: boolean;
  accounts: AccountSummary[];
}

export interface AppSettings {
  downloadStreams: number;
  uploadChunkMb: number;
  maxConcurrentUploads: number;
  maxConcurrentDownloads: number;
  enableHttp3: boolean;
  adaptiveChunking: boolean;
  skipDuplicatesMd5: boolean;
  verifyDownloadMd5?: boolean;
  speedLimitMbps: number;
  downloadDir: string;
  minimizeToTray?: boolean;
  notifyOnComplete?: boolean;
  keepAwake?: boolean;
  /** Each download asks for its folder, starting at downloadDir. */
  askDownloadFolder?: boolean;
  /** The format each Google kind is exported as (a key of its choices). */
  exportDocument?: string;
  exportSpreadsheet?: string;
  exportPresentation?: string;
  exportDrawing?: string;
  /** The window's start goes on with the tasks the engine's last stop interrupted. */
  resumeOnStart?: boolean;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  downloadStreams: 8,
  uploadChunkMb: 32,
  maxConcurrentUploads: 8,
  maxConcurrentDownloads: 6,
  enableHttp3: false,
  adaptiveChunking: true,
  skipDuplicatesMd5: true,
  verifyDownloadMd5: true,
  speedLimitMbps: 0,
  downloadDir: "",
  minimizeToTray: true,
  notifyOnComplete: true,
  keepAwake: true,
  askDownloadFolder: false,
  exportDocument: "docx",
  exportSpreadsheet: "xlsx",
  exportPresentation: "pptx",
  exportDrawing: "svg",
  resumeOnStart: false,
});

export const SIGNED_OUT: Readonly<AuthStatus> = Object.freeze({
  configured: false,
  authenticated: false,
  hasBuiltinOauth: false,
  usingCustomOauth: false,
  accounts: [],
});

export interface TransferSegment {
  index: number;
  start: number;
  end: number;
  downloaded: number;
  completed: boolean;
}

export interface TransferTask {
  id: string;
  direction: "upload" | "download";
  status: TransferStatus;
  fileName: string;
  localPath: string;
  driveFileId: string | null;
  driveParentId: string | null;
  mimeType: string | null;
  md5Checksum: string | null;
  totalBytes: number;
  transferredBytes: number;
  speedBps: number;
  etaSeconds: number | null;
  protocol: string;
  activeStreams: number;
  chunkSizeBytes: number;
  resumableUri: string | null;
  errorMessage: string | null;
  createdAt: number;
  updatedAt: number;
  segments: TransferSegment[];
  // Why a queued task waits for Google, and when it is tried next (ms since
  // 1970); on a running task "rateLimited" while its request waits out
  // Google's rate limit, until then. Both null when it does not wait.
  waitReason: WaitReason | null;
  retryAtMs: number | null;
  // What the task did other than it was asked (a revision sent to a new
  // file instead), in words for the user.
  note?: string | null;
  // The Google account the task was queued under and runs with ("" for one
  // signed in without a known e-mail).
  account: string;
  // Who paused a paused task: a person (or a command), or the engine's stop
  // under it ("restart"). Absent on any other status.
  pausedBy?: "user" | "restart";
  // Kept by the page, never sent: when the task's bytes last grew (ms since
  // 1970), and whether the engine is sending again bytes it had already
  // counted (its report fell back after a stalled request). The page shows
  // the furthest count instead of one that goes backwards.
  movedAtMs?: number;
  resending?: boolean;
}

// What "enqueue_uploads" answers: the tasks made, and the items left out
// because their names are not valid UTF-8 (readable paths).
export interface QueuedUploads {
  tasks: TransferTask[];
  invalidNames: string[];
}

export type WaitReason =
  "uploadCap" | "storageFull" | "sharedDriveFull" | "downloadQuota" | "rateLimited" | "signIn";

// What Google is doing to each account ("get_drive_limits").
export interface AccountLimits {
  account: string;
  uploadedBytes: number;
  waitReason: "uploadCap" | "storageFull" | null;
  retryAtMs: number | null;
  throttledUntilMs: number | null;
}

export interface DriveLimits {
  activeAccount: string;
  uploadCapBytes: number;
  accounts: AccountLimits[];
}

export interface TransferStats {
  totalUploadBps: number;
  totalDownloadBps: number;
  activeUploads: number;
  activeDownloads: number;
  queuedCount: number;
  pausedCount: number;
  http3Enabled: boolean;
  timestampMs: number;
}

export const IDLE_STATS: Readonly<TransferStats> = Object.freeze({
  totalUploadBps: 0,
  totalDownloadBps: 0,
  activeUploads: 0,
  activeDownloads: 0,
  queuedCount: 0,
  pausedCount: 0,
  http3Enabled: false,
  timestampMs: 0,
});

export interface DriveFile {
  id: string;
  name: string;
  mimeType: string;
  size: number;
  modifiedTime: string | null;
  md5Checksum: string | null;
  /** Only when Drive gives it (files with binary content). */
  sha256Checksum?: string;
  thumbnailLink: string | null;
  isFolder: boolean;
  parents: string[];
  /** A shortcut: listed as its target's kind; this names the target. */
  shortcutTargetId?: string;
  canAddChildren?: boolean;
  canDelete?: boolean;
  canTrash?: boolean;
  /** The shared drive holding the item. */
  driveId?: string;
}

/** One entry of Drive's change feed, as `list_drive_changes` gives it. */
export interface DriveChange {
  fileId: string;
  removed: boolean;
  time: string | null;
  /** The item as Drive has it now; absent when it is gone or out of reach. */
  file: { id: string; name: string; mimeType: string; parents: string[]; trashed: boolean } | null;
  /** The item as a folder's listing shows it; given with `file`. */
  listed?: DriveFile;
}

export interface DriveChangeList {
  changes: DriveChange[];
  /** Where the next read of the feed starts. */
  nextToken: string;
}

export interface DownloadItemInput {
  fileId: string;
  name: string;
  size: number;
  mimeType: string;
  isFolder: boolean;
  md5Checksum: string | null;
  /** The download is checked with it instead of the MD5 when present. */
  sha256Checksum?: string;
  /** Drive's modifiedTime: the downloaded file takes it as its own. */
  modifiedTime?: string;
  /** A Google Docs/Sheets/Slides/Drawings file: this download's own format. */
  exportFormat?: string;
  /** A shortcut: its target is what is downloaded. */
  shortcutTargetId?: string;
}

export interface ExportChoiceInfo {
  key: string;
  label: string;
  extension: string;
  mimeType: string;
  /** Whether the account exports to it; null when no account could be asked. */
  offered: boolean | null;
  firstSheetOnly: boolean;
}

export interface ExportKindInfo {
  kind: "document" | "spreadsheet" | "presentation" | "drawing";
  label: string;
  driveMimeType: string;
  defaultFormat: string;
  chosen: string;
  choices: ExportChoiceInfo[];
}

export interface ExportFormatsInfo {
  kinds: ExportKindInfo[];
}

export interface DeleteResult {
  deletedIds: string[];
  failed: string[];
  /** Refused for good for the user's role; these may go to the trash instead. */
  trashInstead?: string[];
  [key: string]: unknown;
}

export interface ShareLink {
  fileId: string;
  name: string;
  url: string;
}

export interface ShareLinksResult {
  links: ShareLink[];
  failed: string[];
  [key: string]: unknown;
}

export interface LocalFileEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  modifiedMs: number | null;
  [key: string]: unknown;
}

export interface LocalListing {
  currentPath: string;
  parentPath: string | null;
  homePath: string;
  entries: LocalFileEntry[];
  roots: LocalFileEntry[];
  /** Where the next page starts; null on the last page. */
  nextCursor?: string | null;
  /** The folder's visible items in all pages. */
  total?: number;
  [key: string]: unknown;
}

/** One page of the queue, newest first. */
export interface TransferPage {
  tasks: TransferTask[];
  nextCursor: string | null;
  total: number;
}

/** Why a pair's run pointed a file out instead of pushing it. */
export type SyncFlagReason = "changedOnDrive" | "conflict";

export interface SyncPairRun {
  pairId: string;
  finishedAtMs: number;
  /** Drive's side came from the change feed (false: a full listing). */
  fromChangeFeed: boolean;
  queued: string[];
  skippedCount: number;
  refused: { path: string; reason: string }[];
  flagged: { path: string; reason: SyncFlagReason | string; conflictCopy?: string | null }[];
  /** Uploads queued by an earlier run that Drive does not show yet. */
  waiting: string[];
  foldersNotEntered: string[];
  invalidNames: string[];
  /** Drive items whose names cannot be file names here ("a/b", ".", ".."): left out, one line each. */
  unusableDriveNames?: string[];
  /** Files Drive already held with the local bytes: taken as the pair's. */
  adopted?: string[];
  undelivered?: string[];
  /** Files renamed or moved on the computer, renamed or moved the same way on Drive. */
  renamed?: { from: string; to: string }[];
  driveFolderName?: string | null;
  stopReason?: string;
}

export interface SyncPair {
  pairId: string;
  account: string;
  localDir: string;
  driveParentId: string;
  keepInSync: boolean;
  paused: boolean;
  createdAtMs: number;
  lastRun?: SyncPairRun | null;
  /** Where the Drive folder is, from the top of its drive: "Drive của tôi/Công việc". */
  driveFolderPath?: string | null;
  /** Files the pair leaves alone until a person settles them. */
  conflicts?: SyncConflict[];
}

export interface SyncConflict {
  path: string;
  reason: SyncFlagReason | string;
  /** The copy's name on Drive, when a run sent one. */
  conflictCopy?: string;
  foundAtMs: number;
  /** The Drive folder holding the file and its copy, once a run has seen it. */
  driveFolderId?: string;
}

/** How a person settles a file a pair left alone. */
export type SyncChoice = "keepBoth" | "useDrive" | "useMine";

/** What settling a file did. */
export interface SyncSettled {
  file: string;
  choice: SyncChoice;
  /** The copy's name: on Drive (keepBoth, useMine when it stays) or on this computer (useDrive). */
  conflictCopy?: string;
  /** useMine: the pair's own copy, a duplicate of the bytes sent, moved to Drive's trash. */
  trashedCopyId?: string;
  pair: SyncPair;
}

/** What adding a pair of these folders would do, or the pair they already make. */
export interface SyncPairPreview {
  driveFolderPath: string;
  existingPairId?: string;
  run?: SyncPairRun;
}

export interface SyncResult {
  [key: string]: unknown;
}

export interface ZipProgress {
  jobId: string;
  status: "compressing" | "uploading" | "completed" | "failed" | "cancelled" | string;
  [key: string]: unknown;
}

export interface ZipJob {
  paths: string[];
  archiveName: string;
  compressionLevel: string;
  keepLocalCopy: boolean;
  localDir?: string | null;
  driveParentId?: string | null;
}
