// The JSON texts of the records the page receives, byte for byte: key order,
// null against an absent key, number forms and escapes. The page and its
// tests read exactly these texts, so a change of how a record is written
// must leave every one of them as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "auth/auth_status.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/share_links.hpp"
#include "engine/stats.hpp"
#include "files/delete_commands.hpp"
#include "files/share_link_commands.hpp"
#include "local/folder_sync.hpp"
#include "local/local_entries.hpp"
#include "local/zip_progress.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {
namespace {

// These edge values are reused below. The largest 64-bit count must print with all twenty digits,
// and NaN and infinity, which JSON cannot hold, must come out as null.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One case: a label reported on mismatch, the record to write, and the exact text its writer must
// produce.
template <typename T>
struct Golden {
  const char* what;
  T value;
  std::string text;
};

// Each case is checked on its own with EXPECT_EQ, so one mismatch does not hide the rest; the
// label names the case that failed.
template <typename T>
void expect_texts(const std::vector<Golden<T>>& cases,
                  const std::function<std::string(const T&)>& write) {
  for (const auto& c : cases) EXPECT_EQ(write(c.value), c.text) << c.what;
}

// A download with every field filled, chosen to push bounds. Both counts sit at the 64-bit
// maximum, the speed is small enough to need exponent form, and there are 255 streams. The names
// hold quotes, which must be escaped, and non-ASCII letters, which must pass through unescaped.
TransferTask finished_download() {
  TransferTask t;
  t.id = "d1";
  t.direction = TransferDirection::Download;
  t.status = TransferStatus::Completed;
  t.fileName = "Báo cáo \"Q3\".pdf";
  t.localPath = "/home/u/Tải xuống/Báo cáo.pdf";
  t.driveFileId = "1AbC";
  t.driveParentId = "root";
  t.mimeType = "application/pdf";
  t.md5Checksum = "0cc175b9c0f1b6a831c399e269772661";
  t.totalBytes = kMaxU64;
  t.transferredBytes = kMaxU64;
  t.speedBps = 1.5e-7;
  t.etaSeconds = 0;
  t.protocol = "H2";
  t.activeStreams = 255;
  t.createdAt = 1700000000000;
  t.updatedAt = 1700000000001;
  // Segment fields are index, start, end, downloaded and completed, the same order their keys are
  // written in. The first segment covers 0..9, holds 10 bytes and is marked done.
  t.segments = {{0, 0, 9, 10, true}, {1, 10, 19, 0, false}};
  return t;
}

// An upload left failed and waiting on the upload cap, built to hit the escape and number rules.
// It has backslashes in its names, a tab and a control byte in its error, a NaN speed, an ETA at
// the maximum, and a negative creation time and retry time.
TransferTask parked_upload() {
  TransferTask t;
  t.id = "u1";
  t.status = TransferStatus::Failed;
  t.fileName = "a\\b";
  t.localPath = "/x/a\\b";
  t.driveParentId = "p";
  t.totalBytes = 10;
  t.transferredBytes = 4;
  t.speedBps = kNaN;
  t.etaSeconds = kMaxU64;
  t.protocol = "H3/QUIC";
  t.chunkSizeBytes = 33554432;
  t.resumableUri = "https://up/x?upload_id=a&b=c";
  t.errorMessage = "Lỗi\tmạng\x01";
  t.createdAt = -5;
  t.updatedAt = 0;
  // The wait reason is stored as the text of kWaitUploadCap, which appears in the output as
  // uploadCap.
  t.waitReason = std::string(kWaitUploadCap);
  t.retryAtMs = -1;
  return t;
}

TEST(OutputRecordsTest, TransferTask) {
  expect_texts<TransferTask>(
      {
          {"nothing set", TransferTask{},
           R"({"id":"","direction":"upload","status":"queued","fileName":"","localPath":"",)"
           R"("driveFileId":null,"driveParentId":null,"mimeType":null,"md5Checksum":null,)"
           R"("totalBytes":0,"transferredBytes":0,"speedBps":0.0,"etaSeconds":null,)"
           R"("protocol":"","activeStreams":1,"chunkSizeBytes":0,"resumableUri":null,)"
           R"("errorMessage":null,"createdAt":0,"updatedAt":0,"segments":[],)"
           R"("waitReason":null,"retryAtMs":null,"note":null,"account":""})"},
          {"a finished download with segments", finished_download(),
           R"({"id":"d1","direction":"download","status":"completed",)"
           R"("fileName":"Báo cáo \"Q3\".pdf","localPath":"/home/u/Tải xuống/Báo cáo.pdf",)"
           R"("driveFileId":"1AbC","driveParentId":"root","mimeType":"application/pdf",)"
           R"("md5Checksum":"0cc175b9c0f1b6a831c399e269772661",)"
           R"("totalBytes":18446744073709551615,"transferredBytes":18446744073709551615,)"
           R"("speedBps":1.5e-7,"etaSeconds":0,"protocol":"H2","activeStreams":255,)"
           R"("chunkSizeBytes":0,"resumableUri":null,"errorMessage":null,)"
           R"("createdAt":1700000000000,"updatedAt":1700000000001,"segments":[)"
           R"({"index":0,"start":0,"end":9,"downloaded":10,"completed":true},)"
           R"({"index":1,"start":10,"end":19,"downloaded":0,"completed":false}],)"
           R"("waitReason":null,"retryAtMs":null,"note":null,"account":""})"},
          {"a failed upload waiting for Google", parked_upload(),
           R"({"id":"u1","direction":"upload","status":"failed","fileName":"a\\b",)"
           R"("localPath":"/x/a\\b","driveFileId":null,"driveParentId":"p","mimeType":null,)"
           R"("md5Checksum":null,"totalBytes":10,"transferredBytes":4,"speedBps":null,)"
           R"("etaSeconds":18446744073709551615,"protocol":"H3/QUIC","activeStreams":1,)"
           R"("chunkSizeBytes":33554432,"resumableUri":"https://up/x?upload_id=a&b=c",)"
           R"("errorMessage":"Lỗi\tmạng\u0001","createdAt":-5,"updatedAt":0,"segments":[],)"
           R"("waitReason":"uploadCap","retryAtMs":-1,"note":null,"account":""})"},
      },
      transfer_task_json);

