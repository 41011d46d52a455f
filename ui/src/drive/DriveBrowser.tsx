// The view of the signed-in account's Google Drive. The shell keeps one
// instance per tab mounted for the life of the page: "drive" (split with the
// local pane) and "shared" (the four Drive spaces).
import {
  ArrowDownUp,
  Check,
  ChevronRight,
  Cloud,
  CloudUpload,
  Columns2,
  Copy,
  Download,
  ExternalLink,
  File as FileGlyph,
  FilterX,
  Folder,
  FolderPlus,
  FolderUp,
  History,
  RefreshCw,
  RotateCcw,
  Search,
  Share2,
  Trash2,
  X,
} from "lucide-react";
import {
  type FormEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { commandApi } from "../api/commandApi";
import type { DriveFile, ShareLink } from "../api/types";
import { GoogleSignInButton } from "../components/GoogleSignInButton";
import { errorText, listen } from "../ipc/bridge";
import { DRIVE_SHARED_WITH_ME_URL, openNativeDialog, openUrl } from "../ipc/shell";
import { formatBytes, splitExtension } from "../lib/format";
import { readStored, writeStored } from "../lib/storage";
import { toast } from "../lib/toast";
import { useProgressiveList } from "../lib/useProgressiveList";
import {
  chosenFolder,
  chosenPaths,
  countOf,
  deletionFailure,
  deletionToast,
  downloadItems,
  menuTargets,
  renameNeedsRequest,
} from "./actionModel";
import { ViewToggle } from "../components/ViewToggle";
import { copyText } from "../lib/clipboard";
import { LocalPane, syncNotices, type ZipRequest } from "../local";
import { ContextMenu, type MenuState } from "./DriveContextMenu";
import {
  CreateFolderDialog,
  DeleteDialog,
  EmptyTrashDialog,
  MoveDialog,
  type MoveState,
  PreviewDialog,
  type PreviewState,
  RenameDialog,
  ShareHistoryDialog,
} from "./DriveDialogs";
import {
  accountKey,
  allVisibleSelected,
  type Crumb,
  crumbsKey,
  driveSpaces,
  type DriveMode,
  filtersActive,
  formatDate,
  formatDateTime,
  friendlyDriveError,
  isNotFoundError,
  isSpecialId,
  isWritableFolder,
  KEY_LAST_DOWNLOAD_DIR,
  KEY_SPLIT_RATIO,
  KEY_SPLIT_VIEW,
  KEY_VIEW_MODE,
  keepPresent,
  listingKey,
  mentionsDriveWeb,
  MY_DRIVE_CRUMB,
  nextSort,
  parseSplitRatio,
  parseSplitView,
  parseStoredCrumbs,
  parseViewMode,
  pathLabel,
  rootCrumb,
  sameListing,
  selectedVisible,
  SIZE_FILTERS,
  type SizeFilter,
  type SortDirection,
  type SortKey,
  splitColumns,
  clampSplitRatio,
  toggleAllVisible,
  TYPE_FILTERS,
  type TypeFilter,
  visibleFiles,
} from "./driveModel";
import {
  driveListingCache,
  fetchDriveListing,
  pendingListings,
  prefetchedAccounts,
} from "./listingCache";
import {
  addToHistory,
  dropFromHistory,
  roleLabel,
  type ShareHistoryEntry,
  shareHistory,
  shareLinksText,
  type ShareRole,
  subscribeShareHistory,
  updateShareHistory,
} from "./shareModel";
import { DriveTilePreview, isDrivePreviewable } from "../tiles";
import "./drive.css";

export interface CurrentFolderInfo {
  id: string;
  name: string;
  pathLabel: string;
}

export interface DriveBrowserProps {
  mode?: DriveMode;
  authenticated: boolean;
  accountEmail?: string | null;
  authBusy: boolean;
  isActive?: boolean;
  onRequireAuth: () => void;
  onTransfersEnqueued: () => void;
  onCurrentFolderChange?: (folder: CurrentFolderInfo) => void;
}

const REFRESH_INTERVAL_MS = 20_000;
const REFRESH_SPACING_MS = 5_000;
const UPLOAD_REFRESH_MS = 800;
const ACTIVATE_REFRESH_MS = 150;
const PREFETCH_MS = 400;
const ERROR_HIDE_MS = 8_000;
const PROGRESSIVE_FROM = 120;

interface ShareResult {
  links: ShareLink[];
  copied: boolean;
}

interface DeletionState {
  items: DriveFile[];
  permanent: boolean;
}

const anyDialogOpen = () =>
  typeof document !== "undefined" && document.querySelector("dialog[open]") !== null;

function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || tag === "BUTTON" || tag === "A")
    return true;
  return (el as HTMLElement).isContentEditable === true;
}

function FileName({ name }: { name: string }) {
  const { stem, ext } = splitExtension(name);
  return (
    <>
      <span className="filename-stem">{stem}</span>
      {ext && <span className="filename-ext">{ext}</span>}
    </>
  );
}

