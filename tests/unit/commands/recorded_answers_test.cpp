// Every command of the table run against the local test server and a
// temporary data folder, its answer text compared byte for byte with the
// answers recorded in recorded_answers.txt. A change in how the table writes
// an answer, however small, shows here as a changed line.
//
// After a deliberate change of an answer, record anew with
//   TESSAVON_RECORD_ANSWERS=1 build/tests/tessavon_tests --gtest_filter='RecordedAnswers*'
// and read the difference before committing it.
//
// What differs from run to run is replaced in the answers by a placeholder:
// the temporary folders, the server's address, the default download folder
// and ids made at random ({uuid-N} in the order first seen; a later call may
// name one in its arguments). The recordings are of a build without a
// built-in sign-in client, whose status answers differ throughout.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/oauth_config.hpp"
#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "local/zip_jobs.hpp"
#include "platform/known_folders.hpp"
#include "store/settings.hpp"
#include "support/browser_standin.hpp"
#include "support/fake_clock.hpp"
#include "support/files_routes.hpp"
#include "support/media_routes.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
namespace recorded_answers_test {

using testing::AuthorizationUrl;
using testing::BrowserStandIn;
using testing::DriveState;
using testing::FakeClock;
using testing::MediaRoutes;
using testing::UploadFixture;

// The recording sits beside this source file, found through __FILE__, so record mode rewrites the
// copy in the source tree and every run compares against that same copy, wherever the build folder
// is.
const std::filesystem::path kRecording =
    std::filesystem::path(__FILE__).parent_path() / "recorded_answers.txt";

struct TableHarness {
  TableHarness() {
    // Has to run before fx.engine is copied into the state below.
    fx.make_engine();
    auto s = std::make_shared<AppState>();
    s->tokens = fx.f.tokens;
    s->drive = fx.drive;
    s->thumbs_dir = fx.files.path() / "data" / "thumbs";
    s->engine = fx.engine;
    s->zip_jobs = std::make_unique<ZipJobRegistry>();
    s->opener = browser;
    s->oauth_auth_url = "https://accounts.example.test/o/oauth2/v2/auth";
    // Kept apart from fx.f.clock: Transcript advances the fixture clock one second per call, while
    // this one only moves in the destructor.
    s->clock = wait_clock;
    s->data_dir = fx.files.path() / "data";
    // Both folders exist before any step runs, because the local-file and preview steps name them
    // and write_local_files only adds the sub folder and files inside local().
    std::filesystem::create_directories(s->thumbs_dir);
    std::filesystem::create_directories(local());
    // Kept so the destructor can reach the zip registry.
    state = s;
    slot.manage(s);
    register_commands(dispatcher, slot);
  }
  ~TableHarness() {
    // Moves the wait clock an hour ahead before teardown, so anything still timing against it sees
    // its time pass.
    wait_clock->advance(std::chrono::hours(1));
    // Ends the zip registry here, while the engine and fixture still exist, even if the managed
    // slot still shares the same AppState.
    if (state) state->zip_jobs.reset();
  }

  // The folder the steps write as {FILES}/local.
  std::filesystem::path local() const { return fx.files.path() / "local"; }

