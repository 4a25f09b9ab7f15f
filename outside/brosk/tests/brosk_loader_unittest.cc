/*
 * Runs the loader against real clip files and checks what reaches its sink. The loader calls the
 * sink from its worker thread, so the sink guards its records with a mutex and tests wait on named
 * events instead of assuming timing. Tests that play a clip detach the sink before closing the
 * loader, then compare the recorded events and bytes.
 */
#include "outside/brosk/brosk_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/clock.h"

#include "outside/brosk/tests/clip_file.h"

namespace {

// Records what the library reports, in order.
class recording_sink final : public ISourceLoaderEvent {
 public:
  void onConnected(ISourceLoader*) override { add("connected"); }
  void onStarted(ISourceLoader*, float seconds, int, const std::uint32_t*) override {
    add("started " + std::to_string(seconds));
  }
  // Left out of the record: it arrives with every chunk and would upset the exact event lists.
  void onPosition(ISourceLoader*, std::uint32_t) override {}
  int onReserved(ISourceLoader*, void*) override { return 0; }
  void onMedia(ISourceLoader*, int track, std::uint32_t stamp, const unsigned char* data, unsigned size) override {
    std::lock_guard<std::mutex> g(lock_);
    // Keeps only the first chunk's stamp, which shows where delivery began; -1 means that no media
    // has arrived.
    if (first_stamp_ < 0) first_stamp_ = stamp;
    EXPECT_EQ(track, 0);
    // Bytes are appended as they come, so audio delivered twice is counted twice.
    bytes_.insert(bytes_.end(), data, data + size);
  }
  void onPaused(ISourceLoader*) override { add("paused"); }
  void onForwarded(ISourceLoader*, float, int, const std::uint32_t*) override { add("forwarded"); }
  void onRewound(ISourceLoader*, float, int, const std::uint32_t*) override { add("rewound"); }
  void onSought(ISourceLoader*, std::int64_t time, int, const std::uint32_t*) override {
    add("sought time " + std::to_string(time));
  }
  void onSought(ISourceLoader*, float seconds, int, const std::uint32_t* stamp) override {
    add("sought " + std::to_string(seconds) + " at " + std::to_string(stamp != nullptr ? *stamp : 0));
  }
  void onCompleted(ISourceLoader*) override { add("completed"); }
  void onStopped(ISourceLoader*) override { add("stopped"); }
  void onDisconnected(ISourceLoader*) override { add("disconnected"); }
  void onUserEvent(ISourceLoader*, int, const unsigned char*, unsigned) override { add("user"); }
  void onError(ISourceLoader*, int code) override { add("error " + std::to_string(code)); }

  std::vector<std::string> started() {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.rfind("started", 0) == 0) out.push_back(e);
    return out;
  }
  // Searches the whole history, so an event that came before the call counts too. Waiting for a
  // second event with the same text would therefore return at once. Gives up after five seconds.
  bool wait_for(const std::string& event) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(5), [&] {
      for (const auto& e : events_)
        if (e == event) return true;
      return false;
    });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
  }
  std::vector<unsigned char> bytes() {
    std::lock_guard<std::mutex> g(lock_);
    return bytes_;
  }
  long first_stamp() {
    std::lock_guard<std::mutex> g(lock_);
    return first_stamp_;
  }

 private:
  // The lock is released before notifying, so a woken waiter can take it straight away.
  void add(const std::string& e) {
    {
      std::lock_guard<std::mutex> g(lock_);
      events_.push_back(e);
    }
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<unsigned char> bytes_;
  long first_stamp_ = -1;
};

// Opens the clip at path and connects, reporting to sink.
void connect(brosk_loader& loader, recording_sink& sink, const std::string& path) {
  loader.set_url(("file://" + path).c_str());
  ASSERT_TRUE(loader.open("", ""));
  loader.set_event(&sink);
  loader.connect();
}

TEST(BroskLoader, UrlsBecomePaths) {
  EXPECT_EQ(brosk_loader::path_of_url("file:///tmp/a b.wav"), "/tmp/a b.wav");
  EXPECT_EQ(brosk_loader::path_of_url("/tmp/x.wav"), "/tmp/x.wav");
}

TEST(BroskLoader, MissingOrBrokenFilesDoNotOpen) {
  brosk_loader missing;
  missing.set_url("file:///nonexistent/clip.wav");
  EXPECT_FALSE(missing.open("", "3000;"));
  EXPECT_EQ(missing.get_track_count(), 0);
  EXPECT_EQ(missing.get_media_info(), nullptr);

  const std::string path = write_clip(clip_samples(100), 8000, 1);
  {
    // Opened for update, which keeps the rest of the file and overwrites only its first four
    // bytes, so it exists but is not recognised as a sound file.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("JUNK", f);
    std::fclose(f);
  }
  brosk_loader broken;
  broken.set_url(("file://" + path).c_str());
  EXPECT_FALSE(broken.open("", ""));
}

