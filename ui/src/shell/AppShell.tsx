import { Moon, PanelLeft, Sun } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import { type AppSettings, type AuthStatus, DEFAULT_SETTINGS, SIGNED_OUT } from "../api/types";
import {
  type BrandConfig,
  loadBrandConfig,
  saveBrandConfig,
  type TabId,
  tabSubtitle,
  tabTitle,
} from "../appearance/brand";
import { useAppearance } from "../appearance/useAppearance";
import { GoogleSignInButton } from "../components/GoogleSignInButton";
import { ErrorMessage } from "../components/ErrorMessage";
import { ToastViewport } from "../components/ToastViewport";
import { errorText, listen } from "../ipc/bridge";
import { useFollow } from "../lib/eventStore";
import { installDragRegions, onDragDrop } from "../ipc/shell";
import { readStored, writeStored } from "../lib/storage";
import { toast } from "../lib/toast";
import { OAuthSetupDialog } from "../oauth/OAuthSetupDialog";
import { SettingsScreen } from "../settings/SettingsScreen";
import { Sidebar } from "../sidebar/Sidebar";
import { UpdateBanner, UpdateDialog, UpdatePill } from "../updater/UpdateViews";
import { useUpdater } from "../updater/useUpdater";
import { DriveBrowser } from "../drive/DriveBrowser";
import { DropOverlay } from "./DropOverlay";
import { PalettePopover } from "./PalettePopover";
import { SignInBanner } from "./SignInBanner";
import { RemoveAccountDialog } from "./RemoveAccountDialog";
import { unfinishedTasksOf } from "./removeAccountModel";
import { useAccounts } from "./useAccounts";
import {
  type DriveFolderRef,
  dropTarget,
  dropToastText,
  isMacPlatform,
  isSidebarShortcut,
  KEY_ACTIVE_TAB,
  KEY_SIDEBAR_COLLAPSED,
  MY_DRIVE,
  parseActiveTab,
  sidebarShortcutLabel,
  SIGNED_OUT_DROP_TEXT,
} from "./shellModel";
import { seedStats } from "../stores/stats";
import { replaceTasks, transferStore } from "../stores/transfers";
import { zipStore } from "../stores/zipJobs";
import { TransfersScreen } from "../transfers/TransfersScreen";
import { ZipJobCards } from "../transfers/ZipJobCard";
import "./shell.css";

const SCROLL_CONTAINERS: Record<TabId, string[]> = {
  transfers: [".transfer-queue-scroll"],
  drive: [".drive-table-wrap", ".pane-table-wrap", ".drive-grid-wrap"],
  shared: [".drive-table-wrap", ".drive-grid-wrap"],
  settings: [],
};

