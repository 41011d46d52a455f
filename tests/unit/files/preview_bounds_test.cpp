// What bounds the memory of image previews: a place among the previews is
// held until the answer has been written (so finished answers never pile
// up), and pictures larger than the viewer needs are answered scaled down.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "base/base64.hpp"
#include "local/local_commands.hpp"
#include "picture/scale_picture.hpp"
#include "support/engine_fakes.hpp"
#include "support/temp_dir.hpp"
#include "unit/files/files_harness.hpp"

namespace tessavon {
namespace preview_bounds_test {

using testing::DriveState;
using testing::FilesHarness;

nlohmann::json preview_args(std::string id, std::string mime, std::uint64_t size) {
  return {
      {"fileId", std::move(id)}, {"thumbnailLink", nullptr}, {"mimeType", mime}, {"size", size}};
}

std::string big_jpeg(std::uint32_t width, std::uint32_t height) {
  std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>((i / 7) % 251);
  return encode_jpeg(pixels, width, height, 3).value();
}

// The picture inside a "data:{mime};base64,..." answer.
std::pair<std::string, std::string> data_url_parts(const std::string& url) {
  const auto semicolon = url.find(';');
  const auto comma = url.find(',');
  if (!url.starts_with("data:") || semicolon == std::string::npos || comma == std::string::npos)
    return {"", ""};
  return {url.substr(5, semicolon - 5), base64_decode(url.substr(comma + 1)).value_or("")};
}

// Responders that stand for a slow writer: each keeps its answer until the
// test lets one through.
struct SlowWriter {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  int allowed = 0;
  int written = 0;

  Responder responder() {
    return [this](CommandReply reply) {
      std::unique_lock lock(mutex);
      ++arrived;
      changed.notify_all();
      changed.wait(lock, [&] { return allowed > 0; });
      --allowed;
      EXPECT_TRUE(reply.ok) << reply.json;
      ++written;
      changed.notify_all();
      // `reply`, and the place it holds, goes when the writer returns.
    };
  }
  void let_through(int n) {
    std::lock_guard lock(mutex);
    allowed += n;
    changed.notify_all();
  }
  int count(int SlowWriter::*which) {
    std::lock_guard lock(mutex);
    return this->*which;
  }
};

TEST(PreviewBoundsTest, APlaceIsHeldUntilTheAnswerIsWritten) {
  FilesHarness h;
  const std::string id = h.f.server.with_drive(
      [](DriveState& d) { return d.add_file("a.png", "root", "PNGDATA", "image/png"); });
  SlowWriter writer;
  constexpr int kCalls = 6;
  for (int i = 0; i < kCalls; ++i)
    h.dispatcher.invoke("get_drive_image_preview",
                        CommandPayload{preview_args(id, "image/png", 7), false},
                        writer.responder());
  auto& places = *h.state->image_previews;
  // Four answers are made and wait for their writer, holding their places;
  // the other two calls wait for a place, not to be written.
  ASSERT_TRUE(testing::eventually([&] {
    return writer.count(&SlowWriter::arrived) == 4 && places.running() == 4 &&
           places.waiting() == 2;
  }));
  // One answer written: its place lets one more call through.
  writer.let_through(1);
  ASSERT_TRUE(testing::eventually([&] {
    return writer.count(&SlowWriter::written) == 1 && writer.count(&SlowWriter::arrived) == 5 &&
           places.running() == 4 && places.waiting() == 1;
  }));
  writer.let_through(kCalls);
  ASSERT_TRUE(testing::eventually(
      [&] { return writer.count(&SlowWriter::written) == kCalls && places.running() == 0; }));
}

TEST(PreviewBoundsTest, ALargeDrivePictureIsAnsweredScaledDown) {
  FilesHarness h;
  const std::string bytes = big_jpeg(6000, 3000);
  const std::string id = h.f.server.with_drive(
      [&](DriveState& d) { return d.add_file("big.jpg", "root", bytes, "image/jpeg"); });
  auto answer = h.ok("get_drive_image_preview", preview_args(id, "image/jpeg", bytes.size()));
  ASSERT_TRUE(answer.is_string());
  const auto [mime, picture] = data_url_parts(answer.get<std::string>());
  EXPECT_EQ(mime, "image/jpeg");
  EXPECT_EQ(picture_size(picture), (PictureSize{3750, 1875}));
  EXPECT_EQ(h.state->image_previews->running(), 0u);
}

TEST(PreviewBoundsTest, ALargeLocalPictureIsAnsweredScaledDownAndHoldsItsPlace) {
  testing::TempDir dir;
  const std::string bytes = big_jpeg(4100, 1000);
  const auto path = dir.path() / "photo.JPG";
  std::ofstream(path, std::ios::binary) << bytes;
  const auto small = dir.path() / "tiny.png";
  std::ofstream(small, std::ios::binary) << "PNG";

  auto places = std::make_shared<ConcurrencyLimit>(2);
  auto first = get_local_image_preview(path.string(), places);
  ASSERT_TRUE(first) << first.error().message();
  const auto [mime, picture] =
      data_url_parts(nlohmann::json::parse(first->json).get<std::string>());
  EXPECT_EQ(mime, "image/jpeg");
  EXPECT_EQ(picture_size(picture), (PictureSize{3588, 875}));  // 7/8
  // A picture within the bound is answered byte for byte.
  auto second = get_local_image_preview(small.string(), places);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->json, "\"data:image/png;base64," + base64_encode("PNG") + "\"");
  EXPECT_EQ(places->running(), 2u);

  // Both answers still held: a third call waits until one is let go.
  auto third = std::async(std::launch::async,
                          [&] { return get_local_image_preview(small.string(), places); });
  ASSERT_TRUE(testing::eventually([&] { return places->waiting() == 1; }));
  first->place.reset();
  ASSERT_EQ(third.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  {
    auto answered = third.get();
    EXPECT_TRUE(answered);
    EXPECT_EQ(places->running(), 2u);
  }
  second->place.reset();
  EXPECT_EQ(places->running(), 0u);

  // The command answers the same.
  FilesHarness h;
  auto answer = h.ok("get_local_image_preview", {{"path", path.string()}});
  ASSERT_TRUE(answer.is_string());
  EXPECT_EQ(data_url_parts(answer.get<std::string>()).second, picture);
}

}  // namespace preview_bounds_test
}  // namespace tessavon
