// A folder whose listing failed says so where its rows would be, with the
// way to try again: a failure never reads as an empty folder.
import { RotateCw } from "lucide-react";
import { ErrorMessage } from "../components/ErrorMessage";
import "./listingFailure.css";

export function ListingFailure({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <div className="listing-failure" role="alert">
      <strong className="listing-failure-title">Không tải được danh sách của thư mục này.</strong>
      <ErrorMessage error={error} />
      <button type="button" className="btn btn-sm" onClick={onRetry}>
        <RotateCw size={14} aria-hidden="true" />
        Thử lại
      </button>
    </div>
  );
}