  using Tasks = std::vector<TransferTask>;
  // A list is its records joined in the order given, not sorted: b stays before a. An empty list
  // is written [].
  expect_texts<Tasks>(
      {
          {"no tasks", {}, "[]"},
          {"two tasks in list order",
           {TransferTask{.id = "b"}, TransferTask{.id = "a"}},
           R"([{"id":"b","direction":"upload","status":"queued","fileName":"","localPath":"",)"
           R"("driveFileId":null,"driveParentId":null,"mimeType":null,"md5Checksum":null,)"
           R"("totalBytes":0,"transferredBytes":0,"speedBps":0.0,"etaSeconds":null,)"
           R"("protocol":"","activeStreams":1,"chunkSizeBytes":0,"resumableUri":null,)"
           R"("errorMessage":null,"createdAt":0,"updatedAt":0,"segments":[],)"
           R"("waitReason":null,"retryAtMs":null,"note":null,"account":""},)"
           R"({"id":"a","direction":"upload","status":"queued","fileName":"","localPath":"",)"
           R"("driveFileId":null,"driveParentId":null,"mimeType":null,"md5Checksum":null,)"
           R"("totalBytes":0,"transferredBytes":0,"speedBps":0.0,"etaSeconds":null,)"
           R"("protocol":"","activeStreams":1,"chunkSizeBytes":0,"resumableUri":null,)"
           R"("errorMessage":null,"createdAt":0,"updatedAt":0,"segments":[],)"
           R"("waitReason":null,"retryAtMs":null,"note":null,"account":""}])"},
      },
      transfer_tasks_json);
}

// The positional initializers follow the key order up to timestampMs. pausedCount is never given,
// so it is 0 in every case. Floats come out as 1048576.5, 1e20 and 0.000123, zero as 0.0, and
// infinity as null.
TEST(OutputRecordsTest, TransferStats) {
  expect_texts<TransferStats>(
      {
          {"idle", TransferStats{},
           R"({"totalUploadBps":0.0,"totalDownloadBps":0.0,"activeUploads":0,)"
           R"("activeDownloads":0,"queuedCount":0,"http3Enabled":false,"timestampMs":0,)"
           R"("pausedCount":0})"},
          {"busy, a speed not finite", TransferStats{1048576.5, kInf, 3, kMaxU64, 7, true, -1},
           R"({"totalUploadBps":1048576.5,"totalDownloadBps":null,"activeUploads":3,)"
           R"("activeDownloads":18446744073709551615,"queuedCount":7,"http3Enabled":true,)"
           R"("timestampMs":-1,"pausedCount":0})"},
          {"exponent and small fraction", TransferStats{1e20, 0.000123, 0, 0, 0, false, 1},
           R"({"totalUploadBps":1e20,"totalDownloadBps":0.000123,"activeUploads":0,)"
           R"("activeDownloads":0,"queuedCount":0,"http3Enabled":false,"timestampMs":1,)"
           R"("pausedCount":0})"},
      },
      transfer_stats_json);
}