export function AppShell() {
  const [activeTab, setActiveTab] = useState<TabId>(() =>
    parseActiveTab(readStored(KEY_ACTIVE_TAB)),
  );
  const [collapsed, setCollapsed] = useState(() => readStored(KEY_SIDEBAR_COLLAPSED) === "1");
  const [brand, setBrand] = useState<BrandConfig>(() => loadBrandConfig());
  const [auth, setAuth] = useState<AuthStatus>(SIGNED_OUT);
  // Until the first status has answered, whether anyone is signed in is not
  // known: no banner asks a signed-in person to sign in meanwhile.
  const [authKnown, setAuthKnown] = useState(false);
  const [settings, setSettings] = useState<AppSettings>(DEFAULT_SETTINGS);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const settingsRef = useRef<AppSettings>(settings);
  settingsRef.current = settings;
  const [oauthOpen, setOauthOpen] = useState(false);
  const [appError, setAppError] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [currentDriveFolder, setCurrentDriveFolder] = useState<DriveFolderRef>(MY_DRIVE);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteSection, setPaletteSection] = useState<"background" | "accent" | null>(null);
  const scrollMemory = useRef<Record<TabId, number[]>>({
    transfers: [],
    drive: [],
    shared: [],
    settings: [],
  });
  const scrollAreaRef = useRef<HTMLDivElement>(null);
  const hostRefs = useRef<Partial<Record<TabId, HTMLDivElement | null>>>({});
  const appearance = useAppearance();
  const updater = useUpdater();
  const macOverlay = useMemo(
    () =>
      typeof navigator !== "undefined"
        ? isMacPlatform(navigator.platform, navigator.userAgent)
        : false,
    [],
  );

  const loadInitialState = useCallback(async () => {
    try {
      const [a, s, t] = await Promise.all([
        commandApi.getAuthStatus(),
        commandApi.getSettings(),
        commandApi.listTransfers(),
      ]);
      setAuth(a);
      setSettings(s);
      setSettingsLoaded(true);
      replaceTasks(t);
    } catch (error) {
      console.error("Failed to load initial state:", error);
    }
    setAuthKnown(true);
    try {
      seedStats(await commandApi.getTransferStats());
    } catch (error) {
      console.error("Failed to load the transfer statistics:", error);
    }
  }, []);

  const refreshTransfers = useCallback(async () => {
    try {
      const t = await commandApi.listTransfers();
      replaceTasks(t);
    } catch (error) {
      console.error("Failed to refresh transfers:", error);
    }
  }, []);

  const scrollContainers = useCallback((tab: TabId): HTMLElement[] => {
    if (tab === "settings") return scrollAreaRef.current ? [scrollAreaRef.current] : [];
    const host = hostRefs.current[tab];
    if (!host) return [];
    return SCROLL_CONTAINERS[tab].flatMap((sel) =>
      Array.from(host.querySelectorAll<HTMLElement>(sel)),
    );
  }, []);

  const selectTab = useCallback(
    (tab: TabId) => {
      setActiveTab((current) => {
        if (current === tab) return current;
        scrollMemory.current[current] = scrollContainers(current).map((el) => el.scrollTop);
        return tab;
      });
    },
    [scrollContainers],
  );

  const openSetup = useCallback(() => setOauthOpen(true), []);
  const accounts = useAccounts(auth.configured, setAuth, setAppError, openSetup);
  const authBusy = accounts.busy;
  const startSignIn = accounts.startSignIn;
  const removeAccount = accounts.removeAccount;
  // An account whose tasks remain is removed only once the person agrees to
  // cancel them.
  const [removing, setRemoving] = useState<{ email: string; count: number } | null>(null);
  const askRemoveAccount = useCallback(
    (email: string) => {
      const count = unfinishedTasksOf(transferStore.get(), email);
      if (count === 0) void removeAccount(email);
      else setRemoving({ email, count });
    },
    [removeAccount],
  );

  // Stored state goes back, the first load starts, events are followed.
  useEffect(() => {
    writeStored(KEY_SIDEBAR_COLLAPSED, collapsed ? "1" : "0");
  }, [collapsed]);

  useEffect(() => {
    void loadInitialState();
    const stops = [
      listen("transfer:queue_finished", () => {
        toast.success("Tất cả tác vụ truyền tải đã hoàn tất!");
        if (settingsRef.current.notifyOnComplete === false || typeof Notification === "undefined")
          return;
        const show = () => {
          try {
            new Notification("Tessavon — Hoàn tất truyền tải", {
              body: "Tất cả tệp trong hàng đợi tải lên và tải về đã hoàn tất.",
            });
          } catch {
            // a refused notification changes nothing
          }
        };
        try {
          if (Notification.permission === "granted") show();
          else if (Notification.permission === "default")
            void Notification.requestPermission()
              .then((p) => p === "granted" && show())
              .catch(() => undefined);
        } catch {
          // ignored
        }
      }),
    ];
    const stopRegions = installDragRegions(document);
    return () => {
      stops.forEach((s) => s());
      stopRegions();
    };
  }, [loadInitialState]);

  // Renewed with the values a drop needs, so a drop always uses the current ones.
  useEffect(
    () =>
      onDragDrop((kind, paths) => {
        if (kind === "enter" || kind === "over") {
          setDragging(true);
          return;
        }
        setDragging(false);
        if (kind !== "drop" || paths.length === 0) return;
        // Signed out, a drop only says why nothing happens: files dropped by
        // accident must not start a sign-in in the browser.
        if (!auth.authenticated) {
          toast.info(SIGNED_OUT_DROP_TEXT);
          return;
        }
        const target = dropTarget(activeTab, currentDriveFolder);
        commandApi
          .enqueueUploads(paths, target.id)
          .then(() => {
            // The user stays where the files were dropped; the toast leads to the queue.
            toast.success(dropToastText(paths.length, target.name), {
              label: "Xem hàng đợi",
              run: () => selectTab("transfers"),
            });
            void loadInitialState();
          })
          .catch((error) => setAppError(errorText(error)));
      }),
    [activeTab, auth.authenticated, currentDriveFolder, selectTab, loadInitialState],
  );

  // The active tab is stored and its scroll positions come back at the next frame.
  useEffect(() => {
    writeStored(KEY_ACTIVE_TAB, activeTab);
    const frame = requestAnimationFrame(() => {
      const saved = scrollMemory.current[activeTab];
      scrollContainers(activeTab).forEach((el, i) => {
        el.scrollTop = saved[i] ?? 0;
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [activeTab, scrollContainers]);

  useEffect(() => saveBrandConfig(brand), [brand]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isSidebarShortcut(e)) return;
      e.preventDefault();
      setCollapsed((c) => !c);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // The user stays where they are; the toast leads to the queue.
  const onTransfersEnqueued = useCallback(
    (message?: string) => {
      if (message)
        toast.success(message, { label: "Xem hàng đợi", run: () => selectTab("transfers") });
      void refreshTransfers();
    },
    [selectTab, refreshTransfers],
  );
  const downloadFolder = useMemo(
    () => ({ ask: settings.askDownloadFolder === true, dir: settings.downloadDir }),
    [settings.askDownloadFolder, settings.downloadDir],
  );

  // A finished archive has been handed to the queue: the lists are read again.
  useFollow(zipStore, (payload) => {
    if (payload?.status === "completed") void loadInitialState();
  });

  const title = tabTitle(brand, activeTab);
  const subtitle = tabSubtitle(brand, activeTab);
  const shellClass = [
    "app-shell",
    collapsed ? "is-sidebar-collapsed" : "",
    macOverlay ? "is-macos-overlay" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const host = (tab: TabId, extra = "") => ({
    ref: (el: HTMLDivElement | null) => {
      hostRefs.current[tab] = el;
    },
    className: `tab-host${extra}`,
    hidden: activeTab !== tab,
    "data-tab": tab,
  });
  const splitOrQueue = activeTab === "transfers";

  return (
    <div className={shellClass}>
      <Sidebar
        activeTab={activeTab}
        brand={brand}
        auth={auth}
        authBusy={authBusy}
        onSelectTab={selectTab}
        onQuickSignIn={() => void startSignIn()}
        onSwitchAccount={(email) => void accounts.switchAccount(email)}
        onRemoveAccount={askRemoveAccount}
        onSignOut={() => void accounts.signOut()}
      />
      <main className="main-content">
        <header className="topbar" data-drag-region="">
          <button
            type="button"
            className="icon-btn topbar-collapse"
            aria-label={collapsed ? "Hiện thanh bên" : "Thu gọn thanh bên"}
            aria-pressed={collapsed}
            title={`${collapsed ? "Hiện thanh bên" : "Thu gọn thanh bên"} (${sidebarShortcutLabel(macOverlay)})`}
            onClick={() => setCollapsed((c) => !c)}
          >
            <PanelLeft size={17} />
          </button>
          <div className="topbar-titles" data-drag-region="">
            <h1 data-drag-region="">{title}</h1>
            {subtitle && (
              <div className="topbar-sub" data-drag-region="">
                {subtitle}
              </div>
            )}
          </div>
          <div className="topbar-actions">
            <UpdatePill updater={updater} />
            <PalettePopover
              appearance={appearance}
              open={paletteOpen}
              section={paletteSection}
              onOpenChange={setPaletteOpen}
              onSectionChange={setPaletteSection}
            />
            <button
              type="button"
              className="btn btn-ghost btn-sm"
              title={
                appearance.resolved === "dark"
                  ? "Chuyển sang giao diện nền sáng"
                  : "Chuyển sang giao diện nền tối"
              }
              onClick={appearance.toggleQuick}
            >
              {appearance.resolved === "dark" ? <Sun size={15} /> : <Moon size={15} />}
              {appearance.resolved === "dark" ? "Nền sáng" : "Nền tối"}
            </button>
            {!auth.authenticated && (
              <GoogleSignInButton size="sm" loading={authBusy} onClick={() => void startSignIn()} />
            )}
          </div>
        </header>
        {activeTab === "transfers" && <ZipJobCards />}
        <div
          ref={scrollAreaRef}
          className={splitOrQueue ? "scroll-area is-contained" : "scroll-area"}
        >
          {appError && (
            <div className="error-banner" role="alert">
              <ErrorMessage error={appError} />
              <button
                type="button"
                className="btn btn-ghost btn-xs"
                onClick={() => setAppError(null)}
              >
                Đóng
              </button>
            </div>
          )}
          <UpdateBanner updater={updater} />
          {authKnown &&
            ((!auth.authenticated && activeTab === "transfers") || auth.needsSignIn) && (
              <SignInBanner
                auth={auth}
                busy={authBusy}
                onSignIn={() => void startSignIn()}
                onCancel={accounts.cancelSignIn}
              />
            )}
          <div {...host("transfers")}>
            <TransfersScreen
              isDragging={dragging}
              authenticated={auth.authenticated}
              accountCount={auth.accounts.length}
              settings={settings}
              settingsLoaded={settingsLoaded}
              onSettingsChange={setSettings}
              onRequireAuth={() => void startSignIn()}
              onRefresh={refreshTransfers}
            />
          </div>
          <div {...host("drive", " drive-tab-host")}>
            <DriveBrowser
              mode="drive"
              authenticated={auth.authenticated}
              accountEmail={auth.userEmail}
              authBusy={authBusy}
              isActive={activeTab === "drive"}
              onRequireAuth={() => void startSignIn()}
              onTransfersEnqueued={onTransfersEnqueued}
              downloadFolder={downloadFolder}
              onCurrentFolderChange={setCurrentDriveFolder}
            />
          </div>
          <div {...host("shared", " drive-tab-host")}>
            <DriveBrowser
              mode="shared"
              authenticated={auth.authenticated}
              accountEmail={auth.userEmail}
              authBusy={authBusy}
              isActive={activeTab === "shared"}
              onRequireAuth={() => void startSignIn()}
              onTransfersEnqueued={onTransfersEnqueued}
              downloadFolder={downloadFolder}
            />
          </div>
          <div {...host("settings", " settings-tab-host")}>
            <SettingsScreen
              settings={settings}
              settingsLoaded={settingsLoaded}
              auth={auth}
              updater={updater}
              brand={brand}
              themePreference={appearance.preference}
              systemTheme={appearance.systemTheme}
              resolvedTheme={appearance.resolved}
              palette={appearance.palette}
              customBg={appearance.customBg}
              accentPreset={appearance.accentPreset}
              customAccent={appearance.customAccent}
              onBrandChange={setBrand}
              onThemeChange={appearance.setPreference}
              onPaletteChange={appearance.setPalette}
              onCustomBgChange={appearance.setCustomBg}
              onAccentPresetChange={appearance.setAccentPreset}
              onCustomAccentChange={appearance.setCustomAccent}
              onSettingsUpdated={setSettings}
              onOpenSetup={() => setOauthOpen(true)}
            />
          </div>
        </div>
      </main>
      <OAuthSetupDialog
        open={oauthOpen}
        auth={auth}
        onClose={() => setOauthOpen(false)}
        onAuthUpdated={setAuth}
        onCancelSignIn={accounts.cancelSignIn}
      />
      <UpdateDialog updater={updater} />
      {removing && (
        <RemoveAccountDialog
          email={removing.email}
          count={removing.count}
          busy={authBusy}
          onClose={() => setRemoving(null)}
          onConfirm={() => {
            setRemoving(null);
            void removeAccount(removing.email, true);
          }}
        />
      )}
      {dragging && (
        <DropOverlay
          target={activeTab === "drive" ? currentDriveFolder.pathLabel : "Drive của tôi"}
          authenticated={auth.authenticated}
        />
      )}
      <ToastViewport />
    </div>
  );
}
