// The one place where a failure becomes words for a person.
//
// Every error the program sends (a command's error, a task's stored
// errorMessage, the updater's failures) is its technical text: the kind's
// Vietnamese prefix from the back end ("Lỗi mạng HTTP: …", "Lỗi Google Drive
// API (403): …", "Lỗi đọc/ghi tệp: …") followed by what the library said,
// often in English and with addresses. Screens show `summary`, one
// Vietnamese sentence that says what happened and what to do, and keep the
// technical text behind "Chi tiết". Tasks stored by earlier versions carry
// the same texts, so the mapping reads the text rather than a separate code.

export interface ExplainedError {
  /** One Vietnamese sentence: what happened and what to do. Never an address. */
  summary: string;
  /** The technical text, for "Chi tiết"; null when the summary is the whole text. */
  detail: string | null;
}

interface Rule {
  needles: readonly string[];
  summary: string;
}

// Checked in order against the lower-cased text; the first match wins. The
// causes come before the kinds: a 403 that names a full Drive is about the
// quota, not about permissions.
const RULES: readonly Rule[] = [
  {
    needles: ["storagequotaexceeded", "storage quota", "quotaexceeded: the user's drive storage"],
    summary: "Drive đã hết dung lượng; hãy giải phóng chỗ trống trên Drive rồi thử lại.",
  },
  {
    needles: ["downloadquotaexceeded"],
    summary:
      "Tệp này đã bị tải quá nhiều lần nên Drive tạm chặn tải về; hãy thử lại sau khoảng một ngày.",
  },
  {
    needles: ["ratelimitexceeded", "userratelimitexceeded", "rate limit", "(429)"],
    summary:
      "Google Drive đang giới hạn số yêu cầu và các lần thử lại chưa qua; hãy đợi vài phút rồi thử lại.",
  },
  {
    needles: ["bạn chưa đăng nhập"],
    summary: "Bạn chưa đăng nhập Google Drive; hãy đăng nhập để tiếp tục.",
  },
  {
    needles: ["(401)", "invalid credentials", "invalid_grant", "lỗi xác thực google oauth"],
    summary: "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi; hãy đăng nhập lại.",
  },
  {
    needles: [
      "sufficient permissions",
      "insufficientfilepermissions",
      "insufficientpermissions",
      "cannotdelete",
      "cannotmodify",
      "forbidden",
      "(403)",
    ],
    summary:
      "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.",
  },
  {
    needles: ["file not found", "(404)"],
    summary:
      "Không tìm thấy tệp trên Drive (có thể đã bị xóa, chuyển đi hoặc bị thu hồi quyền); hãy làm mới danh sách.",
  },
  {
    needles: ["tệp nguồn đã thay đổi"],
    summary: "Tệp trên máy đã thay đổi trong lúc tải lên; hãy thử lại khi tệp không còn bị sửa.",
  },
  {
    needles: ["lỗi kiểm tra tệp"],
    summary:
      "Tệp không khớp với bản trên Drive khi kiểm tra (dữ liệu hỏng hoặc tệp vừa đổi) nên không được giữ; hãy thử lại.",
  },
  {
    // Tasks stored by earlier versions.
    needles: ["md5"],
    summary: "Dữ liệu nhận được không khớp với tệp trên Drive (tệp có thể vừa đổi); hãy thử lại.",
  },
  {
    needles: ["update server answered", "update manifest"],
    summary: "Máy chủ cập nhật chưa trả lời được; hãy thử lại sau.",
  },
  {
    needles: ["signature", "chữ ký"],
    summary: "Bản cập nhật tải về không khớp chữ ký nên đã bị bỏ; hãy thử lại sau.",
  },
  {
    needles: ["permission denied", "(os error 13)", "(os error 1)", "read-only file system"],
    summary:
      "Không có quyền đọc hoặc ghi thư mục này trên máy; hãy chọn thư mục khác hoặc cấp quyền cho nó.",
  },
  {
    needles: ["no space left", "(os error 28)", "disk quota"],
    summary: "Ổ đĩa trên máy đã đầy; hãy giải phóng chỗ trống rồi thử lại.",
  },
  {
    needles: ["no such file", "(os error 2)"],
    summary:
      "Không tìm thấy tệp hoặc thư mục trên máy (có thể đã bị xóa hoặc đổi tên); hãy kiểm tra lại.",
  },
  {
    needles: [
      "could not resolve",
      "couldn't resolve",
      "could not connect",
      "couldn't connect",
      "connection refused",
      "network is unreachable",
      "timed out",
      "timeout",
      "could not be reached",
      "ssl",
      "tls",
    ],
    summary: "Không kết nối được tới máy chủ; hãy kiểm tra kết nối Internet rồi thử lại.",
  },
  {
    needles: ["lỗi mạng http"],
    summary:
      "Kết nối với máy chủ bị ngắt giữa chừng hoặc máy chủ trả lời sai; hãy thử lại sau ít phút.",
  },
  {
    needles: ["lỗi google drive api (5", "(500)", "(502)", "(503)", "(504)"],
    summary: "Google Drive đang gặp sự cố; hãy thử lại sau ít phút.",
  },
  {
    needles: ["lỗi google drive api"],
    summary: "Google Drive từ chối yêu cầu này; hãy kiểm tra lại tệp rồi thử lại.",
  },
  {
    needles: ["lỗi cơ sở dữ liệu"],
    summary:
      "Không lưu được dữ liệu của ứng dụng trên máy; hãy kiểm tra ổ đĩa rồi khởi động lại Tessavon.",
  },
  {
    needles: ["lỗi json"],
    summary: "Nhận được câu trả lời không đọc được; hãy thử lại sau ít phút.",
  },
  {
    needles: ["no file manager is installed"],
    summary:
      "Trên máy không có ứng dụng nào mở được thư mục (chưa cài trình quản lý tệp); hãy cài một trình quản lý tệp như Nautilus, Thunar hoặc PCManFM, hoặc sao chép đường dẫn của tệp để mở ở chỗ khác.",
  },
  {
    needles: ["lỗi đọc/ghi tệp"],
    summary:
      "Không đọc hoặc ghi được tệp trên máy; hãy kiểm tra ổ đĩa và quyền của thư mục rồi thử lại.",
  },
];