TEST(OutputRecordsTest, AuthStatus) {
  AuthStatus signed_in;
  signed_in.configured = true;
  signed_in.authenticated = true;
  signed_in.hasBuiltinOauth = true;
  signed_in.clientIdPreview = "1234567890...abcdefgh";
  signed_in.userEmail = "a@b.c";
  signed_in.userName = "Nguyễn \"Văn\" A\\";
  signed_in.userPhoto = "https://p/a";
  signed_in.storageUsed = kMaxU64;
  // A storage limit set to 0 is written 0, while an unset one, as in the other two cases, is null.
  signed_in.storageLimit = 0;
  // Account fields are email, name and photo URL. An account with neither name nor photo is
  // written with both as null, not with the keys left out.
  signed_in.accounts = {{"a@b.c", "A", "https://p/a"}, {"x@y.z", std::nullopt, std::nullopt}};
  // A dead grant: the account is configured and needs sign-in but is not authenticated. It still
  // names its email and its account list.
  AuthStatus dead_grant;
  dead_grant.configured = true;
  dead_grant.needsSignIn = true;
  dead_grant.userEmail = "x@y.z";
  dead_grant.accounts = {{"x@y.z", std::nullopt, std::nullopt}};
  // usingCustomOauth is never set and is false in all three texts. clientIdPreview, the user
  // fields and storage stay null until they are given a value.
  expect_texts<AuthStatus>(
      {
          {"nothing configured", AuthStatus{},
           R"({"configured":false,"authenticated":false,"hasBuiltinOauth":false,)"
           R"("usingCustomOauth":false,"clientIdPreview":null,"userEmail":null,)"
           R"("userName":null,"userPhoto":null,"storageUsed":null,"storageLimit":null,)"
           R"("needsSignIn":false,"accounts":[]})"},
          {"signed in with two accounts", signed_in,
           R"({"configured":true,"authenticated":true,"hasBuiltinOauth":true,)"
           R"("usingCustomOauth":false,"clientIdPreview":"1234567890...abcdefgh",)"
           R"("userEmail":"a@b.c","userName":"Nguyễn \"Văn\" A\\","userPhoto":"https://p/a",)"
           R"("storageUsed":18446744073709551615,"storageLimit":0,"needsSignIn":false,)"
           R"("accounts":[{"email":"a@b.c","name":"A","photoUrl":"https://p/a"},)"
           R"({"email":"x@y.z","name":null,"photoUrl":null}]})"},
          {"a dead grant", dead_grant,
           R"({"configured":true,"authenticated":false,"hasBuiltinOauth":false,)"
           R"("usingCustomOauth":false,"clientIdPreview":null,"userEmail":"x@y.z",)"
           R"("userName":null,"userPhoto":null,"storageUsed":null,"storageLimit":null,)"
           R"("needsSignIn":true,"accounts":[{"email":"x@y.z","name":null,"photoUrl":null}]})"},
      },
      auth_status_json);
}

