// Pure rules of the settings screen's controls.
import { explainError } from "../lib/explainError";

/** The speed field: max(0, typed number); a text that is not a number, or empty, is 0. */
export function parseSpeedLimit(text: string): number {
  if (text.trim() === "") return 0;
  const n = Number(text);
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

export interface SliderSpec {
  field: "downloadStreams" | "uploadChunkMb" | "maxConcurrentUploads" | "maxConcurrentDownloads";
  label: string;
  unit: string;
  min: number;
  max: number;
  step: number;
  description: string | null;
}

export const ENGINE_SLIDERS: readonly SliderSpec[] = [
  {
    field: "downloadStreams",
    label: "Số luồng tải mỗi tệp",
    unit: " luồng",
    min: 1,
    max: 16,
    step: 1,
    description: "Mặc định 8 luồng. Tăng lên 12–16 với mạng cáp quang băng thông lớn.",
  },
  {
    field: "uploadChunkMb",
    label: "Kích thước khối tải lên ban đầu",
    unit: " MB",
    min: 4,
    max: 256,
    step: 4,
    description:
      "Đọc thẳng từ ổ đĩa (chỉ tốn khoảng 256 KB bộ nhớ cho mỗi tệp đang gửi). Khối lớn tới 256 MB giúp một tệp lớn giữ tốc độ tối đa liên tục.",
  },
  {
    field: "maxConcurrentUploads",
    label: "Số tệp tải lên cùng lúc",
    unit: " tệp",
    min: 1,
    max: 16,
    step: 1,
    description:
      "Mỗi tệp đang tải lên có kết nối TCP/QUIC riêng. Tệp từ 5 MB trở xuống được gửi trong một yêu cầu duy nhất.",
  },
  {
    field: "maxConcurrentDownloads",
    label: "Số tệp tải về cùng lúc",
    unit: " tệp",
    min: 1,
    max: 12,
    step: 1,
    description: null,
  },
];

export interface SwitchSpec {
  field:
    | "enableHttp3"
    | "adaptiveChunking"
    | "skipDuplicatesMd5"
    | "verifyDownloadMd5"
    | "minimizeToTray"
    | "notifyOnComplete"
    | "keepAwake"
    | "askDownloadFolder"
    | "resumeOnStart";
  title: string;
  description: string;
  /** An absent value reads as on, unless this is false. */
  defaultOn?: boolean;
}

export const PROTOCOL_SWITCHES: readonly SwitchSpec[] = [
  {
    field: "enableHttp3",
    title: "Ưu tiên HTTP/3 (QUIC)",
    description:
      "Mặc định tắt để ưu tiên HTTP/2 ổn định và đạt băng thông tải lên tối đa. Chỉ bật nếu mạng hỗ trợ UDP/QUIC tốt.",
  },
  {
    field: "adaptiveChunking",
    title: "Tự điều chỉnh kích thước khối",
    description:
      "Tự tăng khối lên tới 256 MB khi mạng nhanh, giảm xuống 4 MB khi mạng yếu để tránh quá thời gian chờ.",
  },
  {
    field: "skipDuplicatesMd5",
    title: "Bỏ qua tệp trùng lặp (MD5)",
    description: "Chỉ kiểm tra MD5 khi trùng tên và kích thước; tệp mới được tải lên ngay lập tức.",
  },
  {
    field: "verifyDownloadMd5",
    title: "Xác minh toàn vẹn MD5 sau khi tải xong",
    description:
      "Đảm bảo tệp tải về khớp 100% với Drive. Có thể tắt khi tải tệp cực lớn trên ổ cứng cơ hoặc ổ ngoài để hoàn tất tức thì.",
  },
];

export const ASK_DOWNLOAD_FOLDER_SWITCH: SwitchSpec = {
  field: "askDownloadFolder",
  title: "Hỏi thư mục mỗi lần tải về",
  description:
    "Tắt: tệp tải về vào thư mục ở trên. Bật: mỗi lần tải về mở hộp chọn thư mục, bắt đầu ở thư mục đó.",
  defaultOn: false,
};

export const SYSTEM_SWITCHES: readonly SwitchSpec[] = [
  {
    field: "minimizeToTray",
    title: "Thu gọn xuống khay hệ thống khi đóng cửa sổ",
    description:
      "Bấm nút đóng chỉ ẩn cửa sổ xuống khay hệ thống để tiếp tục chạy ngầm (bấm “Thoát hẳn Tessavon” trên khay để tắt hẳn).",
  },
  {
    field: "notifyOnComplete",
    title: "Thông báo khi hoàn tất hàng đợi",
    description: "Gửi thông báo hệ điều hành khi toàn bộ tác vụ truyền tải đang chạy hoàn tất.",
  },
  {
    field: "keepAwake",
    title: "Tự động chống ngủ máy khi đang truyền tải",
    description: "Giữ máy không tự ngủ trong khi hàng đợi tải lên / tải về đang hoạt động.",
  },
  {
    field: "resumeOnStart",
    title: "Tiếp tục các tác vụ dở dang khi khởi động",
    description:
      "Tắt: các tác vụ đang chạy khi ứng dụng dừng được giữ lại cho tới khi bạn tiếp tục. Bật: chúng tự chạy tiếp khi mở lại. Tác vụ bạn đã tạm dừng vẫn giữ nguyên.",
    defaultOn: false,
  },
];

export function updateStatusText(
  status: string,
  version: string | null,
  progressPct: number,
  error: string | null,
  origin: string | null,
): string {
  switch (status) {
    case "checking":
      return "Đang kiểm tra phiên bản mới...";
    case "up-to-date":
      return "Bạn đang sử dụng phiên bản mới nhất.";
    case "available":
      return `Đã có phiên bản mới v${version ?? ""}.`;
    case "downloading":
      return `Đang tải bản cập nhật... ${progressPct}%`;
    case "installing":
      return "Đang cài đặt bản cập nhật và khởi động lại...";
    case "error":
      return `Không thể kiểm tra cập nhật: ${explainError(error).summary}`;
    case "unavailable":
      return "Bản dựng này không có khoá xác minh bản cập nhật nên không tự cập nhật; hãy cài phiên bản mới bằng gói cài đặt.";
    default:
      return origin ? `Tự động kiểm tra cập nhật từ ${origin}.` : "Tự động kiểm tra cập nhật.";
  }
}
