// What removing a Google account does to the queue: its tasks run only with
// its own tokens, so the ones not finished are cancelled with it (the person
// is asked first).
import type { TransferTask } from "../api/types";

const FINISHED = new Set(["completed", "cancelled", "skipped"]);

/** Whether two e-mails name one account (as the back end matches them). */
export function sameAccount(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** The tasks of `email` that are not finished (failed ones can still be tried again). */
export function unfinishedTasksOf(tasks: readonly TransferTask[], email: string): number {
  return tasks.filter((t) => sameAccount(t.account, email) && !FINISHED.has(t.status)).length;
}

export function removeAccountQuestion(email: string): string {
  return `Gỡ tài khoản ${email}?`;
}

export function removeAccountDetail(count: number): string {
  return `Tài khoản này còn ${count} tác vụ chưa xong trong hàng đợi. Các tác vụ chỉ chạy được với tài khoản đã thêm chúng, nên khi gỡ tài khoản chúng sẽ bị hủy (tệp tải dở được xóa).`;
}