TEST(OutputRecordsTest, ZipProgress) {
  // A failed zip with every field set: a non-ASCII archive name, a backslash in the current path,
  // and an error with quotes and a trailing newline that must come out as \n. The skipped files
  // keep their given order.
  ZipProgress failed;
  failed.jobId = "z1";
  failed.archiveName = "Ảnh 2024.zip";
  failed.status = "failed";
  failed.processedBytes = 5;
  failed.totalBytes = kMaxU64;
  failed.currentFile = "a/b\\c.txt";
  failed.filesDone = 1;
  failed.totalFiles = 2;
  failed.error = "Không đọc được \"x\"\n";
  failed.keepLocalCopy = true;
  failed.localDir = "/tmp/z";
  failed.skippedFiles = {"a/1.txt", "b/2.txt"};
  // With nothing set, status is an empty string rather than null, while currentFile, error and
  // localDir are null.
  expect_texts<ZipProgress>(
      {
          {"nothing set", ZipProgress{},
           R"({"jobId":"","archiveName":"","status":"","processedBytes":0,"totalBytes":0,)"
           R"("currentFile":null,"filesDone":0,"totalFiles":0,"error":null,)"
           R"("keepLocalCopy":false,"localDir":null,"skippedFiles":[]})"},
          {"failed with skipped files", failed,
           R"({"jobId":"z1","archiveName":"Ảnh 2024.zip","status":"failed",)"
           R"("processedBytes":5,"totalBytes":18446744073709551615,"currentFile":"a/b\\c.txt",)"
           R"("filesDone":1,"totalFiles":2,"error":"Không đọc được \"x\"\n",)"
           R"("keepLocalCopy":true,"localDir":"/tmp/z","skippedFiles":["a/1.txt","b/2.txt"]})"},
      },
      zip_progress_json);
}

TEST(OutputRecordsTest, LocalEntryAndListing) {
  // Entry fields are name, path, size, modifiedMs and isDir, in that order. A negative
  // modification time is written as is.
  const LocalFileEntry folder{"Tài liệu", "/home/u/Tài liệu", 0, -1000, true};
  // Names on disk need not be UTF-8; the bytes that are not come out as U+FFFD.
  const LocalFileEntry odd{"a\xff", "/a\xff", kMaxU64, std::nullopt, false};
  expect_texts<LocalFileEntry>(
      {
          {"nothing set", LocalFileEntry{},
           R"({"name":"","path":"","size":0,"modifiedMs":null,"isDir":false})"},
          {"a folder", folder,
           R"({"name":"Tài liệu","path":"/home/u/Tài liệu","size":0,"modifiedMs":-1000,)"
           R"("isDir":true})"},
          {"a name that is not UTF-8", odd,
           "{\"name\":\"a\xEF\xBF\xBD\",\"path\":\"/a\xEF\xBF\xBD\",\"size\":18446744073709551615,"
           "\"modifiedMs\":null,\"isDir\":false}"},
      },
      local_entry_json);

  // Listing fields are currentPath, parentPath, homePath, roots and entries. nextCursor and total
  // keep their defaults, so total stays 0 even with two entries: it is written as stored, not
  // counted from the list.
  expect_texts<LocalListing>(
      {
          {"the root", LocalListing{"/", std::nullopt, "/root", {folder}, {}},
           R"({"currentPath":"/","parentPath":null,"homePath":"/root","roots":[)"
           R"({"name":"Tài liệu","path":"/home/u/Tài liệu","size":0,"modifiedMs":-1000,)"
           R"("isDir":true}],"entries":[],"nextCursor":null,"total":0})"},
          {"a folder with entries",
           LocalListing{"/x", "/", "/root", {}, {folder, LocalFileEntry{}}},
           R"({"currentPath":"/x","parentPath":"/","homePath":"/root","roots":[],"entries":[)"
           R"({"name":"Tài liệu","path":"/home/u/Tài liệu","size":0,"modifiedMs":-1000,)"
           R"("isDir":true},{"name":"","path":"","size":0,"modifiedMs":null,"isDir":false}],)"
           R"("nextCursor":null,"total":0})"},
      },
      local_listing_json);
}

