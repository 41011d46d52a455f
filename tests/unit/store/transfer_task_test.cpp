/*
 * Checks the text forms of transfer statuses and directions and the JSON that describes a
 * TransferTask. The JSON tests compare whole strings, so they pin down the key order, the defaults
 * of an untouched task, the use of null for empty optional fields and the escaping of quotes,
 * backslashes and newlines. Further cases cover how speed is formatted, including values JSON
 * cannot hold, and how a list of tasks joins into one array.
 */
#include "store/transfer_task.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessavon {
namespace {

TEST(TransferTaskTest, WordsRoundTripAndAreExact) {
  // The casts cover enum values 0 through 7, so each of those eight statuses must turn into a word
  // that parses back to the same status.
  for (int i = 0; i < 8; ++i) {
    auto s = static_cast<TransferStatus>(i);
    EXPECT_EQ(parse_transfer_status(transfer_status_word(s)), s);
  }
  EXPECT_EQ(transfer_status_word(TransferStatus::Cancelled), "cancelled");
  // Parsing is exact and case-sensitive: a capitalised word or an unknown word gives nullopt
  // rather than a nearby status.
  EXPECT_EQ(parse_transfer_status("Paused"), std::nullopt);
  EXPECT_EQ(parse_transfer_status("stopped"), std::nullopt);
  EXPECT_EQ(transfer_direction_word(TransferDirection::Download), "download");
  EXPECT_EQ(parse_transfer_direction("download"), TransferDirection::Download);
  EXPECT_EQ(parse_transfer_direction("Download"), std::nullopt);
  // Hashing counts as active although no bytes move, while Skipped counts as finished even though
  // Failed does not.
  EXPECT_TRUE(is_active(TransferStatus::Hashing));
  EXPECT_FALSE(is_active(TransferStatus::Queued));
  EXPECT_TRUE(is_finished(TransferStatus::Skipped));
  EXPECT_FALSE(is_finished(TransferStatus::Failed));
}

// Shows the defaults a bare task writes: upload, queued, 0 transferred bytes, speed 0.0 and one
// active stream. Every absent optional becomes null, while account is written as an empty string,
// not null.
TEST(TransferTaskTest, AnUploadWithNothingOptionalWritesNullsInTheFixedOrder) {
  TransferTask t;
  t.id = "0b6f7c1e-1f7a-4c39-9d57-3f2a2b1c0d9e";
  t.fileName = "a \"b\".txt";
  t.localPath = "C:\\x\\a.txt";
  // This is the largest 64-bit unsigned value, and it must come out digit for digit, so totalBytes
  // is written as an integer and never through a double.
  t.totalBytes = 18446744073709551615ull;
  t.protocol = "H2";
  t.chunkSizeBytes = 33554432;
  // A negative time is written as it is, with no clamping to zero.
  t.createdAt = -5;
  t.updatedAt = 1700000000000;
  EXPECT_EQ(
      transfer_task_json(t),
      R"({"id":"0b6f7c1e-1f7a-4c39-9d57-3f2a2b1c0d9e","direction":"upload","status":"queued",)"
      R"("fileName":"a \"b\".txt","localPath":"C:\\x\\a.txt","driveFileId":null,)"
      R"("driveParentId":null,"mimeType":null,"md5Checksum":null,)"
      R"("totalBytes":18446744073709551615,"transferredBytes":0,"speedBps":0.0,)"
      R"("etaSeconds":null,"protocol":"H2","activeStreams":1,"chunkSizeBytes":33554432,)"
      R"("resumableUri":null,"errorMessage":null,"createdAt":-5,"updatedAt":1700000000000,)"
      R"("segments":[],"waitReason":null,"retryAtMs":null,"note":null,"account":""})");
}

// Fields that are set replace the nulls; the newline in errorMessage becomes the two characters
// \n, and each segment becomes an object.
TEST(TransferTaskTest, ADownloadWritesItsFieldsAndSegments) {
  TransferTask t;
  t.id = "id";
  t.direction = TransferDirection::Download;
  t.status = TransferStatus::Running;
  t.fileName = "f";
  t.localPath = "/f";
  t.driveFileId = "fid";
  t.mimeType = "text/plain";
  t.md5Checksum = "abc";
  t.totalBytes = 10;
  t.transferredBytes = 4;
  t.speedBps = 1536.25;
  t.etaSeconds = 3;
  t.protocol = "H3/QUIC";
  t.activeStreams = 8;
  t.errorMessage = "x\ny";
  // The braces fill index, start, end, downloaded and completed in that order, matching the keys
  // each segment writes.
  t.segments = {{0, 0, 4, 4, true}, {1, 5, 9, 0, false}};
  t.waitReason = std::string(kWaitDownloadQuota);
  t.retryAtMs = 1700021600000;
  t.account = "an@example.com";
  EXPECT_EQ(
      transfer_task_json(t),
      R"({"id":"id","direction":"download","status":"running","fileName":"f",)"
      R"("localPath":"/f","driveFileId":"fid","driveParentId":null,"mimeType":"text/plain",)"
      R"("md5Checksum":"abc","totalBytes":10,"transferredBytes":4,"speedBps":1536.25,)"
      R"("etaSeconds":3,"protocol":"H3/QUIC","activeStreams":8,"chunkSizeBytes":0,)"
      R"("resumableUri":null,"errorMessage":"x\ny","createdAt":0,"updatedAt":0,"segments":[)"
      R"({"index":0,"start":0,"end":4,"downloaded":4,"completed":true},)"
      R"({"index":1,"start":5,"end":9,"downloaded":0,"completed":false}],)"
      R"("waitReason":"downloadQuota","retryAtMs":1700021600000,"note":null,"account":"an@example.com"})");
}

// Whole numbers keep a ".0" so speed always reads as a float; NaN and infinity have no JSON form
// and become null.
TEST(TransferTaskTest, SpeedForms) {
  struct Case {
    double speed;
    const char* text;
  };
  const Case cases[] = {{0.0, "0.0"},
                        {100.0, "100.0"},
                        {0.1, "0.1"},
                        {std::numeric_limits<double>::quiet_NaN(), "null"},
                        {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    TransferTask t;
    t.speedBps = c.speed;
    auto json = transfer_task_json(t);
    // The search includes the trailing comma so the whole value must match, and a longer number
    // that merely starts with the expected text fails.
    EXPECT_NE(json.find(std::string("\"speedBps\":") + c.text + ","), std::string::npos) << json;
  }
}

// Tasks are joined with commas inside one array, an empty list gives "[]", and a copied task
// compares equal to its source.
TEST(TransferTaskTest, ManyTasksFormAnArray) {
  TransferTask a, b;
  a.id = "a";
  b.id = "b";
  auto json = transfer_tasks_json({a, b});
  EXPECT_EQ(json.substr(0, 8), R"([{"id":")");
  EXPECT_NE(json.find(R"("account":""},{"id":"b")"), std::string::npos);
  EXPECT_EQ(transfer_tasks_json({}), "[]");
  EXPECT_EQ(copy_transfer_task(a), a);
}

}  // namespace
}  // namespace tessavon
