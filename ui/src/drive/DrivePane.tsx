// The Drive side of the browser: the header with the spaces and the actions,
// the type chips, the breadcrumbs and search, the filter bar, the banners and
// the rows (a list or a grid).
import { nextSort } from "../lib/sortOrder";
import { DriveErrorBanner, ShareBanner } from "./DriveBanners";
import { DriveFilterBar, TypeChips } from "./DriveFilterBar";
import { DriveHeader, DriveNavBar } from "./DriveHeader";
import { DriveGrid, type DriveItemsProps, DriveList, type MenuPoint } from "./DriveItems";
import type { DriveFile } from "../api/types";
import { listStatusText } from "./driveModel";
import type { DriveBrowserState } from "./useDriveBrowser";

export function DrivePane({
  browser,
  historyCount,
  onOpenHistory,
}: {
  browser: DriveBrowserState;
  historyCount: number;
  onOpenHistory: () => void;
}) {
  const { mode, listing, filters, selection, layout, ctx, drive } = browser;
  const { ops } = drive;
  const openMenu = (e: MenuPoint, item: DriveFile) => {
    if (ctx.inSharedDrives) return;
    e.preventDefault();
    browser.setMenu({ x: e.clientX, y: e.clientY, item });
  };
  const items: DriveItemsProps = {
    files: listing.files,
    showLocation: listing.searchShown !== null,
    visible: filters.visible,
    loading: listing.loading,
    loadingText: browser.loadingText,
    failed: listing.failed,
    onRetry: listing.navigation.reload,
    anyFilter: filters.anyFilter,
    selected: listing.selected,
    allSelected: selection.allSelected,
    sort: filters.sort,
    ctx,
    ops,
    onToggle: selection.toggle,
    onSelection: selection.select,
    onToggleAll: selection.toggleAll,
    onSort: (key) => filters.setSort((s) => nextSort(s, key)),
    onMenu: openMenu,
  };

  return (
    <section
      className="pane-panel drive-pane"
      aria-label={mode === "shared" ? "Quản lý Google Drive" : "Trình duyệt Google Drive"}
    >
      <DriveHeader
        mode={mode}
        activeSpace={listing.path[0].id}
        ctx={ctx}
        ops={ops}
        historyCount={historyCount}
        splitView={layout.splitView}
        onOpenSpace={listing.navigation.openSpace}
        onOpenHistory={onOpenHistory}
        onToggleSplit={layout.toggleSplit}
      />
      {mode === "drive" && <TypeChips filters={filters} />}
      <DriveNavBar
        path={listing.path}
        searchText={listing.searchText}
        ctx={ctx}
        ops={ops}
        onCrumb={listing.navigation.openCrumb}
        onSearchText={listing.navigation.searchText}
        onSearch={listing.navigation.search}
      />
      <DriveFilterBar
        mode={mode}
        filters={filters}
        inputRef={browser.filterInputRef}
        viewMode={layout.viewMode}
        onViewMode={layout.setViewMode}
        allSelected={selection.allSelected}
        onToggleAll={selection.toggleAll}
        loading={listing.loading}
        failed={listing.failed !== null}
        loadedSoFar={browser.loadedSoFar}
      />
      <div className="sr-only" role="status" aria-live="polite">
        {listStatusText(filters.visible.length, filters.sort)}
      </div>
      {browser.error !== null && (
        <DriveErrorBanner error={browser.error} onClose={browser.closeError} />
      )}
      {drive.shareResult && (
        <ShareBanner
          result={drive.shareResult}
          onCopy={() => void drive.copyShareResult()}
          onClose={() => drive.setShareResult(null)}
        />
      )}
      {layout.viewMode === "list" ? <DriveList {...items} /> : <DriveGrid {...items} />}
    </section>
  );
}