  // The texts that differ between runs, longest first, and their placeholders.
  std::vector<std::pair<std::string, std::string>> volatile_texts() const {
    // Sorted longest first so a path containing another is replaced whole. With "/tmp/a" and
    // "/tmp/a/b", replacing the shorter first would turn the longer into "{FILES}/b" and its own
    // placeholder would never match.
    std::vector<std::pair<std::string, std::string>> texts = {
        {fx.files.path().string(), "{FILES}"},
        {fx.f.dir.path().string(), "{FIXTURE}"},
        {fx.f.server.base_url(), "{SERVER}"},
        {default_download_dir().string(), "{DOWNLOADS}"},
    };
    std::ranges::sort(texts,
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return texts;
  }

  UploadFixture fx;
  // Built from fx.f.server, so it must be declared after fx.
  MediaRoutes media{fx.f.server};
  // Shared because the state holds the same browser as its opener and consent_in_browser reads
  // from it.
  std::shared_ptr<BrowserStandIn> browser = std::make_shared<BrowserStandIn>();
  std::shared_ptr<FakeClock> wait_clock = std::make_shared<FakeClock>();
  std::shared_ptr<AppState> state;
  ManagedState<AppState> slot;
  Dispatcher dispatcher;
};

// One call: the command, its arguments as JSON text with placeholders, what
// the test does while the command runs (the browser's part of a sign-in), and
// patterns of the answer that depend on the machine (the home folder, the
// time a folder was made), shown as {masked}.
struct Step {
  // A command name; steps that need no arguments give only this.
  std::string name;
  std::string args = "{}";
  // Runs on the test thread after the call is made and before its answer is awaited, so a command
  // that needs the test's part to answer can get it.
  std::function<void(TableHarness&)> meanwhile;
  // Regular expressions, applied after normalising, each match turned into {masked}.
  std::vector<std::string> masks;
};

// Runs steps one at a time and writes two lines per call, "> name args" and "ok" or "error" with
// the normalised answer. Its id map lives for the whole run, so an id first seen in one answer can
// be named as {uuid-N} in a later step's arguments.
class Transcript {
 public:
  // The volatile texts are taken once; the harness must outlive the transcript since h_ is a
  // reference.
  explicit Transcript(TableHarness& h) : h_(h), texts_(h.volatile_texts()) {}

  void run(const Step& step) {
    // Each call a second after the one before: tasks made by different calls
    // never share a creation time, so the queue's order is fixed.
    h_.fx.f.clock->advance(std::chrono::seconds(1));
    // Shared with the callback, so a reply arriving after the 60-second wait gave up still has a
    // live promise to set.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    // Placeholders become real paths, the server address and earlier ids before the text is parsed
    // as JSON.
    auto args = nlohmann::json::parse(restore(step.args));
    h_.dispatcher.invoke(step.name, CommandPayload{std::move(args), false},
                         [promise](CommandReply r) { promise->set_value(std::move(r)); });
    if (step.meanwhile) step.meanwhile(h_);
    // The arguments go into the transcript as written in the step, with placeholders, so the line
    // never varies between runs.
    out_ << "> " << step.name << " " << step.args << "\n";
    // On timeout the transcript gets "no answer" and later steps still run, so the comparison
    // fails at that line.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from " << step.name;
      out_ << "no answer\n";
      return;
    }
    CommandReply reply = future.get();
    // Normalising comes first, so mask patterns see placeholders, not real paths.
    std::string answer = normalise(reply.json);
    for (const auto& mask : step.masks)
      answer = std::regex_replace(answer, std::regex(mask), "{masked}");
    out_ << (reply.ok ? "ok " : "error ") << answer << "\n";
  }

  std::string text() const { return out_.str(); }

 private:
  // Replaces the volatile texts, then every lowercase 8-4-4-4-12 hex id, numbering ids by first
  // appearance over the whole transcript. The first new id becomes {uuid-0}, the next distinct one
  // {uuid-1}, and a repeat keeps its number.
  std::string normalise(std::string text) {
    for (const auto& [real, placeholder] : texts_) replace_all(text, real, placeholder);
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), uuid);
    std::size_t at = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      out += text.substr(at, static_cast<std::size_t>(it->position()) - at);
      // uuids_.size() is read before insertion; try_emplace leaves an existing entry alone, so a
      // repeated id ignores the freshly built placeholder.
      auto [found, added] =
          uuids_.try_emplace(it->str(), "{uuid-" + std::to_string(uuids_.size()) + "}");
      out += found->second;
      // Copying resumes just past the match; the text after the last match is appended below.
      at = static_cast<std::size_t>(it->position() + it->length());
    }
    out += text.substr(at);
    return out;
  }

  // The arguments with the placeholders put back.
  std::string restore(std::string text) const {
    // Reverses normalise. The closing brace keeps "{uuid-1}" from matching inside "{uuid-10}", so
    // map order does not matter here.
    for (const auto& [real, placeholder] : texts_) replace_all(text, placeholder, real);
    for (const auto& [real, placeholder] : uuids_) replace_all(text, placeholder, real);
    return text;
  }

  static void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern would match at every position and never end the loop.
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement containing the pattern is not
    // rescanned: replacing "a" with "aa" in "a" gives "aa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }

  TableHarness& h_;
  std::vector<std::pair<std::string, std::string>> texts_;
  // Real id to placeholder.
  std::map<std::string, std::string> uuids_;
  std::ostringstream out_;
};

