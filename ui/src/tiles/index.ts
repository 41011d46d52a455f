export * from "./fileTypes";
export { TONE_GLYPHS, toneGlyph, toneGlyphInfo, type ToneGlyphInfo } from "./ToneGlyph";
export {
  DriveTilePreview,
  LocalTilePreview,
  TILE_ROOT_MARGIN,
  type TileStatus,
} from "./TilePreview";
