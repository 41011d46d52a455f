// An icon of a long list's rows, drawn as one element: a CSS mask over the
// text colour. A list builds its rows' icons anew as they scroll into view,
// and the same icon as inline SVG is up to six elements with a dozen
// attributes each. Icons without a mask here are drawn as SVG.
import {
  CloudUpload,
  Download,
  File,
  Folder,
  type LucideIcon,
  RotateCcw,
  Share2,
  Trash2,
} from "lucide-react";
import "./listGlyphs.css";

const MASKS = new Map<LucideIcon, string>([
  [File, "list-glyph list-glyph-file"],
  [Folder, "list-glyph list-glyph-folder"],
  [Share2, "list-glyph list-glyph-share"],
  [Download, "list-glyph list-glyph-download"],
  [Trash2, "list-glyph list-glyph-trash"],
  [RotateCcw, "list-glyph list-glyph-restore"],
  [CloudUpload, "list-glyph list-glyph-upload"],
]);

export function ListGlyph(props: { icon: LucideIcon; size: number; className?: string }) {
  const { icon: Icon, size, className } = props;
  const mask = MASKS.get(Icon);
  if (!mask) return <Icon size={size} aria-hidden="true" className={className} />;
  return (
    <span
      aria-hidden="true"
      className={className ? `${mask} ${className}` : mask}
      style={{ width: size, height: size }}
    />
  );
}
