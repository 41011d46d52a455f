export * from "./fileTypes";
export { TONE_GLYPHS, toneGlyph, toneGlyphSpec, type GlyphSpec } from "./ToneGlyph";
export { DriveTilePreview, LocalTilePreview, TILE_ROOT_MARGIN, type TileStatus } from "./TilePreview";