// The browser's part of a sign-in: consent, then the redirect to the
// program's listener.
void consent_in_browser(TableHarness& h) {
  // Waits for the address the sign-in command opened, lets the test OAuth server accept code-1 for
  // that address's code challenge and redirect, then sends the browser's redirect to the listener
  // on the address's port.
  AuthorizationUrl url = h.browser->wait_for_url();
  h.fx.f.oauth.accept_code_for_challenge("code-1", url.param("code_challenge"),
                                         url.param("redirect_uri"));
  testing::loopback_exchange(
      url.port(), testing::browser_request(testing::callback_target(url, "code-1"), url.port()));
}

// Fixed contents and a fixed modification time, so local listings and previews read the same on
// every run.
void write_local_files(TableHarness& h) {
  const auto local = h.local();
  std::filesystem::create_directories(local / "sub");
  std::ofstream(local / "a.txt") << "alpha";
  std::ofstream(local / "sub" / "b.txt") << "beta";
  std::ofstream(local / "pic.png", std::ios::binary) << "\x89PNG\r\n\x1a\nDATA";
  const auto when = std::filesystem::file_time_type::clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  // The sub folder's time is set after b.txt was written into it, since writing a file into a
  // folder changes the folder's time.
  for (const auto& p : {local / "a.txt", local / "sub" / "b.txt", local / "pic.png", local / "sub"})
    std::filesystem::last_write_time(p, when);
}

// Drive items the steps name by their ids, as the test Drive hands them out
// (1tv and a counter of 20 digits).
void add_drive_items(TableHarness& h) {
  // Items are added in this order so their ids match the comments; reordering shifts every id and
  // every step that names one.
  h.fx.f.server.with_drive([&](DriveState& d) {
    const auto folder = d.add_folder("Photos");  // 1tv00000000000000000001
    const auto image =
        d.add_file("a.png", "root", "PNGDATA", "image/png");  // 1tv00000000000000000002
    // Matches the thumbnailLink path the thumbnail step passes.
    d.find(image)->thumbnail_link = testing::thumbnail_link(h.fx.f.server, "img");
    d.add_file("notes.txt", folder, "notes");  // 1tv00000000000000000003
    // Added already trashed for the restore steps.
    auto& trashed = d.add({.name = "old.txt", .parents = {"root"}, .content = "old"});
    trashed.trashed = true;                    // 1tv00000000000000000004
    d.add_file("share.txt", "root", "share");  // 1tv00000000000000000005
    d.add_file("gone.txt", "root", "gone");    // 1tv00000000000000000006
  });
}

