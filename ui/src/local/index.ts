export { LocalPane, type LocalPaneProps } from "./LocalPane";
export { localPathCrumbs, type CompressionLevel, type ZipRequest } from "./localModel";
