export { LocalPane, type LocalPaneProps } from "./LocalPane";
export { copyText } from "./copyText";
export { localPathCrumbs, type CompressionLevel, type ZipRequest } from "./localModel";
