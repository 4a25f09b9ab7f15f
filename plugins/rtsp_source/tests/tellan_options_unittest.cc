/*
 * Checks the parts of Tellan that need neither a client nor a graph: the factory text, the option
 * block, the status texts, the queue of picture sizes and the reception figures. Most tests are
 * tables of inputs and expected results, run in a loop. The queue and the monitors keep state
 * between calls, so their steps must stay in the order given. Time is passed in as an argument,
 * which lets the tests reach exact limits without waiting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/interface/option_block.h"
#include "plugins/rtsp_source/reception_stats.h"
#include "plugins/rtsp_source/tellan_options.h"
#include "plugins/rtsp_source/video_size_queue.h"

namespace {

// The name is matched with its case and needs the colon; otherwise the default of 2000 stays.
// Digits are read up to the first other character, so "12ab" gives 12 and "x" gives 0, and the
// last of several entries wins.
TEST(TellanFactoryText, BufferingTime) {
  struct row {
    const char* text;
    int expected;
  };
  const row rows[] = {
      {"", 2000},
      {"a:1;rbuftime:500;b:2", 500},
      {";;rbuftime:750;;", 750},
      {"rbuftime500", 2000},
      {"RBUFTIME:500", 2000},
      {"rbuftime:12ab", 12},
      {"rbuftime:x", 0},
      {"rbuftime:100;rbuftime:300", 300},
  };
  for (const row& r : rows) EXPECT_EQ(tellan_buffering_time(r.text), r.expected) << r.text;
}

// The model must match exactly: a trailing space or lower case falls back to 5000. For the agent,
// "WZD" is found inside a longer text, while "wzd" in lower case doesn't switch catching up off.
TEST(TellanFactoryText, ModelAndAgent) {
  EXPECT_EQ(tellan_default_receive_timeout("KVR4"), 60000);
  for (const char* model : {"KVR1", "KVR2", "KVR2-1", "KVR4 ", "kvr4"})
    EXPECT_EQ(tellan_default_receive_timeout(model), 5000) << model;
  EXPECT_TRUE(tellan_catch_up_enabled("ZARN/1.4.40"));
  for (const char* agent : {"xWZDx", "QPL/1", "Plexaton 2"}) EXPECT_FALSE(tellan_catch_up_enabled(agent)) << agent;
  EXPECT_TRUE(tellan_catch_up_enabled("wzd"));
}

// Uses values that differ from the defaults, so that a tag left unread shows. Two zeros are
// replaced: a buffering time of 0 becomes 1, and a connect time-out of 0 becomes 3000 while retry
// is still turned on.
TEST(TellanOptionBlock, ReadsEveryTag) {
  option_writer w;
  w.add_text("scu1", "rtsp://h/ch");
  w.add_text("sccs", "20261213T100000Z");
  w.add_text("sca1", "10.0.0.1");
  w.add_int("scp1", 8554);
  w.add_text("scck", "00112233445566778899AABBCCDDEEFF");
  w.add_text("sck1", "user");
  w.add_text("sck2", "secret");
  w.add_int("scbt", 0);
  w.add_int("scrt", 9000);
  w.add_int("scev", 0);
  w.add_int("scea", 0);
  w.add_text("scdm", "/tmp/dump");
  w.add_int("scdt", 30);
  w.add_int("scct", 0);
  w.add_int("scpc", 7);
  tellan_open_options o;
  ASSERT_TRUE(read_tellan_options(w.data(), w.size(), &o));
  EXPECT_EQ(o.url, "rtsp://h/ch");
  EXPECT_EQ(o.clock_start, "20261213T100000Z");
  EXPECT_EQ(o.address, "10.0.0.1");
  EXPECT_EQ(o.port, 8554);
  EXPECT_EQ(o.key, "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(o.user, "user");
  EXPECT_EQ(o.password, "secret");
  EXPECT_EQ(o.buffering_ms, 1);
  EXPECT_EQ(o.receive_timeout_ms, 9000);
  EXPECT_EQ(o.video_enabled, 0);
  EXPECT_EQ(o.audio_enabled, 0);
  EXPECT_TRUE(o.has_dump_folder);
  EXPECT_EQ(o.dump_folder, "/tmp/dump");
  EXPECT_EQ(o.dump_seconds, 30);
  EXPECT_TRUE(o.retry);
  EXPECT_EQ(o.connect_timeout_ms, 3000u);
  EXPECT_FALSE(o.take_over_socket);
}

// A block needs a URL, an address or protocol info to name its source. Protocol info one byte
// short refuses the block even when a valid URL stands beside it.
TEST(TellanOptionBlock, Refusals) {
  struct row {
    const char* name;
    std::vector<std::pair<const char*, std::size_t>> entries;  // tag, value size
    bool ok;
  };
  const row rows[] = {
      {"url only", {{"scu1", 3}}, true},
      {"address only", {{"sca1", 9}}, true},
      {"protocol info", {{"scds", kProtocolInfoSize}}, true},
      {"short protocol info", {{"scu1", 3}, {"scds", kProtocolInfoSize - 1}}, false},
      {"connect time-out only", {{"scct", 4}}, false},
      {"nothing", {}, false},
  };
  for (const row& r : rows) {
    option_writer w;
    for (const auto& [tag, size] : r.entries) w.add_bytes(tag, std::vector<std::uint8_t>(size, 'a'));
    tellan_open_options o;
    EXPECT_EQ(read_tellan_options(w.data(), w.size(), &o), r.ok) << r.name;
  }
  // An entry whose value runs past the block refuses it whole.
  const std::uint8_t broken[] = {'s', 'c', 'u', '1', 40, 0, 'r'};
  // The entry announces 40 bytes, but only the one byte 'r' follows.
  tellan_open_options o;
  EXPECT_FALSE(read_tellan_options(broken, sizeof broken, &o));
}

// Whichever of scds and scu1 comes last decides the take-over mode. A repeated tag replaces the
// earlier value, and a value of the wrong size is passed over without refusing the block, so the
// receive time-out keeps its 5000.
TEST(TellanOptionBlock, LaterEntriesAndTakeOverMode) {
  struct row {
    std::vector<const char*> order;
    bool take_over;
  };
  const row rows[] = {{{"scu1", "scds"}, true}, {{"scds", "scu1"}, false}, {{"scds"}, true}};
  for (const row& r : rows) {
    option_writer w;
    for (const char* tag : r.order) {
      if (std::strcmp(tag, "scds") == 0) w.add_bytes(tag, std::vector<std::uint8_t>(kProtocolInfoSize, 1));
      else w.add_text(tag, "rtsp://x/y");
    }
    tellan_open_options o;
    ASSERT_TRUE(read_tellan_options(w.data(), w.size(), &o));
    EXPECT_EQ(o.take_over_socket, r.take_over);
  }
  option_writer w;
  w.add_text("scu1", "first");
  w.add_text("scu1", "second");
  w.add_short("scrt", 5);  // not 4 bytes: left out
  w.add_int("scct", 1500);
  tellan_open_options o;
  ASSERT_TRUE(read_tellan_options(w.data(), w.size(), &o));
  EXPECT_EQ(o.url, "second");
  EXPECT_EQ(o.receive_timeout_ms, 5000);
  EXPECT_EQ(o.connect_timeout_ms, 1500u);
}

// The texts are compared to the letter, as they reach the user through the result of open().
// Statuses without a row of their own, such as 409 and -1, share one text.
TEST(TellanStatusText, Table) {
  struct row {
    int status;
    const char* text;
  };
  const row rows[] = {
      {0, "Check the server's IP and port"},
      {1, "No response from the server"},
      {401, "ID Password Authentication. check ID or password"},
      {404, "The channel is not exist, check the channel name"},
      {414, "Unsupported Media Type"},
      {415, "Method Not Allowed"},
      {454, "Session Not Found"},
      {551, "Option not supported"},
      {409, "Undefine Error"},
      {-1, "Undefine Error"},
  };
  for (const row& r : rows) EXPECT_STREQ(rtsp_status_text(r.status), r.text) << r.status;
}

// A size is due once the sample's RTP time is equal to or past its own, and it is handed out a
// single time: 9000 releases 640, 9100 nothing, and 12000 releases 320, which waited for 9500.
TEST(VideoSizeQueue, AnnouncedWithTheFirstSampleThatReachesItsTime) {
  video_size_queue q;
  q.push({640, 480, 0, 9000});
  q.push({320, 240, 0, 9500});
  struct step {
    std::uint32_t sample_rtp;
    int announced_width;  // 0: nothing
  };
  const step steps[] = {{3000, 0}, {8999, 0}, {9000, 640}, {9100, 0}, {12000, 320}, {13000, 0}};
  for (const step& s : steps) {
    auto change = q.take_due(s.sample_rtp);
    EXPECT_EQ(change ? change->width : 0, s.announced_width) << s.sample_rtp;
  }
}

// take_due gives one change per call, so the caller must ask again with the same time to get the
// second. Neither is dropped in favour of the newer one.
TEST(VideoSizeQueue, TwoChangesDueAtOnceAreBothAnnouncedInOrder) {
  video_size_queue q;
  q.push({640, 480, 0, 100});
  q.push({320, 240, 90, 200});
  EXPECT_EQ(q.take_due(500)->width, 640);
  auto second = q.take_due(500);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width, 320);
  EXPECT_EQ(second->rotation, 90);
}

// Steady state: one step a second, the oldest entry dropped at each step.
TEST(ReceptionWindow, QualityOfSteadyTraffic) {
  struct row {
    int frames_per_step;
    float quality;
  };
  // The figure is the percentage missing from 50 frames a second. Over 5 s that is 250 frames: 40
  // a second bring 200, so 20 percent are missing. More than 50 a second gives 0, not a negative
  // figure.
  const row rows[] = {{50, 0.0f}, {40, 20.0f}, {60, 0.0f}, {25, 50.0f}};
  for (const row& r : rows) {
    reception_window w;
    std::uint64_t now = 10000;
    std::int64_t delivered = 0;
    // The first step only sets the starting point; the four after it still lack enough history,
    // and the fifth gives the first figure.
    EXPECT_FALSE(w.step(now, delivered, delivered));
    std::optional<float> last;
    for (int i = 0; i < 8; ++i) {
      now += 1000;
      delivered += r.frames_per_step;
      last = w.step(now, delivered, delivered);
      if (i < 4) {
        EXPECT_FALSE(last) << i;
      }
    }
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(*last, r.quality) << r.frames_per_step;
  }
}

TEST(ReceptionWindow, FirstFigureCountsItsShorterSpan) {
  reception_window w;
  std::uint64_t now = 0;
  std::int64_t delivered = 0;
  w.step(now, 0, 0);
  std::optional<float> first;
  for (int i = 0; i < 5; ++i) {
    now += 1000;
    delivered += 40;
    first = w.step(now, delivered, delivered);
  }
  // 200 frames over a span of 4 s: 200 - (4000 - 5000) / 20 = 250.
  ASSERT_TRUE(first);
  // 250 is the full count for 5 s, so nothing counts as missing, although the same 40 a second
  // rate 20 once the window is steady.
  EXPECT_FLOAT_EQ(*first, 0.0f);
}

// The share of posted packets that were not completed: (1000 - 750) / 1000 is 25 percent. With
// nothing posted there is no figure, which avoids dividing by zero.
TEST(PacketLoss, Percent) {
  EXPECT_FLOAT_EQ(*packet_loss_percent(1000, 1000), 0.0f);
  EXPECT_FLOAT_EQ(*packet_loss_percent(1000, 750), 25.0f);
  EXPECT_FALSE(packet_loss_percent(0, 0));
}

// Stands in for the client's packet totals. The monitor receives read with a pointer to this
// object, so a test changes the totals between steps by assigning to it.
struct counters {
  std::int64_t posted = 0, completed = 0;
  static void read(void* self, std::int64_t* p, std::int64_t* c) {
    *p = static_cast<counters*>(self)->posted;
    *c = static_cast<counters*>(self)->completed;
  }
};

// Loss is measured from the totals seen at the first step: 1000 more posted and 500 more completed
// give 50 percent, where the plain totals 2000 and 1500 would give 25. The threshold must be
// passed, so 40000000 reports nothing and 40000001 does.
TEST(PacketLoss, ReportedPastTheThresholdAgainstTheBaseline) {
  loss_monitor m;
  counters c{1000, 1000};
  EXPECT_FALSE(m.step(0, 10000000, counters::read, &c));  // threshold 4 s
  c = {2000, 1500};
  EXPECT_FALSE(m.step(100, 40000000, counters::read, &c));
  auto loss = m.step(200, 40000001, counters::read, &c);
  ASSERT_TRUE(loss);
  EXPECT_FLOAT_EQ(*loss, 50.0f);
  // The next report waits 1.5 s of stream time.
  EXPECT_FALSE(m.step(300, 55000001, counters::read, &c));
  // 40000001 + 15000000 = 55000001 is still too early, and one unit later is enough. The totals
  // haven't moved since the last report, yet a figure is given.
  EXPECT_TRUE(m.step(400, 55000002, counters::read, &c));
}

}  // namespace