const GENERIC = "Đã có lỗi không mong muốn; hãy thử lại, và nếu lỗi lặp lại hãy xem phần Chi tiết.";

// The back end's own messages after this prefix are written for people.
const INPUT_PREFIX = "dữ liệu đầu vào không hợp lệ:";
// A batch names the failed item by its Drive id before its error.
const ITEM_ID = /^[A-Za-z0-9_-]{10,}:\s*/;

// Letters only Vietnamese text has (diacritics), to tell our own sentences
// from a library's English.
const VIETNAMESE = /[àáạảãâầấậẩẫăằắặẳẵèéẹẻẽêềếệểễìíịỉĩòóọỏõôồốộổỗơờớợởỡùúụủũưừứựửữỳýỵỷỹđ]/i;
const ADDRESS = /\b(?:https?|wss?|ftp|file):\/\/\S+/gi;

export function hasAddress(text: string): boolean {
  ADDRESS.lastIndex = 0;
  return ADDRESS.test(text);
}

/** The part of one of our own messages a person reads: up to where the technical tail starts. */
function ownSentence(text: string): string | null {
  if (!VIETNAMESE.test(text)) return null;
  const parts = text.split(/(?::\s| — )/);
  let head = parts[0];
  // Keep following parts while they are still Vietnamese words rather than a path or a cause.
  for (let i = 1; i < parts.length; i += 1) {
    const part = parts[i];
    if (!VIETNAMESE.test(part) || part.includes("/") || hasAddress(part)) break;
    head += `: ${part}`;
  }
  head = head.replace(ADDRESS, "").trim();
  if (head.length === 0) return null;
  return /[.!?…]$/.test(head) ? head : `${head}.`;
}

// The back end's kind prefixes: where a technical text starts inside a
// message the page composed ("Không thể tạo link chia sẻ cho 1 mục: n1: Lỗi …").
const KIND_PREFIXES = [
  "lỗi mạng http",
  "lỗi google drive api",
  "lỗi đọc/ghi tệp",
  "lỗi cơ sở dữ liệu",
  "lỗi xác thực google oauth",
  "lỗi json",
  "lỗi kiểm tra tệp",
];

/** The page's own words before the technical text, if the message starts with some. */
function leadIn(text: string): string | null {
  const lower = text.toLowerCase();
  const starts = KIND_PREFIXES.map((p) => lower.indexOf(p)).filter((i) => i > 0);
  if (starts.length === 0) return null;
  const lead = text
    .slice(0, Math.min(...starts))
    .split(/:\s/)
    .filter((part) => VIETNAMESE.test(part))
    .join(": ")
    .trim();
  return lead.length > 0 ? lead : null;
}

export function explainError(raw: unknown): ExplainedError {
  const text = String(raw ?? "").trim();
  if (text.length === 0) return { summary: GENERIC, detail: null };
  const lower = text.toLowerCase();
  for (const rule of RULES) {
    if (rule.needles.some((n) => lower.includes(n))) {
      const lead = leadIn(text);
      return { summary: lead ? `${lead}: ${rule.summary}` : rule.summary, detail: text };
    }
  }
  let body = text.replace(ITEM_ID, "");
  if (body.toLowerCase().startsWith(INPUT_PREFIX)) body = body.slice(INPUT_PREFIX.length).trim();
  const own = ownSentence(body);
  if (own !== null) return { summary: own, detail: own.startsWith(text) ? null : text };
  return { summary: GENERIC, detail: text };
}
