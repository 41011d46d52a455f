import { explainError } from "../lib/explainError";
import "./errorMessage.css";

/** A failure as a person reads it: one sentence, the technical text behind "Chi tiết". */
export function ErrorMessage({ error, className }: { error: unknown; className?: string }) {
  const { summary, detail } = explainError(error);
  return (
    <span className={className ? `error-message ${className}` : "error-message"}>
      <span className="error-summary">{summary}</span>
      {detail !== null && (
        <details className="error-detail">
          <summary>Chi tiết</summary>
          <code>{detail}</code>
        </details>
      )}
    </span>
  );
}
