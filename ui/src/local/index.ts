export { LocalPane, type LocalPaneProps } from "./LocalPane";
export { localPathCrumbs, syncNotices, type CompressionLevel, type ZipRequest } from "./localModel";