export function DriveBrowser({
  mode = "drive",
  authenticated,
  accountEmail,
  authBusy,
  isActive = true,
  onRequireAuth,
  onTransfersEnqueued,
  onCurrentFolderChange,
}: DriveBrowserProps) {
  const [path, setPath] = useState<Crumb[]>(() =>
    parseStoredCrumbs(readStored(crumbsKey(mode)), mode),
  );
  const [files, setFiles] = useState<DriveFile[]>([]);
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [searchText, setSearchText] = useState("");
  const [quickFilter, setQuickFilter] = useState("");
  const [typeFilter, setTypeFilter] = useState<TypeFilter>("all");
  const [sizeFilter, setSizeFilter] = useState<SizeFilter>("all");
  const [sort, setSort] = useState<{ key: SortKey; direction: SortDirection }>({
    key: "name",
    direction: "ascending",
  });
  const [viewMode, setViewMode] = useState<"list" | "grid">(() =>
    parseViewMode(readStored(KEY_VIEW_MODE)),
  );
  const [splitView, setSplitView] = useState(() => parseSplitView(readStored(KEY_SPLIT_VIEW)));
  const [splitRatio, setSplitRatio] = useState(() => parseSplitRatio(readStored(KEY_SPLIT_RATIO)));
  const [resizing, setResizing] = useState(false);
  const [loading, setLoading] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [sharing, setSharingState] = useState(false);
  const [errorRaw, setErrorRaw] = useState<string | null>(null);
  const [errorHover, setErrorHover] = useState(false);
  const [localPath, setLocalPath] = useState("");
  const [shareResult, setShareResult] = useState<ShareResult | null>(null);
  const [history, setHistory] = useState<readonly ShareHistoryEntry[]>(() => shareHistory());
  const [historyOpen, setHistoryOpen] = useState(false);
  const [deletion, setDeletion] = useState<DeletionState | null>(null);
  const [renameTarget, setRenameTarget] = useState<DriveFile | null>(null);
  const [renameText, setRenameText] = useState("");
  const [createOpen, setCreateOpen] = useState(false);
  const [newFolderName, setNewFolderName] = useState("");
  const [move, setMove] = useState<MoveState | null>(null);
  const [emptyTrashOpen, setEmptyTrashOpen] = useState(false);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);

  const requestRef = useRef(0);
  const lastAutoRef = useRef(0);
  const busyRef = useRef(false);
  const sharingRef = useRef(false);
  const splitRef = useRef<HTMLDivElement>(null);
  const tableWrapRef = useRef<HTMLDivElement>(null);
  const filterInputRef = useRef<HTMLInputElement>(null);
  const moveReqRef = useRef(0);
  const previewReqRef = useRef(0);

  const current = path[path.length - 1];
  const currentId = current.id;
  const inTrash = currentId === "trash";
  const inSharedDrives = currentId === "shared-drives";
  const writable = isWritableFolder(currentId);
  const removeShared = path[0].id === "shared-with-me";
  const activeSpace = path[0].id;
  const filters = { quick: quickFilter, type: typeFilter, size: sizeFilter };
  const anyFilter = filtersActive(filters);
  const visible = useMemo(
    () =>
      visibleFiles(
        files,
        { quick: quickFilter, type: typeFilter, size: sizeFilter },
        sort.key,
        sort.direction,
      ),
    [files, quickFilter, typeFilter, sizeFilter, sort],
  );
  const visibleIds = useMemo(() => visible.map((f) => f.id), [visible]);
  const selectedItems = useMemo(() => selectedVisible(visible, selected), [visible, selected]);
  const previewable = useMemo(() => visible.filter((f) => isDrivePreviewable(f)), [visible]);
  const splitShown = mode === "drive" && splitView;

  // What the timers, listeners and actions read: always the latest values.
  const live = useRef({
    authenticated,
    accountEmail,
    loading,
    searchText,
    currentId,
    files,
    visible,
    selected,
    localPath,
    path,
    busy,
  });
  live.current = {
    authenticated,
    accountEmail,
    loading,
    searchText,
    currentId,
    files,
    visible,
    selected,
    localPath,
    path,
    busy,
  };
  const loadingRef = useRef(false);

  const setBusy = useCallback((v: boolean) => {
    busyRef.current = v;
    setBusyState(v);
  }, []);
  const setSharing = useCallback((v: boolean) => {
    sharingRef.current = v;
    setSharingState(v);
  }, []);
  const setError = useCallback((text: string | null) => {
    setErrorRaw(text);
    if (text === null) setErrorHover(false);
  }, []);
  const setLoadingBoth = useCallback((v: boolean) => {
    loadingRef.current = v;
    setLoading(v);
  }, []);

  const loadFolder = useCallback(
    async (folderId: string, search?: string | null, force = false, silent = false) => {
      if (!live.current.authenticated) return;
      const request = ++requestRef.current;
      const isSearch = !!search && search.trim() !== "";
      const account = live.current.accountEmail;
      const key = listingKey(account, folderId);
      const cached = !isSearch && !force ? driveListingCache.get(key) : undefined;
      if (!silent) {
        setError(null);
        if (cached) {
          setFiles(cached);
          setSelected(new Set());
          setLoadingBoth(false);
        } else setLoadingBoth(true);
      }
      try {
        const answer = await fetchDriveListing(account, folderId, isSearch ? search : null, force);
        if (request !== requestRef.current) return;
        if (!isSearch) driveListingCache.set(key, answer);
        if (silent) {
          if (!sameListing(live.current.files, answer)) {
            setFiles(answer);
            setSelected((s) => keepPresent(s, answer));
          }
          return;
        }
        setFiles(answer);
        if (!cached) setSelected(new Set());
      } catch (error) {
        if (request !== requestRef.current) return;
        const text = errorText(error);
        if (folderId !== "root" && isNotFoundError(text)) {
          driveListingCache.delete(key);
          setPath([{ ...MY_DRIVE_CRUMB }]);
        } else if (!silent && !cached) setError(text);
      } finally {
        if (!silent && request === requestRef.current) setLoadingBoth(false);
      }
    },
    [setError, setLoadingBoth],
  );

  // An account seen before being replaced by another empties everything the
  // previous one showed. The first account known after start-up is not a change.
  const seenAccount = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const now = authenticated ? accountKey(accountEmail) : null;
    if (seenAccount.current === undefined) {
      if (authenticated) seenAccount.current = now;
      return;
    }
    if (seenAccount.current === now) return;
    seenAccount.current = now;
    driveListingCache.clear();
    pendingListings.clear();
    prefetchedAccounts.clear();
    requestRef.current += 1;
    setFiles([]);
    setSelected(new Set());
    setSearchText("");
    setQuickFilter("");
    setShareResult(null);
    setPath([rootCrumb(mode)]);
  }, [authenticated, accountEmail, mode]);

  useEffect(() => {
    if (authenticated) void loadFolder(currentId);
  }, [currentId, authenticated, accountEmail, loadFolder]);

  // Stored preferences go back at creation and after every change.
  useEffect(() => {
    writeStored(KEY_VIEW_MODE, viewMode);
  }, [viewMode]);
  useEffect(() => {
    writeStored(KEY_SPLIT_VIEW, splitView ? "1" : "0");
  }, [splitView]);
  useEffect(() => {
    writeStored(KEY_SPLIT_RATIO, String(splitRatio));
  }, [splitRatio]);
  useEffect(() => {
    writeStored(crumbsKey(mode), JSON.stringify(path.map((c) => ({ id: c.id, name: c.name }))));
  }, [path, mode]);

  const folderChangeRef = useRef(onCurrentFolderChange);
  folderChangeRef.current = onCurrentFolderChange;
  useEffect(() => {
    const last = path[path.length - 1];
    folderChangeRef.current?.({ id: last.id, name: last.name, pathLabel: pathLabel(path) });
  }, [path]);

  useEffect(() => {
    setHistory(shareHistory());
    return subscribeShareHistory(setHistory);
  }, []);

  // Automatic refresh.
  const autoRefreshDrive = useCallback(
    (force = false) => {
      const l = live.current;
      if (!l.authenticated || busyRef.current || loadingRef.current) return;
      if (document.hidden || l.searchText.trim() !== "" || anyDialogOpen()) return;
      const now = Date.now();
      if (!force && now - lastAutoRef.current < REFRESH_SPACING_MS) return;
      lastAutoRef.current = now;
      void loadFolder(l.currentId, null, true, true);
    },
    [loadFolder],
  );

  useEffect(() => {
    if (!isActive || !authenticated) return undefined;
    const interval = setInterval(() => autoRefreshDrive(), REFRESH_INTERVAL_MS);
    const onFocus = () => autoRefreshDrive();
    const onVisible = () => {
      if (document.visibilityState === "visible") autoRefreshDrive();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(interval);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [isActive, authenticated, autoRefreshDrive]);

  const wasActive = useRef(isActive);
  useEffect(() => {
    const was = wasActive.current;
    wasActive.current = isActive;
    if (was || !isActive || !authenticated) return undefined;
    const timer = setTimeout(() => autoRefreshDrive(), ACTIVATE_REFRESH_MS);
    return () => clearTimeout(timer);
  }, [isActive, authenticated, autoRefreshDrive]);

  // A finished upload refreshes the open folder, whichever folder it went to.
  useEffect(() => {
    if (!authenticated) return undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = listen<{ direction?: string; status?: string }>("transfer:update", (task) => {
      if (!task || task.direction !== "upload" || task.status !== "completed") return;
      if (live.current.searchText.trim() !== "") return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (loadingRef.current) return;
        lastAutoRef.current = Date.now();
        void loadFolder(live.current.currentId, null, true, true);
      }, UPLOAD_REFRESH_MS);
    });
    return () => {
      stop();
      if (timer) clearTimeout(timer);
    };
  }, [authenticated, loadFolder]);

  // The four spaces of each account are fetched once in the background.
  useEffect(() => {
    if (!authenticated) return undefined;
    const key = accountKey(accountEmail);
    if (prefetchedAccounts.has(key)) return undefined;
    const timer = setTimeout(() => {
      if (prefetchedAccounts.has(key)) return;
      prefetchedAccounts.add(key);
      for (const space of driveSpaces) {
        if (driveListingCache.has(listingKey(accountEmail, space.id))) continue;
        fetchDriveListing(accountEmail, space.id).catch(() => undefined);
      }
    }, PREFETCH_MS);
    return () => clearTimeout(timer);
  }, [authenticated, accountEmail]);

  // The error banner hides itself unless the pointer rests on it.
  useEffect(() => {
    if (errorRaw === null || errorHover) return undefined;
    const timer = setTimeout(() => setError(null), ERROR_HIDE_MS);
    return () => clearTimeout(timer);
  }, [errorRaw, errorHover, setError]);

  // Navigation.
  const openFolder = useCallback((item: Pick<DriveFile, "id" | "name">) => {
    setSearchText("");
    setQuickFilter("");
    setPath((p) => [...p, { id: item.id, name: item.name }]);
  }, []);

  const openCrumb = (index: number) => {
    setSearchText("");
    setQuickFilter("");
    setPath((p) => (index >= p.length - 1 ? p : p.slice(0, index + 1)));
  };

  const openSpace = (space: Crumb) => {
    setSearchText("");
    setQuickFilter("");
    setSelected(new Set());
    setPath([{ id: space.id, name: space.name }]);
  };

  const reload = useCallback(() => {
    setSearchText("");
    void loadFolder(live.current.currentId, null, true);
  }, [loadFolder]);

  const submitSearch = (e: FormEvent) => {
    e.preventDefault();
    void loadFolder(currentId, searchText);
  };

  const toggleSelected = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const toggleAll = () => setSelected((s) => toggleAllVisible(s, visibleIds));
  const allSelected = allVisibleSelected(selected, visibleIds);

  const clickSort = (key: SortKey) => setSort((s) => nextSort(s, key));

  // ---- Actions ----

  const openPreview = useCallback((item: DriveFile) => {
    const request = ++previewReqRef.current;
    setPreview({ target: item, image: null, loading: true, error: null });
    commandApi
      .getDriveImagePreview(item)
      .then((url) => {
        if (request === previewReqRef.current)
          setPreview((p) => (p ? { ...p, image: url, loading: false } : p));
      })
      .catch((error) => {
        if (request === previewReqRef.current)
          setPreview((p) => (p ? { ...p, error: errorText(error), loading: false } : p));
      });
  }, []);

  const closePreview = useCallback(() => {
    previewReqRef.current += 1;
    setPreview(null);
  }, []);

  const download = async (items?: DriveFile[]) => {
    if (busyRef.current) return;
    const l = live.current;
    const list = items ?? selectedVisible(l.visible, l.selected);
    if (list.length === 0) return;
    setError(null);
    const start = readStored(KEY_LAST_DOWNLOAD_DIR) || l.localPath || undefined;
    let folder: string | null;
    try {
      folder = chosenFolder(
        await openNativeDialog({
          directory: true,
          multiple: false,
          ...(start ? { defaultPath: start } : {}),
          title: "Chọn thư mục lưu file tải về",
        }),
      );
    } catch (error) {
      setError(errorText(error));
      return;
    }
    if (!folder || busyRef.current) return;
    writeStored(KEY_LAST_DOWNLOAD_DIR, folder);
    setBusy(true);
    try {
      await commandApi.enqueueDownloads(downloadItems(list), folder);
      toast.success(`Đã thêm ${list.length} mục vào hàng đợi tải xuống`);
      onTransfersEnqueued();
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const uploadAnswer = async (paths: string[]) => {
    const folder = live.current.path[live.current.path.length - 1];
    setBusy(true);
    try {
      await commandApi.enqueueUploads(paths, folder.id);
      toast.success(`Đã thêm ${paths.length} mục vào hàng đợi tải lên "${folder.name}"`);
      onTransfersEnqueued();
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const uploadPicked = async (folders: boolean) => {
    if (busyRef.current) return;
    setError(null);
    let paths: string[];
    try {
      paths = chosenPaths(await openNativeDialog({ directory: folders, multiple: true }));
    } catch (error) {
      setError(errorText(error));
      return;
    }
    if (paths.length === 0 || busyRef.current) return;
    await uploadAnswer(paths);
  };

  const uploadLocalPaths = async (paths: string[]) => {
    if (busyRef.current || paths.length === 0) return;
    setError(null);
    await uploadAnswer(paths);
  };

  const compressAndUpload = async (job: ZipRequest) => {
    if (job.paths.length === 0) return;
    setError(null);
    try {
      await commandApi.compressAndEnqueueUpload({ ...job, driveParentId: live.current.currentId });
    } catch (error) {
      const text = errorText(error);
      setError(text);
      throw text;
    }
  };

  const syncFolder = async (localDir: string) => {
    if (!live.current.authenticated) {
      onRequireAuth();
      return;
    }
    if (!isWritableFolder(live.current.currentId)) {
      toast.info("Hãy mở một thư mục trong My Drive hoặc Bộ nhớ dùng chung để đồng bộ lên.");
      return;
    }
    const result = await commandApi.syncLocalFolderToDrive(localDir, live.current.currentId);
    const { queued, notices } = syncNotices(result);
    for (const notice of notices) toast[notice.kind](notice.text);
    if (queued > 0) onTransfersEnqueued();
  };

  const storeListing = (next: DriveFile[]) => {
    setFiles(next);
    driveListingCache.set(listingKey(live.current.accountEmail, live.current.currentId), next);
  };

  const withoutIds = (ids: Iterable<string>) => {
    const gone = new Set(ids);
    storeListing(live.current.files.filter((f) => !gone.has(f.id)));
    setSelected((s) => new Set(Array.from(s).filter((id) => !gone.has(id))));
  };

  const createFolder = async () => {
    const name = newFolderName.trim();
    if (busyRef.current || name === "") return;
    setError(null);
    setBusy(true);
    try {
      await commandApi.createDriveFolder(name, live.current.currentId);
      setNewFolderName("");
      setCreateOpen(false);
      toast.success(`Đã tạo thư mục "${name}"`);
      await loadFolder(live.current.currentId, null, true);
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const openRename = (item: DriveFile) => {
    setError(null);
    setRenameTarget(item);
    setRenameText(item.name);
  };

  const submitRename = async () => {
    const target = renameTarget;
    if (!target || busyRef.current) return;
    if (!renameNeedsRequest(target.name, renameText)) {
      setRenameTarget(null);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const renamed = await commandApi.renameDriveFile(target.id, renameText.trim());
      storeListing(live.current.files.map((f) => (f.id === renamed.id ? renamed : f)));
      setRenameTarget(null);
      toast.success(`Đã đổi tên thành "${renamed.name}"`);
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const listMoveFolder = async (folderId: string, moving: DriveFile[]) => {
    const request = ++moveReqRef.current;
    setMove((m) => (m ? { ...m, loading: true } : m));
    const ids = new Set(moving.map((f) => f.id));
    try {
      const answer = await commandApi.listDriveFiles(folderId, null);
      if (request !== moveReqRef.current) return;
      setMove((m) =>
        m ? { ...m, folders: answer.filter((f) => f.isFolder && !ids.has(f.id)) } : m,
      );
    } catch (error) {
      if (request === moveReqRef.current) setError(errorText(error));
    } finally {
      if (request === moveReqRef.current) setMove((m) => (m ? { ...m, loading: false } : m));
    }
  };

  const openMove = (items: DriveFile[]) => {
    if (items.length === 0 || busyRef.current) return;
    setError(null);
    setMove({ items, path: [{ ...MY_DRIVE_CRUMB }], folders: [], loading: true });
    void listMoveFolder("root", items);
  };

  const moveEnter = (folder: Crumb) => {
    if (!move) return;
    setMove({ ...move, path: [...move.path, folder] });
    void listMoveFolder(folder.id, move.items);
  };

  const moveCrumb = (index: number) => {
    if (!move) return;
    const nextPath = move.path.slice(0, index + 1);
    setMove({ ...move, path: nextPath });
    void listMoveFolder(nextPath[nextPath.length - 1].id, move.items);
  };

  const submitMove = async () => {
    if (!move || busyRef.current || move.items.length === 0) return;
    const target = move.path[move.path.length - 1];
    setBusy(true);
    setError(null);
    try {
      const answer = await commandApi.moveDriveFiles(
        move.items.map((f) => f.id),
        target.id,
      );
      const moved = Array.isArray(answer) ? (answer as DriveFile[]) : move.items;
      if (target.id !== live.current.currentId) withoutIds(moved.map((f) => f.id));
      moveReqRef.current += 1;
      setMove(null);
      toast.success(`Đã di chuyển ${moved.length} mục tới "${target.name}"`);
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const restore = async (items?: DriveFile[]) => {
    if (busyRef.current) return;
    const l = live.current;
    const list = items ?? selectedVisible(l.visible, l.selected);
    if (list.length === 0) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await commandApi.restoreDriveFiles(list.map((f) => f.id));
      withoutIds(list.map((f) => f.id));
      toast.success(`Đã khôi phục ${countOf(answer, list.length)} mục từ Thùng rác`);
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const emptyTrash = async () => {
    if (busyRef.current) return;
    setBusy(true);
    setError(null);
    try {
      await commandApi.emptyDriveTrash();
      driveListingCache.delete(listingKey(live.current.accountEmail, "trash"));
      setFiles([]);
      setSelected(new Set());
      setEmptyTrashOpen(false);
      toast.success("Đã dọn sạch Thùng rác Google Drive");
    } catch (error) {
      setEmptyTrashOpen(false);
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const askDeletion = (items?: DriveFile[]) => {
    if (busyRef.current) return;
    const l = live.current;
    const list = items ?? selectedVisible(l.visible, l.selected);
    if (list.length === 0) return;
    closePreview();
    setError(null);
    setDeletion({ items: list, permanent: l.currentId === "trash" });
  };

  const confirmDeletion = async () => {
    if (!deletion || busyRef.current || deletion.items.length === 0) return;
    const removing = live.current.path[0].id === "shared-with-me";
    const permanent = deletion.permanent;
    setBusy(true);
    setError(null);
    try {
      const ids = deletion.items.map((f) => f.id);
      const result = removing
        ? await commandApi.removeSharedDriveFiles(ids, live.current.accountEmail ?? null)
        : await commandApi.deleteDriveFiles(ids, permanent);
      const deleted = Array.isArray(result?.deletedIds) ? result.deletedIds : [];
      const failed = Array.isArray(result?.failed) ? result.failed : [];
      if (deleted.length > 0) {
        withoutIds(deleted);
        toast.success(deletionToast(deleted.length, removing, permanent));
      }
      setDeletion(null);
      if (failed.length > 0)
        setError(deletionFailure(failed.length, friendlyDriveError(String(failed[0])), removing));
    } catch (error) {
      setDeletion(null);
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  // ---- Share links ----

  const createShareLinks = async (items?: DriveFile[], role: ShareRole = "reader") => {
    if (busyRef.current || sharingRef.current) return;
    const l = live.current;
    let ids: string[];
    if (items) ids = items.map((f) => f.id);
    else {
      const chosen = selectedVisible(l.visible, l.selected);
      if (chosen.length > 0) ids = chosen.map((f) => f.id);
      else if (!isSpecialId(l.currentId)) ids = [l.currentId];
      else ids = [];
    }
    if (ids.length === 0) return;
    setSharing(true);
    setError(null);
    try {
      const result = await commandApi.createDriveShareLinks(ids, role);
      const links = Array.isArray(result?.links) ? result.links : [];
      const failed = Array.isArray(result?.failed) ? result.failed : [];
      if (links.length > 0) {
        const copied = await copyText(shareLinksText(links));
        setShareResult({ links, copied });
        const now = Date.now();
        updateShareHistory((h) => addToHistory(h, links, role, now));
        if (copied)
          toast.success(`Đã copy ${links.length} link chia sẻ (${roleLabel(role)}) vào Clipboard`);
        else toast.info(`Đã tạo ${links.length} link chia sẻ công khai`);
      }
      if (failed.length > 0)
        setError(`Không thể tạo link chia sẻ cho ${failed.length} mục: ${String(failed[0])}`);
    } catch (error) {
      setError(errorText(error));
    } finally {
      setSharing(false);
    }
  };

  const revokeShareLinks = async (items: Pick<DriveFile, "id" | "name">[]) => {
    if (busyRef.current || items.length === 0) return;
    setBusy(true);
    setError(null);
    try {
      const ids = items.map((f) => f.id);
      const answer = await commandApi.revokeDriveShareLinks(ids);
      updateShareHistory((h) => dropFromHistory(h, ids));
      toast.success(`Đã thu hồi quyền chia sẻ công khai của ${countOf(answer, ids.length)} mục`);
    } catch (error) {
      setError(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const copyShareResult = async () => {
    if (!shareResult) return;
    const copied = await copyText(shareLinksText(shareResult.links));
    setShareResult((r) => (r ? { ...r, copied } : r));
  };

  const copyHistoryEntry = async (entry: ShareHistoryEntry) => {
    if (await copyText(entry.url)) toast.success(`Đã copy link "${entry.name}"`);
  };

  const clearHistory = () => updateShareHistory(() => []);

  // ---- Keyboard ----
  const keyActions = useRef({ reload, openPreview });
  keyActions.current = { reload, openPreview };
  useEffect(() => {
    if (!isActive || !authenticated) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (anyDialogOpen()) return;
      const letter = e.key.length === 1 ? e.key.toLowerCase() : "";
      if ((e.ctrlKey || e.metaKey) && letter === "f") {
        e.preventDefault();
        filterInputRef.current?.focus();
        filterInputRef.current?.select();
        return;
      }
      if ((e.ctrlKey || e.metaKey) && letter === "r") {
        e.preventDefault();
        keyActions.current.reload();
        return;
      }
      if (e.key === " " || e.code === "Space") {
        if (isTypingTarget(document.activeElement)) return;
        const l = live.current;
        if (l.selected.size !== 1) return;
        const [id] = Array.from(l.selected);
        const item = l.visible.find((f) => f.id === id);
        if (!item || !isDrivePreviewable(item)) return;
        e.preventDefault();
        keyActions.current.openPreview(item);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isActive, authenticated]);

  // ---- Split divider ----
  const startResize = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    setResizing(true);
    const move = (ev: PointerEvent) => {
      const box = splitRef.current?.getBoundingClientRect();
      if (!box || box.width <= 0) return;
      setSplitRatio(clampSplitRatio(((ev.clientX - box.left) / box.width) * 100));
    };
    const up = () => {
      setResizing(false);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  const dividerKey = (e: ReactKeyboardEvent) => {
    if (e.key === "ArrowLeft") {
      e.preventDefault();
      setSplitRatio((r) => clampSplitRatio(r - 2));
    } else if (e.key === "ArrowRight") {
      e.preventDefault();
      setSplitRatio((r) => clampSplitRatio(r + 2));
    }
  };

  const openMenu = (e: ReactMouseEvent, item: DriveFile) => {
    e.preventDefault();
    if (inSharedDrives) return;
    setMenu({ x: e.clientX, y: e.clientY, item });
  };
  const rowMenu = (e: ReactMouseEvent, item: DriveFile) => {
    if (inSharedDrives) return;
    openMenu(e, item);
  };

  const progressive = useProgressiveList(
    tableWrapRef,
    visible.length,
    !loading && visible.length > PROGRESSIVE_FROM,
  );

  // ---- Rendering ----

  if (!authenticated) {
    return (
      <div className="drive-empty-state drive-signed-out">
        <Folder size={34} aria-hidden="true" />
        <h2>Bạn chưa đăng nhập Google Drive</h2>
        <p>
          Đăng nhập tài khoản Google của bạn để duyệt thư mục, tải xuống đa luồng và upload trực
          tiếp vào thư mục chỉ định.
        </p>
        <GoogleSignInButton loading={authBusy} onClick={onRequireAuth} />
      </div>
    );
  }

  const n = selected.size;
  const folderName = current.name;
  const downloadLabel = splitShown || localPath !== "" ? `Tải (${n})` : `Tải tăng tốc (${n})`;
  const shareDisabled = busy || sharing || inSharedDrives || (n === 0 && isSpecialId(currentId));
  const shareTitle =
    n > 0
      ? `Bật chia sẻ công khai & copy link của ${n} mục đã chọn`
      : isSpecialId(currentId)
        ? "Chọn tệp/thư mục hoặc mở vào 1 thư mục con để chia sẻ nhanh"
        : `Bật chia sẻ công khai & copy link thư mục "${folderName}"`;
  const shareLabel = sharing
    ? "Đang lấy link..."
    : n > 0
      ? `Chia sẻ (${n})`
      : isSpecialId(currentId)
        ? "Chia sẻ (0)"
        : "Chia sẻ thư mục";
  const uploadTitle = (text: string) =>
    writable ? text : "Chỉ upload được vào My Drive hoặc Bộ nhớ dùng chung";

  const header = (
    <div className="pane-header">
      {mode === "shared" ? (
        <div className="drive-space-segmented" role="group" aria-label="Không gian Google Drive">
          {driveSpaces.map((space) => (
            <button
              key={space.id}
              type="button"
              className={space.id === activeSpace ? "drive-space-btn active" : "drive-space-btn"}
              aria-pressed={space.id === activeSpace}
              onClick={() => openSpace(space)}
            >
              {space.name}
            </button>
          ))}
        </div>
      ) : (
        <div className="pane-title">
          <Cloud size={17} aria-hidden="true" />
          <span>Google Drive</span>
        </div>
      )}
      <div className="pane-header-actions">
        {inTrash ? (
          <>
            <button
              type="button"
              className="btn btn-primary btn-sm"
              disabled={busy || n === 0}
              title={`Khôi phục ${n} mục từ Thùng rác`}
              onClick={() => void restore()}
            >
              <RotateCcw size={14} aria-hidden="true" />
              {`Khôi phục (${n})`}
            </button>
            <button
              type="button"
              className="btn btn-danger btn-sm"
              disabled={busy || files.length === 0}
              title="Xóa vĩnh viễn toàn bộ Thùng rác"
              onClick={() => setEmptyTrashOpen(true)}
            >
              <Trash2 size={14} aria-hidden="true" />
              Dọn sạch
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="btn btn-share btn-sm"
              disabled={shareDisabled}
              title={shareTitle}
              onClick={() => void createShareLinks()}
            >
              <Share2 size={14} aria-hidden="true" />
              {shareLabel}
            </button>
            <button
              type="button"
              className="btn btn-primary btn-sm"
              disabled={busy || n === 0 || inSharedDrives}
              title="Chọn thư mục lưu và tải xuống đa luồng"
              onClick={() => void download()}
            >
              <Download size={14} aria-hidden="true" />
              {downloadLabel}
            </button>
            <button
              type="button"
              className="btn btn-danger btn-sm"
              disabled={busy || n === 0 || inSharedDrives}
              title={`Xóa ${n} mục đã chọn`}
              onClick={() => askDeletion()}
            >
              <Trash2 size={14} aria-hidden="true" />
              {`(${n})`}
            </button>
          </>
        )}
        <span className="toolbar-divider" aria-hidden="true" />
        <button
          type="button"
          className="icon-btn"
          title={`Lịch sử link đã chia sẻ (${history.length})`}
          aria-label="Lịch sử link đã chia sẻ"
          onClick={() => setHistoryOpen(true)}
        >
          <History size={16} aria-hidden="true" />
        </button>
        {mode === "drive" && (
          <button
            type="button"
            className={splitView ? "icon-btn btn-split-active" : "icon-btn"}
            aria-pressed={splitView}
            title={
              splitView
                ? "Ẩn khung Máy tính (xem riêng Google Drive)"
                : "Bật chế độ chia đôi: Máy tính ⇄ Google Drive"
            }
            aria-label={splitView ? "Ẩn khung Máy tính" : "Bật chế độ chia đôi Máy tính"}
            onClick={() => setSplitView((v) => !v)}
          >
            <Columns2 size={16} aria-hidden="true" />
          </button>
        )}
      </div>
    </div>
  );

  const typeChips = mode === "drive" && (
    <div className="local-roots" aria-label="Lọc nhanh theo loại tệp">
      {TYPE_FILTERS.map((t) => (
        <button
          key={t.value}
          type="button"
          className={typeFilter === t.value ? "local-root-chip active" : "local-root-chip"}
          onClick={() => setTypeFilter(t.value)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );

  const navBar = (
    <div className="drive-nav-bar">
      <nav className="breadcrumb" aria-label="Đường dẫn thư mục">
        {path.map((c, i) => (
          <span key={`${c.id}-${i}`} className="breadcrumb-step">
            {i > 0 && <ChevronRight size={14} aria-hidden="true" className="breadcrumb-sep" />}
            <button type="button" className="breadcrumb-btn" onClick={() => openCrumb(i)}>
              {c.name}
            </button>
          </span>
        ))}
      </nav>
      <form className="drive-search-form" onSubmit={submitSearch}>
        <input
          type="search"
          className="search-input"
          placeholder="Tìm trên Drive..."
          aria-label="Tìm tệp trên toàn Google Drive"
          value={searchText}
          onChange={(e) => setSearchText(e.target.value)}
        />
        <button type="submit" className="icon-btn" title="Tìm trên toàn Drive" aria-label="Tìm">
          <Search size={15} aria-hidden="true" />
        </button>
      </form>
      <div className="drive-nav-actions">
        <button
          type="button"
          className="icon-btn"
          disabled={busy || !writable}
          title={uploadTitle("Upload File vào thư mục đang mở")}
          aria-label="Upload File vào đây"
          onClick={() => void uploadPicked(false)}
        >
          <CloudUpload size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn"
          disabled={busy || !writable}
          title={uploadTitle("Upload Thư mục vào đây")}
          aria-label="Upload Thư mục"
          onClick={() => void uploadPicked(true)}
        >
          <FolderUp size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn"
          disabled={busy || !writable}
          title={
            writable
              ? "Tạo thư mục mới trên Drive"
              : "Chỉ tạo thư mục trong My Drive hoặc Bộ nhớ dùng chung"
          }
          aria-label="Tạo thư mục mới"
          onClick={() => setCreateOpen(true)}
        >
          <FolderPlus size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-btn"
          title="Làm mới danh sách Drive"
          aria-label="Làm mới danh sách"
          onClick={reload}
        >
          <RefreshCw size={16} aria-hidden="true" />
        </button>
      </div>
    </div>
  );

  const filterRow = (
    <div className="drive-filter-row" aria-label="Bộ lọc bảng Google Drive">
      <input
        ref={filterInputRef}
        type="text"
        className="filter-input"
        placeholder="Lọc nhanh tên / đuôi (.mp4, .zip)..."
        aria-label="Lọc nhanh theo tên hoặc đuôi tệp"
        value={quickFilter}
        onChange={(e) => setQuickFilter(e.target.value)}
      />
      {mode === "shared" && (
        <select
          aria-label="Lọc theo loại tệp"
          value={typeFilter}
          onChange={(e) => setTypeFilter(e.target.value as TypeFilter)}
        >
          {TYPE_FILTERS.map((t) => (
            <option key={t.value} value={t.value}>
              {t.value === "all" ? "Tất cả loại tệp" : t.label}
            </option>
          ))}
        </select>
      )}
      <select
        aria-label="Lọc theo dung lượng"
        value={sizeFilter}
        onChange={(e) => setSizeFilter(e.target.value as SizeFilter)}
      >
        {SIZE_FILTERS.map((s) => (
          <option key={s.value} value={s.value}>
            {s.label}
          </option>
        ))}
      </select>
      {anyFilter && (
        <button
          type="button"
          className="icon-btn"
          title="Xóa tất cả bộ lọc"
          aria-label="Xóa bộ lọc"
          onClick={() => {
            setQuickFilter("");
            setTypeFilter("all");
            setSizeFilter("all");
          }}
        >
          <FilterX size={15} aria-hidden="true" />
        </button>
      )}
      {viewMode === "grid" && visible.length > 0 && (
        <label className="grid-select-all">
          <input type="checkbox" checked={allSelected} onChange={toggleAll} />
          Chọn tất cả
        </label>
      )}
      <ViewToggle mode={viewMode} onChange={setViewMode} label="Chế độ hiển thị" />
      <span className="filter-meta">{`${visible.length} mục`}</span>
    </div>
  );

  const errorBanner = errorRaw !== null && (
    <div
      className="error-banner drive-error-banner"
      role="alert"
      style={{ margin: "0 12px 8px" }}
      onPointerEnter={() => setErrorHover(true)}
      onPointerLeave={() => setErrorHover(false)}
    >
      <span>{friendlyDriveError(errorRaw)}</span>
      <span className="drive-error-actions">
        {mentionsDriveWeb(errorRaw) && (
          <button
            type="button"
            className="btn btn-ghost btn-xs"
            onClick={() => void openUrl(DRIVE_SHARED_WITH_ME_URL).catch(() => undefined)}
          >
            <ExternalLink size={13} aria-hidden="true" />
            Mở Google Drive
          </button>
        )}
        <button
          type="button"
          className="icon-btn"
          aria-label="Đóng thông báo lỗi"
          title="Đóng thông báo"
          onClick={() => setError(null)}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </span>
    </div>
  );

  const shareBanner = shareResult && (
    <div className="share-result-banner" role="status">
      <div className="share-result-info">
        <Share2 size={16} aria-hidden="true" className="share-result-glyph" />
        <div>
          <div className="share-result-title">
            {shareResult.copied
              ? `Đã tạo link công khai & copy vào Clipboard (${shareResult.links.length} mục)`
              : `Đã tạo link chia sẻ công khai (${shareResult.links.length} mục)`}
          </div>
          <div className="share-result-url">
            {shareResult.links.length === 1
              ? shareResult.links[0].url
              : shareResult.links.map((l) => l.name).join(", ")}
          </div>
        </div>
      </div>
      <div className="share-result-actions">
        <button type="button" className="btn btn-sm" onClick={() => void copyShareResult()}>
          {shareResult.copied ? <CopiedMark /> : <CopyMark />}
          {shareResult.copied ? "Đã copy" : "Copy lại"}
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label="Đóng thông báo chia sẻ"
          onClick={() => setShareResult(null)}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );

  const itemActions = (item: DriveFile) => (
    <>
      <button
        type="button"
        className="icon-btn btn-share-icon"
        disabled={busy || sharing}
        title={`Lấy nhanh link chia sẻ: ${item.name}`}
        aria-label={`Lấy link chia sẻ ${item.name}`}
        onClick={() => void createShareLinks([item])}
      >
        <Share2 size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="btn btn-xs"
        disabled={busy}
        title={`Tải ${item.name}`}
        onClick={() => void download([item])}
      >
        <Download size={13} aria-hidden="true" />
        Tải
      </button>
      <button
        type="button"
        className="icon-btn is-danger"
        disabled={busy}
        title={`Xóa ${item.name}`}
        aria-label={`Xóa ${item.name}`}
        onClick={() => askDeletion([item])}
      >
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </>
  );

  const rowActions = (item: DriveFile) => {
    if (inTrash)
      return (
        <>
          <button
            type="button"
            className="btn btn-xs"
            disabled={busy}
            title={`Khôi phục ${item.name}`}
            onClick={() => void restore([item])}
          >
            <RotateCcw size={13} aria-hidden="true" />
            Khôi phục
          </button>
          <button
            type="button"
            className="icon-btn is-danger"
            disabled={busy}
            title={`Xóa vĩnh viễn ${item.name}`}
            aria-label={`Xóa vĩnh viễn ${item.name}`}
            onClick={() => askDeletion([item])}
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </>
      );
    if (inSharedDrives)
      return (
        <button type="button" className="btn btn-xs" onClick={() => openFolder(item)}>
          Mở
        </button>
      );
    return itemActions(item);
  };

  const sortHeader = (key: SortKey, label: string, className?: string) => (
    <th className={className} aria-sort={sort.key === key ? sort.direction : undefined} scope="col">
      <button
        type="button"
        className="sort-btn"
        aria-description="Sortable"
        onClick={() => clickSort(key)}
      >
        {label}
        <ArrowDownUp size={11} aria-hidden="true" className="sort-icon" />
      </button>
    </th>
  );

  const rowFor = (item: DriveFile) => (
    <tr
      key={item.id}
      className={selected.has(item.id) ? "selected" : undefined}
      onContextMenu={(e) => rowMenu(e, item)}
    >
      <td className="col-check">
        <input
          type="checkbox"
          aria-label={`Chọn ${item.name}`}
          checked={selected.has(item.id)}
          onChange={() => toggleSelected(item.id)}
        />
      </td>
      <td className="col-name">
        <span className="drive-name-cell">
          {item.isFolder ? (
            <Folder size={16} aria-hidden="true" className="drive-folder-glyph" />
          ) : (
            <FileGlyph size={16} aria-hidden="true" className="drive-file-glyph" />
          )}
          {item.isFolder ? (
            <button
              type="button"
              className="folder-link"
              title={item.name}
              onClick={() => openFolder(item)}
            >
              {item.name}
            </button>
          ) : isDrivePreviewable(item) ? (
            <button
              type="button"
              className="filename filename-btn"
              title={`Xem trước: ${item.name}`}
              onClick={() => openPreview(item)}
            >
              <FileName name={item.name} />
            </button>
          ) : (
            <span className="filename" title={item.name}>
              <FileName name={item.name} />
            </span>
          )}
        </span>
      </td>
      <td className="col-size">{item.isFolder ? "—" : formatBytes(item.size)}</td>
      <td className="col-date">{formatDateTime(item.modifiedTime)}</td>
      <td className="col-actions">
        <div className="row-actions">{rowActions(item)}</div>
      </td>
    </tr>
  );

  const listView = (
    <div className="drive-table-wrap" ref={tableWrapRef}>
      <table className="drive-table">
        <caption className="sr-only">Danh sách tệp và thư mục trên Google Drive</caption>
        <thead>
          <tr>
            <th className="col-check" scope="col">
              <input
                type="checkbox"
                aria-label="Chọn tất cả"
                checked={allSelected}
                onChange={toggleAll}
              />
            </th>
            {sortHeader("name", "Tên tệp / Thư mục")}
            {sortHeader("size", "Kích thước", "col-size")}
            {sortHeader("modifiedTime", "Cập nhật", "col-date")}
            <th className="col-actions" scope="col">
              Thao tác
            </th>
          </tr>
        </thead>
        <tbody>
          {loading ? (
            <tr>
              <td colSpan={5} className="drive-table-status">
                Đang tải danh sách từ Google Drive...
              </td>
            </tr>
          ) : visible.length === 0 ? (
            <tr>
              <td colSpan={5} className="drive-table-status">
                {files.length === 0
                  ? "Thư mục trống."
                  : "Không có mục nào khớp với bộ lọc hiện tại."}
              </td>
            </tr>
          ) : (
            <>
              {progressive.topPadding > 0 && (
                <tr aria-hidden="true">
                  <td colSpan={5} style={{ height: progressive.topPadding, padding: 0 }} />
                </tr>
              )}
              {visible.slice(progressive.startIndex, progressive.endIndex).map(rowFor)}
              {progressive.bottomPadding > 0 && (
                <tr aria-hidden="true">
                  <td colSpan={5} style={{ height: progressive.bottomPadding, padding: 0 }} />
                </tr>
              )}
            </>
          )}
        </tbody>
      </table>
    </div>
  );

  const cardFor = (item: DriveFile) => {
    const canOpen = item.isFolder || isDrivePreviewable(item);
    const date = formatDate(item.modifiedTime);
    const meta = `${item.isFolder ? "Thư mục" : formatBytes(item.size)}${date ? ` • ${date}` : ""}`;
    return (
      <div
        key={item.id}
        className={selected.has(item.id) ? "drive-card selected" : "drive-card"}
        onContextMenu={(e) => rowMenu(e, item)}
      >
        <div className="drive-card-top">
          <input
            type="checkbox"
            className="drive-card-check"
            aria-label={`Chọn ${item.name}`}
            checked={selected.has(item.id)}
            onChange={() => toggleSelected(item.id)}
          />
          {canOpen ? (
            <button
              type="button"
              className="drive-card-media-btn"
              aria-label={item.isFolder ? `Mở thư mục ${item.name}` : `Xem trước ảnh ${item.name}`}
              onClick={() => (item.isFolder ? openFolder(item) : openPreview(item))}
            >
              <DriveTilePreview file={item} />
            </button>
          ) : (
            <div className="drive-card-media-static">
              <DriveTilePreview file={item} />
            </div>
          )}
        </div>
        <div className="drive-card-body">
          {item.isFolder ? (
            <button
              type="button"
              className="drive-card-title drive-card-folder-link"
              title={item.name}
              onClick={() => openFolder(item)}
            >
              <Folder size={14} aria-hidden="true" />
              <span>{item.name}</span>
            </button>
          ) : (
            <div className="drive-card-title" title={item.name}>
              <FileName name={item.name} />
            </div>
          )}
          <div className="drive-card-footer">
            <span className="drive-card-meta">{meta}</span>
            <span className="drive-card-actions">{itemActions(item)}</span>
          </div>
        </div>
      </div>
    );
  };

  const gridView = (
    <div className="drive-grid-wrap">
      {loading ? (
        <div className="drive-empty-state">Đang tải danh sách từ Google Drive...</div>
      ) : visible.length === 0 ? (
        <div className="drive-empty-state">
          {anyFilter
            ? "Không có tệp hoặc thư mục nào khớp bộ lọc hiện tại."
            : "Thư mục này chưa có tệp hoặc thư mục con nào."}
        </div>
      ) : (
        <div className="drive-grid">{visible.map(cardFor)}</div>
      )}
    </div>
  );

  const drivePane = (
    <section
      className="pane-panel drive-pane"
      aria-label={mode === "shared" ? "Quản lý Google Drive" : "Trình duyệt Google Drive"}
    >
      {header}
      {typeChips}
      {navBar}
      {filterRow}
      <div className="sr-only" role="status" aria-live="polite">
        {`Hiển thị ${visible.length} mục, sắp xếp theo ${sort.key} (${sort.direction})`}
      </div>
      {errorBanner}
      {shareBanner}
      {viewMode === "list" ? listView : gridView}
    </section>
  );

  const layoutClass = [
    "drive-split-layout",
    splitShown ? "is-split" : "is-single",
    resizing ? "is-resizing" : "",
  ]
    .filter(Boolean)
    .join(" ");

  const menuSelectedItems = selectedItems;

  return (
    <div
      ref={splitRef}
      className={layoutClass}
      style={splitShown ? { gridTemplateColumns: splitColumns(splitRatio) } : undefined}
    >
      {splitShown && (
        <LocalPane
          targetDriveFolderName={folderName}
          busy={busy}
          isActive={isActive}
          canSyncToDrive={writable}
          onCurrentPathChange={setLocalPath}
          onUploadPaths={uploadLocalPaths}
          onSyncFolder={syncFolder}
          onCompressAndUpload={compressAndUpload}
        />
      )}
      {splitShown && (
        <div
          className="split-resizer"
          role="separator"
          aria-orientation="vertical"
          aria-label="Điều chỉnh tỷ lệ chia đôi"
          aria-valuenow={Math.round(splitRatio)}
          aria-valuemin={28}
          aria-valuemax={72}
          tabIndex={0}
          title="Kéo để thay đổi độ rộng hai khung (nhấp đúp để cân 50/50)"
          onPointerDown={startResize}
          onDoubleClick={() => setSplitRatio(50)}
          onKeyDown={dividerKey}
        />
      )}
      {drivePane}
      {menu && (
        <ContextMenu
          menu={menu}
          inTrash={inTrash}
          onClose={() => setMenu(null)}
          onRestore={(item) => void restore([item])}
          onDeletePermanent={(item) => askDeletion([item])}
          onOpen={(item) => (item.isFolder ? openFolder(item) : openPreview(item))}
          onDownload={(item) => void download([item])}
          onShare={(item, role) => void createShareLinks([item], role)}
          onRevoke={(item) => void revokeShareLinks([item])}
          onRename={openRename}
          onMove={(item) => openMove(menuTargets(item, menuSelectedItems, selected))}
          onDelete={(item) => askDeletion(menuTargets(item, menuSelectedItems, selected))}
        />
      )}
      {createOpen && (
        <CreateFolderDialog
          name={newFolderName}
          busy={busy}
          onNameChange={setNewFolderName}
          onSubmit={() => void createFolder()}
          onClose={() => setCreateOpen(false)}
        />
      )}
      {renameTarget && (
        <RenameDialog
          text={renameText}
          busy={busy}
          onTextChange={setRenameText}
          onSubmit={() => void submitRename()}
          onClose={() => setRenameTarget(null)}
        />
      )}
      {move && (
        <MoveDialog
          move={move}
          busy={busy}
          onEnter={moveEnter}
          onCrumb={moveCrumb}
          onSubmit={() => void submitMove()}
          onClose={() => {
            moveReqRef.current += 1;
            setMove(null);
          }}
        />
      )}
      {emptyTrashOpen && (
        <EmptyTrashDialog
          busy={busy}
          onConfirm={() => void emptyTrash()}
          onClose={() => setEmptyTrashOpen(false)}
        />
      )}
      {deletion && (
        <DeleteDialog
          items={deletion.items}
          permanent={deletion.permanent}
          removeShared={removeShared}
          busy={busy}
          onPermanentChange={(permanent) => setDeletion((d) => (d ? { ...d, permanent } : d))}
          onConfirm={() => void confirmDeletion()}
          onClose={() => setDeletion(null)}
        />
      )}
      {preview && (
        <PreviewDialog
          preview={preview}
          list={previewable}
          busy={busy}
          onNavigate={openPreview}
          onDelete={(item) => askDeletion([item])}
          onDownload={(item) => void download([item])}
          onClose={closePreview}
        />
      )}
      {historyOpen && (
        <ShareHistoryDialog
          history={history}
          busy={busy}
          onCopy={(entry) => void copyHistoryEntry(entry)}
          onRevoke={(entry) => void revokeShareLinks([{ id: entry.fileId, name: entry.name }])}
          onClear={clearHistory}
          onClose={() => setHistoryOpen(false)}
        />
      )}
    </div>
  );
}

function CopyMark() {
  return <Copy size={14} aria-hidden="true" />;
}

function CopiedMark() {
  return <Check size={14} aria-hidden="true" className="share-copied-glyph" />;
}