TEST(BroskLoader, DescribesTheClip) {
  const std::string path = write_clip(clip_samples(12000), 8000, 1);
  brosk_loader loader;
  loader.set_url(("file://" + path).c_str());
  // Neither text affects the result, as open ignores both.
  ASSERT_TRUE(loader.open("2#2###x", "3000;"));
  ASSERT_EQ(loader.get_track_count(), 1);
  const stream_format* track = loader.get_track(0);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->kind, STREAM_AUDIO);
  EXPECT_EQ(track->format_id, 1000);
  EXPECT_EQ(track->rate, 8000);
  EXPECT_EQ(track->channels, 1);
  EXPECT_EQ(track->bits, 16);
  EXPECT_EQ(loader.get_track(1), nullptr);
  // 8000 / 50 = 160 frames of one channel at two bytes each.
  EXPECT_EQ(loader.get_buffer_unit(), 320);
  // extra starts at 1 so that the 0 expected below must have come from the loader's block.
  std::uint32_t duration = 0, extra = 1;
  std::memcpy(&duration, loader.get_media_info() + kMediaInfoDurationOffset, 4);
  std::memcpy(&extra, loader.get_media_info() + kMediaInfoExtraSizeOffset, 4);
  // 12000 frames at 8000 Hz last 1500 ms.
  EXPECT_EQ(duration, 1500u);
  EXPECT_EQ(extra, 0u);
  loader.close();
}

TEST(BroskLoader, SeekThenPlayDeliversTheRestAndCompletes) {
  const auto samples = clip_samples(4000);
  const std::string path = write_clip(samples, 8000, 1);
  brosk_loader loader;
  recording_sink sink;
  ASSERT_NO_FATAL_FAILURE(connect(loader, sink, path));
  // The seek comes before play, so the clock and the reading both start at 0.25 * 8000 = frame
  // 2000 and nothing earlier is delivered.
  loader.seek_seconds(0.25f);
  loader.forward(1.0f);
  loader.play();
  ASSERT_TRUE(sink.wait_for("completed"));
  loader.stop(1);
  ASSERT_TRUE(sink.wait_for("stopped"));
  // The sink is declared after the loader and so destroyed before it; detaching it first keeps the
  // worker from calling a dead object.
  loader.set_event(nullptr);
  loader.close();
  const std::vector<std::string> expected = {"connected",   "sought 0.250000 at 2000", "forwarded",
                                             "started 0.250000", "completed", "stopped"};
  EXPECT_EQ(sink.events(), expected);
  EXPECT_EQ(sink.first_stamp(), 2000);
  const auto* from = reinterpret_cast<const unsigned char*>(samples.data() + 2000);
  // The remaining 2000 frames, two bytes each, must arrive once and unchanged.
  EXPECT_EQ(sink.bytes(), std::vector<unsigned char>(from, from + 2000 * 2));
}

// The library reads ahead of its play clock, but reports the clip complete
// only once the clock has reached the clip's end: a player that stops on
// the report has let the clip play out.
TEST(BroskLoader, CompletesWhenItsClockReachesTheEndNotWhenItHasRead) {
  const auto samples = clip_samples(4000);  // half a second
  const std::string path = write_clip(samples, 8000, 1);
  brosk_loader loader;
  recording_sink sink;
  ASSERT_NO_FATAL_FAILURE(connect(loader, sink, path));
  // Taken before play is posted, so the measured span cannot be shorter than the time the loader's
  // clock ran.
  const std::uint64_t began = platform::now_ms();
  loader.play();
  ASSERT_TRUE(sink.wait_for("completed"));
  const std::uint64_t took = platform::now_ms() - began;
  loader.set_event(nullptr);
  loader.close();
  // 4000 frames at 8000 Hz take 500 ms. The whole clip fits in the 3000 ms lead, so completing on
  // the last read would end far sooner.
  EXPECT_GE(took, 500u) << "completed before the clip could have played";
  EXPECT_EQ(sink.bytes().size(), samples.size() * 2);
}

// The clock stands still while paused; a play after the pause goes on from
// where the clock stood, handing on again what was read ahead of it (the
// adapter drops what it holds when play starts).
TEST(BroskLoader, PlayAfterAPauseGoesOnFromTheClock) {
  const auto samples = clip_samples(16000);  // two seconds, all read at once
  const std::string path = write_clip(samples, 8000, 1);
  brosk_loader loader;
  recording_sink sink;
  ASSERT_NO_FATAL_FAILURE(connect(loader, sink, path));
  loader.play();
  ASSERT_TRUE(sink.wait_for("started 0.000000"));
  // Polls for up to about five seconds, since media adds no event to wait for. The pause must come
  // after the last read, so that the read position stands at the end while the clock is well
  // behind.
  for (int i = 0; i < 500 && sink.bytes().size() < samples.size() * 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sink.bytes().size(), samples.size() * 2) << "the whole clip is read ahead";
  loader.pause();
  ASSERT_TRUE(sink.wait_for("paused"));
  loader.play();
  ASSERT_TRUE(sink.wait_for("completed"));
  loader.set_event(nullptr);
  loader.close();
  const auto started = sink.started();
  ASSERT_EQ(started.size(), 2u);
  const float resumed_at = std::stof(started[1].substr(std::string("started ").size()));
  // Resuming from the read position would report 2.0 s.
  EXPECT_LT(resumed_at, 1.9f) << "resumed from the read position, not the clock";
  // Adding 0.5 rounds to the nearest frame, since the seconds went through a float and six printed
  // decimals.
  const auto resumed_frame = static_cast<std::size_t>(resumed_at * 8000 + 0.5f);
  // Resuming at frame 4000, for example, gives 16000 + 12000 frames, or 56000 bytes.
  EXPECT_EQ(sink.bytes().size(), (samples.size() + samples.size() - resumed_frame) * 2)
      << "the rest from the clock's frame is handed on again";
}

}  // namespace