TEST(OutputRecordsTest, DriveFile) {
  DriveFile full;
  full.id = "f";
  full.name = "Ảnh \"1\"\t.png";
  full.mimeType = "image/png";
  // A file with every field set. Its name holds a quote pair and a tab, and its thumbnail link
  // holds & and =, which are left unescaped.
  full.size = kMaxU64;
  full.modifiedTime = "2024-01-02T03:04:05.000Z";
  full.md5Checksum = "abc";
  full.sha256Checksum = "e3b0";
  full.thumbnailLink = "https://t/x?a=1&b=2";
  full.parents = {"p1", "p2"};
  DriveFile folder;
  folder.id = "d";
  folder.name = "Thư mục";
  // The folder's mime type comes from kFolderMimeType, and the expected text spells that constant
  // out.
  folder.mimeType = std::string(kFolderMimeType);
  folder.isFolder = true;
  folder.parents = {"root"};
  expect_texts<DriveFile>(
      {
          // sha256Checksum is left out when absent; the other optionals are null.
          {"nothing set", DriveFile{},
           R"({"id":"","name":"","mimeType":"","size":0,"modifiedTime":null,)"
           R"("md5Checksum":null,"thumbnailLink":null,"isFolder":false,"parents":[]})"},
          {"every field", full,
           R"({"id":"f","name":"Ảnh \"1\"\t.png","mimeType":"image/png",)"
           R"("size":18446744073709551615,"modifiedTime":"2024-01-02T03:04:05.000Z",)"
           R"("md5Checksum":"abc","sha256Checksum":"e3b0","thumbnailLink":"https://t/x?a=1&b=2",)"
           R"("isFolder":false,"parents":["p1","p2"]})"},
          {"a folder", folder,
           R"({"id":"d","name":"Thư mục","mimeType":"application/vnd.google-apps.folder",)"
           R"("size":0,"modifiedTime":null,"md5Checksum":null,"thumbnailLink":null,)"
           R"("isFolder":true,"parents":["root"]})"},
      },
      drive_file_json);

  using Files = std::vector<DriveFile>;
  // Two files keep their given order; the folder is first only because it is listed first.
  expect_texts<Files>(
      {
          {"no files", {}, "[]"},
          {"two files in list order",
           {folder, DriveFile{}},
           R"([{"id":"d","name":"Thư mục","mimeType":"application/vnd.google-apps.folder",)"
           R"("size":0,"modifiedTime":null,"md5Checksum":null,"thumbnailLink":null,)"
           R"("isFolder":true,"parents":["root"]},)"
           R"({"id":"","name":"","mimeType":"","size":0,"modifiedTime":null,)"
           R"("md5Checksum":null,"thumbnailLink":null,"isFolder":false,"parents":[]}])"},
      },
      drive_files_json);
}

TEST(OutputRecordsTest, ItemBatchAnswers) {
  // Each batch answer writes its successes first, then failed as plain message strings. A link
  // whose fields are all empty is still written, not dropped.
  expect_texts<ShareLinksResult>(
      {
          {"nothing", ShareLinksResult{}, R"({"links":[],"failed":[]})"},
          {"links and failures",
           ShareLinksResult{
               {{"f1", "Tệp \"1\"", "https://drive.google.com/file/d/f1/view"}, {"", "", ""}},
               {"f2: Không tìm thấy\n"}},
           R"({"links":[{"fileId":"f1","name":"Tệp \"1\"",)"
           R"("url":"https://drive.google.com/file/d/f1/view"},{"fileId":"","name":"","url":""}],)"
           R"("failed":["f2: Không tìm thấy\n"]})"},
      },
      share_links_result_json);

  expect_texts<DeleteResult>(
      {
          {"nothing", DeleteResult{}, R"({"deletedIds":[],"failed":[]})"},
          {"deleted and failed", DeleteResult{{"a", "b"}, {"c: \"Lỗi\""}},
           R"({"deletedIds":["a","b"],"failed":["c: \"Lỗi\""]})"},
      },
      delete_result_json);

  // A folder sync with every count and list set. skippedCount sits at the maximum, each refusal is
  // written as a path and a reason name, and an invalid name that already holds U+FFFD passes
  // through as those bytes.
  SyncResult sync;
  sync.queuedCount = 3;
  sync.skippedCount = kMaxU64;
  // Refusal kinds are written in lower camel case: SeveralOnDrive as severalOnDrive and Shortcut
  // as shortcut.
  sync.refusedFiles = {{"a/b.txt", SyncRefusal::SeveralOnDrive}, {"d", SyncRefusal::Shortcut}};
  sync.foldersNotEntered = {"x/y", "x/z"};
  sync.invalidNames = {"bad\xEF\xBF\xBD"};
  expect_texts<SyncResult>(
      {
          {"nothing", SyncResult{},
           R"({"queuedCount":0,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],)"
           R"("invalidNames":[]})"},
          {"every list", sync,
           R"({"queuedCount":3,"skippedCount":18446744073709551615,"refusedFiles":[)"
           R"({"path":"a/b.txt","reason":"severalOnDrive"},{"path":"d","reason":"shortcut"}],)"
           R"("foldersNotEntered":["x/y","x/z"],"invalidNames":["bad)"
           "\xEF\xBF\xBD"
           R"("]})"},
      },
      sync_result_json);
}

}  // namespace
}  // namespace tessavon
