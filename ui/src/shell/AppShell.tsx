// The page's frame: the sidebar, the top bar, the four tabs' screens kept
// mounted, the banners, the dialogs and the toasts. This file is layout: what
// the program says, the tabs, the drops, the brand and the accounts are hooks.
import { Moon, PanelLeft, Sun } from "lucide-react";
import { Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { tabSubtitle, tabTitle } from "../appearance/brand";
import { useAppearance } from "../appearance/useAppearance";
import { useBrand } from "../appearance/useBrand";
import { ErrorMessage } from "../components/ErrorMessage";
import { PageTooltip } from "../components/PageTooltip";
import { ServerPickerHost } from "../components/ServerPicker";
import { ToastViewport } from "../components/ToastViewport";
import { hasWindowFacilities, installDragRegions } from "../ipc/shell";
import { afterFirstFrame } from "../lib/afterFirstFrame";
import { toast } from "../lib/toast";
import { useOutageError } from "../lib/useOutageError";
import { OAuthSetupDialog } from "../oauth/OAuthSetupDialog";
import { SignInDialog } from "../oauth/SignInDialog";
import { Sidebar } from "../sidebar/Sidebar";
import { pairsDialogRequest } from "../stores/syncPairs";
import { TransfersScreen } from "../transfers/TransfersScreen";
import { ZipJobCards } from "../transfers/ZipJobCard";
import { UpdateBanner, UpdateDialog, UpdatePill } from "../updater/UpdateViews";
import { useUpdater } from "../updater/useUpdater";
import { DropOverlay } from "./DropOverlay";
import { EngineLinkBanner } from "./EngineLinkBanner";
import { DriveBrowser, SettingsScreen } from "./laterScreens";
import { PalettePopover } from "./PalettePopover";
import { RemoveAccountDialog } from "./RemoveAccountDialog";
import { SignInBanner } from "./SignInBanner";
import { type DriveFolderRef, isMacPlatform, MY_DRIVE, sidebarShortcutLabel } from "./shellModel";
import { useAccounts } from "./useAccounts";
import { useProgramState } from "./useProgramState";
import { useQueueFinishedNotice } from "./useQueueFinishedNotice";
import { useRemoveAccount } from "./useRemoveAccount";
import { useSidebarCollapsed } from "./useSidebarCollapsed";
import { useTabs } from "./useTabs";
import { useWindowDrops } from "./useWindowDrops";
import "./shell.css";

export function AppShell() {
  const { activeTab, selectTab, scrollAreaRef, host, isMounted, mountAll } = useTabs();
  const sidebar = useSidebarCollapsed();
  const collapsed = sidebar.collapsed;
  const [brand, setBrand] = useBrand();
  const program = useProgramState();
  const { auth, setAuth, settings, setSettings, settingsLoaded, refreshTransfers } = program;
  const [oauthOpen, setOauthOpen] = useState(false);
  const [oauthReason, setOauthReason] = useState<string | null>(null);
  const [appError, setAppError] = useOutageError();
  const [currentDriveFolder, setCurrentDriveFolder] = useState<DriveFolderRef>(MY_DRIVE);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteSection, setPaletteSection] = useState<"background" | "accent" | null>(null);
  const appearance = useAppearance();
  const updater = useUpdater();
  const macOverlay = useMemo(
    () =>
      typeof navigator !== "undefined"
        ? isMacPlatform(navigator.platform, navigator.userAgent)
        : false,
    [],
  );

  const openSetup = useCallback((reason: string | null) => {
    setOauthReason(reason);
    setOauthOpen(true);
  }, []);
  const accounts = useAccounts(auth.configured, setAuth, setAppError, openSetup);
  const authBusy = accounts.busy;
  // The signed-out banner holds its own sign-in; anywhere else a sign-in
  // waits in a dialog, so its address and cancel are where it was started.
  const bannerShown =
    program.authKnown && ((!auth.authenticated && activeTab === "transfers") || auth.needsSignIn);
  const startSignIn = (reason: string | null = null) =>
    void accounts.startSignIn({ place: bannerShown ? "banner" : "dialog", reason });
  // One "Đăng nhập với Google" in sight when signed out: the banner's or the
  // Drive screens' own; the account card offers one only where neither shows.
  const signInInMain = bannerShown || activeTab === "drive" || activeTab === "shared";
  const removal = useRemoveAccount(accounts.removeAccount);

  // Back from an outage the state is read anew; what the outage caused (a
  // press answered "away") each error line forgets by itself.
  const engineBack = program.reload;

  useQueueFinishedNotice(settings);
  useEffect(() => installDragRegions(document), []);
  useEffect(() => afterFirstFrame(mountAll), [mountAll]);
  const dragging = useWindowDrops({
    authenticated: auth.authenticated,
    activeTab,
    currentDriveFolder,
    selectTab,
    reload: program.reload,
    setError: setAppError,
  });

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
  // What My Drive's screen and the shared screen both know of the account,
  // and where both send what they queue.
  const driveProps = {
    authenticated: auth.authenticated,
    authKnown: program.authKnown,
    accountEmail: auth.userEmail,
    authBusy,
    onRequireAuth: () => startSignIn(),
    onTransfersEnqueued,
    downloadFolder,
  };

  const title = tabTitle(brand, activeTab);
  const subtitle = tabSubtitle(brand, activeTab);
  const shellClass = [
    "app-shell",
    collapsed ? "is-sidebar-collapsed" : "",
    macOverlay ? "is-macos-overlay" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const splitOrQueue = activeTab === "transfers";

  return (
    <div className={shellClass}>
      <Sidebar
        activeTab={activeTab}
        brand={brand}
        auth={auth}
        authKnown={program.authKnown}
        authBusy={authBusy}
        onSelectTab={selectTab}
        offerSignIn={!signInInMain}
        onQuickSignIn={() => void accounts.startSignIn({ place: "dialog" })}
        onSwitchAccount={(email) => void accounts.switchAccount(email)}
        onRemoveAccount={removal.ask}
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
            onClick={sidebar.toggle}
          >
            <PanelLeft size={17} />
          </button>
          <div className="topbar-titles" data-drag-region="">
            <h1 data-drag-region="">{title}</h1>
            {subtitle && (
              <div className="topbar-sub" data-drag-region="" title={subtitle}>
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
          <EngineLinkBanner onBack={engineBack} />
          <UpdateBanner updater={updater} />
          {bannerShown && (
            <SignInBanner
              auth={auth}
              busy={authBusy}
              waitsHere={accounts.waiting?.place === "banner"}
              onSignIn={() => void accounts.startSignIn({ place: "banner" })}
              onCancel={accounts.cancelSignIn}
            />
          )}
          <div {...host("transfers")}>
            {isMounted("transfers") && (
              <TransfersScreen
                isDragging={dragging}
                authenticated={auth.authenticated}
                accountCount={auth.accounts.length}
                settings={settings}
                settingsLoaded={settingsLoaded}
                onSettingsChange={setSettings}
                onRequireAuth={() =>
                  startSignIn(
                    "Tải lên và tải về cần một tài khoản Google đã đăng nhập: đăng nhập trước, rồi chọn lại.",
                  )
                }
                onRefresh={refreshTransfers}
                onOpenSyncPairs={() => {
                  pairsDialogRequest.ask();
                  selectTab("drive");
                }}
              />
            )}
          </div>
          <div {...host("drive", " drive-tab-host")}>
            {isMounted("drive") && (
              <Suspense fallback={null}>
                <DriveBrowser
                  mode="drive"
                  {...driveProps}
                  isActive={activeTab === "drive"}
                  onCurrentFolderChange={setCurrentDriveFolder}
                />
              </Suspense>
            )}
          </div>
          <div {...host("shared", " drive-tab-host")}>
            {isMounted("shared") && (
              <Suspense fallback={null}>
                <DriveBrowser mode="shared" {...driveProps} isActive={activeTab === "shared"} />
              </Suspense>
            )}
          </div>
          <div {...host("settings", " settings-tab-host")}>
            {isMounted("settings") && (
              <Suspense fallback={null}>
                <SettingsScreen
                  settings={settings}
                  settingsLoaded={settingsLoaded}
                  isActive={activeTab === "settings"}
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
                  onOpenSetup={() => openSetup(null)}
                />
              </Suspense>
            )}
          </div>
        </div>
      </main>
      <OAuthSetupDialog
        open={oauthOpen}
        auth={auth}
        reason={oauthReason}
        onClose={() => setOauthOpen(false)}
        onAuthUpdated={setAuth}
        onCancelSignIn={accounts.cancelSignIn}
      />
      <SignInDialog
        open={authBusy && accounts.waiting?.place === "dialog"}
        reason={accounts.waiting?.reason ?? null}
        onCancel={accounts.cancelSignIn}
      />
      <UpdateDialog updater={updater} />
      {removal.pending && (
        <RemoveAccountDialog
          email={removal.pending.email}
          count={removal.pending.count}
          busy={authBusy}
          onClose={removal.keep}
          onConfirm={removal.confirm}
        />
      )}
      {dragging && (
        <DropOverlay
          target={activeTab === "drive" ? currentDriveFolder.pathLabel : "Drive của tôi"}
          authenticated={auth.authenticated}
        />
      )}
      {!hasWindowFacilities() && <ServerPickerHost />}
      <ToastViewport />
      <PageTooltip />
    </div>
  );
}
