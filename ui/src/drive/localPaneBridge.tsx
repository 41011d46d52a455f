// Stand-in for the local pane until it lands: the left side of the split view
// stays an empty, labelled region.
export interface LocalPaneProps {
  targetDriveFolderName: string;
  busy: boolean;
  isActive?: boolean;
  canSyncToDrive?: boolean;
  onCurrentPathChange: (path: string) => void;
  onUploadPaths: (paths: string[]) => Promise<void>;
  onSyncFolder?: (path: string) => Promise<void>;
  onCompressAndUpload: (job: {
    paths: string[];
    archiveName: string;
    compressionLevel: string;
    keepLocalCopy: boolean;
    localDir?: string;
  }) => Promise<void>;
}

export function LocalPane(_props: LocalPaneProps) {
  return <section className="pane-panel local-pane-missing" aria-label="Trình duyệt máy tính" />;
}