// Order matters: ids numbered {uuid-N} depend on how many distinct ids earlier answers showed, so
// a step inserted before them can renumber later arguments, and the account steps stay last
// because they change who is signed in. The coverage test below reads the same list.
std::vector<Step> steps() {
  return {
      // Errors any command may answer.
      {"no_such_command"},
      {"rename_drive_file", R"({"fileId":"x"})"},
      {"rename_drive_file", R"({"fileId":7,"newName":"n"})"},
      // Settings.
      {"get_settings"},
      {"update_settings",
       R"({"settings":{"downloadStreams":40,"uploadChunkMb":16,"maxConcurrentUploads":2,)"
       R"("maxConcurrentDownloads":3,"enableHttp3":false,"adaptiveChunking":true,)"
       R"("skipDuplicatesMd5":true,"verifyDownloadMd5":false,"speedLimitMbps":1.5,)"
       R"("downloadDir":"{FILES}/dl","minimizeToTray":false}})"},
      {"update_settings", R"({"settings":{"downloadStreams":"four"}})"},
      // The Drive browser.
      {"list_drive_files", R"({"folderId":"root"})"},
      {"list_drive_files", R"({"folderId":"root","searchQuery":"notes","listingId":"l-1"})"},
      {"list_drive_files", R"({"folderId":"bad id"})"},
      {"list_drive_files", R"({"folderId":"root","driveId":"bad id"})"},
      {"get_drive_item", R"({"fileId":"root"})"},
      {"get_drive_item", R"({"fileId":"1tv00000000000000000002"})"},
      {"get_drive_item", R"({"fileId":"1tvNoSuchItem000000000000"})"},
      {"get_drive_item", R"({"fileId":"bad id"})"},
      {"get_export_formats"},
      {"create_drive_folder", R"({"name":"New","parentId":"root"})"},
      {"create_drive_folder", R"({"name":"New","parentId":"root"})"},
      {"create_drive_folder", R"({"name":"x","parentId":"a/b"})"},
      {"get_drive_thumbnail",
       R"({"fileId":"1tv00000000000000000002","thumbnailLink":"{SERVER}/drive-storage/img=s220","mimeType":"image/png",)"
       R"("size":7,"modifiedTime":"2024-01-01T00:00:00.000Z","md5Checksum":"m"})"},
      {"get_drive_thumbnail", R"({"fileId":"bad id","mimeType":"image/png","size":7})"},
      {"get_drive_image_preview",
       R"({"fileId":"1tv00000000000000000002","thumbnailLink":null,"mimeType":"image/png","size":7})"},
      {"get_drive_image_preview", R"({"fileId":"../x","mimeType":"image/png","size":7})"},
      {"rename_drive_file", R"({"fileId":"1tv00000000000000000003","newName":"renamed.txt"})"},
      {"rename_drive_file", R"({"fileId":" ","newName":"renamed.txt"})"},
      {"rename_drive_file", R"({"fileId":"1tv00000000000000000003?x","newName":"renamed.txt"})"},
      {"rename_drive_file", R"({"fileId":"root","newName":"x"})"},
      {"rename_drive_file", R"({"fileId":"  )" + std::string(129, 'x') + R"(","newName":"x"})"},
      {"move_drive_files", R"({"fileIds":["1tv00000000000000000003"],"targetParentId":"root"})"},
      {"move_drive_files",
       R"({"fileIds":["1tv00000000000000000003","trash"],"targetParentId":"root"})"},
      {"move_drive_files",
       R"({"fileIds":["1tv00000000000000000003","bad id"],"targetParentId":"root"})"},
      {"move_drive_files", R"({"fileIds":["1tv00000000000000000003"],"targetParentId":"bad id"})"},
      {"restore_drive_files", R"({"fileIds":["1tv00000000000000000004"]})"},
      {"restore_drive_files", R"({"fileIds":["bad id"]})"},
      {"restore_drive_files", R"({"fileIds":[" 1tv00000000000000000004\t"]})"},
      {"create_drive_share_links",
       R"({"fileIds":["1tv00000000000000000005","nope"],"role":"writer"})"},
      {"create_drive_share_links", R"({"fileIds":["bad id"]})"},
      {"revoke_drive_share_links", R"({"fileIds":["1tv00000000000000000005"]})"},
      {"revoke_drive_share_links", R"({"fileIds":["bad id"]})"},
      {"delete_drive_files", R"({"fileIds":["1tv00000000000000000006","nope"],"permanent":false})"},
      {"delete_drive_files", R"({"fileIds":["bad id"],"permanent":true})"},
      {"empty_drive_trash"},
      {"remove_shared_drive_files",
       R"({"fileIds":["1tv00000000000000000005"],"userEmail":"other@example.com"})"},
      {"remove_shared_drive_files", R"({"fileIds":["1tv00000000000000000005"]})"},
      {"remove_shared_drive_files", R"({"fileIds":["bad id"]})"},
      // Local files.
      {"list_local_files",
       R"({"path":"{FILES}/local","showHidden":false})",
       {},
       {R"("homePath":"[^"]*")", R"("roots":\[[^\]]*\])"}},
      {"list_local_files", R"({"path":"{FILES}/missing"})"},
      {"create_local_folder",
       R"({"parentPath":"{FILES}/local","name":"made"})",
       {},
       {R"("modifiedMs":[0-9]+)"}},
      {"create_local_folder", R"({"parentPath":"{FILES}/local","name":"a/b"})"},
      {"get_local_image_preview", R"({"path":"{FILES}/local/pic.png"})"},
      {"get_local_image_preview", R"({"path":"{FILES}/local/a.txt"})"},
      {"reveal_in_folder", R"({"path":"{FILES}/local/a.txt"})"},
      // The queue: the scheduler is not running, so every task stays queued.
      {"enqueue_uploads",
       R"({"paths":["{FILES}/local/a.txt"],"driveParentId":"1tv00000000000000000001"})"},
      {"enqueue_uploads", R"({"paths":["{FILES}/local/a.txt"],"driveParentId":"bad id"})"},
      {"enqueue_downloads",
       R"({"items":[{"fileId":"1tv00000000000000000002","name":"a.png","size":7,"mimeType":"image/png",)"
       R"("isFolder":false}],"targetDir":"{FILES}/dl"})"},
      {"enqueue_downloads", R"({"items":[{"fileId":"1tv00000000000000000002"}]})"},
      {"enqueue_download_from_links",
       R"({"rawInput":"https://drive.google.com/file/d/1tv00000000000000000002/view","targetDir":"{FILES}/dl"})"},
      {"enqueue_download_from_links", R"({"rawInput":"no link here"})"},
      {"sync_local_folder_to_drive",
       R"({"localDir":"{FILES}/local/sub","driveParentId":"1tv00000000000000000001"})"},
      {"sync_local_folder_to_drive",
       R"({"localDir":"{FILES}/local/sub","driveParentId":"bad id"})"},
      {"list_transfers"},
      {"get_transfer_stats"},
      {"pause_transfer", R"({"taskId":"{uuid-0}"})"},
      {"resume_transfer", R"({"taskId":"{uuid-0}"})"},
      {"cancel_transfer", R"({"taskId":"{uuid-0}"})"},
      {"remove_transfer", R"({"taskId":"{uuid-0}"})"},
      {"pause_transfer", R"({"taskId":"unknown"})"},
      {"pause_all"},
      {"resume_all"},
      {"resume_interrupted"},
      {"retry_failed"},
      {"cancel_all"},
      {"clear_finished"},
      {"list_transfers"},
      {"get_drive_limits"},
      {"compress_and_enqueue_upload",
       R"({"paths":["{FILES}/local/a.txt"],"archiveName":"bad/name","compressionLevel":"normal",)"
       R"("keepLocalCopy":false,"localDir":"{FILES}/local","driveParentId":"root"})"},
      {"cancel_zip_job", R"({"jobId":"none"})"},
      // Sync pairs: one added, listed, run, paused, resumed and removed.
      {"add_sync_pair",
       R"({"localDir":"{FILES}/local/sub","driveParentId":"1tv00000000000000000001"})"},
      {"add_sync_pair", R"({"localDir":"{FILES}/local/sub","driveParentId":"bad id"})"},
      {"list_sync_pairs"},
      {"get_sync_pair_preview",
       R"({"localDir":"{FILES}/local/sub","driveParentId":"1tv00000000000000000001"})"},
      {"run_sync_pair", R"({"pairId":"{uuid-4}"})"},
      {"settle_sync_conflict", R"({"pairId":"{uuid-4}","file":"b.txt","choice":"useMine"})"},
      {"settle_sync_conflict", R"({"pairId":"{uuid-4}","file":"b.txt","choice":"both"})"},
      {"run_sync_pair", R"({"pairId":"unknown"})"},
      {"pause_sync_pair", R"({"pairId":"{uuid-4}"})"},
      {"pause_sync_pair", R"({"pairId":"{uuid-4}","paused":false})"},
      {"remove_sync_pair", R"({"pairId":"{uuid-4}"})"},
      {"remove_sync_pair", R"({"pairId":"{uuid-4}"})"},
      {"list_drive_changes"},
      {"list_drive_changes", R"({"sinceToken":"1-1"})"},
      {"list_drive_changes", R"({"sinceToken":"0-0"})"},
      // Accounts, last: they change who is signed in.
      {"get_auth_status"},
      {"save_oauth_config", R"({"clientId":"typed-client-id-1234567890","clientSecret":"s"})"},
      {"save_oauth_config", R"({"clientId":"id","clientSecret":"  "})"},
      {"import_oauth_json",
       R"({"jsonContent":"{\"installed\":{\"client_id\":\"test-client-id\",\"client_secret\":\"test-client-secret\"}}"})"},
      {"import_oauth_json", R"({"jsonContent":"not json"})"},
      {"start_oauth_login", "{}", consent_in_browser},
      {"cancel_sign_in"},
      {"sign_in_with_grant", R"({"grant":"not a grant"})"},
      {"finish_sign_in_with_address", R"({"address":"http://127.0.0.1:1/callback"})"},
      {"switch_google_account", R"({"email":"tester@example.com"})"},
      {"switch_google_account", R"({"email":"nobody@example.com"})"},
      {"reset_oauth_config"},
      {"remove_google_account", R"({"email":"nobody@example.com"})"},
      {"sign_out"},
      {"remove_google_account", R"({"email":"tester@example.com"})"},
      {"get_auth_status"},
      {"list_drive_files", R"({"folderId":"root"})"},
      {"get_export_formats"},
  };
}

TEST(RecordedAnswersTest, EveryCommandAnswersAsRecorded) {
  // A build with a built-in sign-in client answers the status commands differently throughout, so
  // its output cannot match the recording.
  if (builtin_oauth_client())
    GTEST_SKIP() << "the recordings are of a build without a built-in sign-in client";
  TableHarness h;
  write_local_files(h);
  add_drive_items(h);
  Transcript transcript(h);
  // A failing step does not stop the ones after it.
  for (const auto& step : steps()) transcript.run(step);
  const std::string produced = transcript.text();

  // Record mode writes the output in binary, keeping the line endings as produced, and skips
  // rather than comparing the output with itself.
  if (std::getenv("TESSAVON_RECORD_ANSWERS")) {
    std::ofstream(kRecording, std::ios::binary) << produced;
    GTEST_SKIP() << "recorded " << kRecording;
  }
  std::ifstream in(kRecording, std::ios::binary);
  ASSERT_TRUE(in) << "no recording at " << kRecording;
  const std::string recorded((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());

  // Line by line, so a failure names the call whose answer changed.
  std::istringstream want(recorded), got(produced);
  std::string want_line, got_line;
  int line = 0;
  while (true) {
    // Lines are counted from 1, and the loop stops at the first differing line so only one call is
    // reported.
    const bool more_want = static_cast<bool>(std::getline(want, want_line));
    const bool more_got = static_cast<bool>(std::getline(got, got_line));
    ++line;
    if (!more_want && !more_got) break;
    EXPECT_EQ(got_line, want_line) << "line " << line;
    if (got_line != want_line) break;
  }
  // The whole-text check catches what the line loop cannot, such as a final newline present in
  // only one text, since getline drops it.
  EXPECT_EQ(produced, recorded);
}

// Every registered command has a call in the recording, so a new command
// cannot slip past it.
TEST(RecordedAnswersTest, TheRecordingCallsEveryCommand) {
  // Only registration is needed, as no command runs, so the slot is never given an AppState.
  ManagedState<AppState> state;
  Dispatcher d;
  register_commands(d, state);
  std::set<std::string> called;
  for (const auto& step : steps()) called.insert(step.name);
  // Names from both lanes are checked against the step names; a step naming an unregistered
  // command, like no_such_command, is not an error here.
  for (Lane lane : {Lane::Local, Lane::Network})
    for (const auto& name : d.names_on(lane)) EXPECT_TRUE(called.contains(name)) << name;
}

}  // namespace recorded_answers_test
}  // namespace tessavon
