// A file's name with its extension set apart, for both file panes.
import { splitExtension } from "../lib/format";
import "./fileName.css";

export function FileName({ name }: { name: string }) {
  const { stem, ext } = splitExtension(name);
  return (
    <>
      <span className="filename-stem">{stem}</span>
      {ext && <span className="filename-ext">{ext}</span>}
    </>
  );
}

/** The name as a label of its own, its full text in the title. */
export function FileNameLabel({
  name,
  className = "filename",
}: {
  name: string;
  className?: string;
}) {
  return (
    <span className={className} title={name}>
      <FileName name={name} />
    </span>
  );
}
