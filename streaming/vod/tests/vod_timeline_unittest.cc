// Where each frame of an MP4 file lands on a viewer's time line, through
// the whole server. Files whose tracks start at different times (ffmpeg's
// B-frame shift and AAC encoder delay, a fragmented file without edit
// lists, sound that starts half a second in, a picture that starts later
// than the sound, a file cut between key frames) are played from the start
// and from seeks, over RTSP/TCP. A viewer maps each frame to the Range's
// start plus (its RTP time - the track's RTP-Info rtptime) / clock; that must
// be the time the file presents the same sample at (ffprobe's, after the
// file's edit lists), the sample told by its bytes. The project's own RTSP
// client must time the frames it queues the same way.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/client/tests/player_session.h"
#include "streaming/rtsp/rtcp_packet.h"
#include "streaming/server/tests/rtsp_peer.h"
#include "streaming/vod/tests/rtsp_exchange.h"
#include "streaming/vod/tests/test_media.h"
#include "streaming/vod/tests/vod_server_suite.h"

namespace {

using namespace QWVODSESION::testing_support;  // NOLINT: the test's media files

std::uint32_t Adler32(const std::string& bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// One sample of a file's track: the time the file presents it at, and its
// bytes' checksum; in decode order.
struct Sample {
  double time;
  std::uint32_t sum;
};

// The samples of a file's first `kind` stream ("v", "a"), as ffprobe reads
// them (after the file's edit lists). Its lines break where a packet has
// side data, so the fields are read as a run of tokens: a time, then its
// checksum.
std::vector<Sample> FileSamples(const std::string& path, const char* kind) {
  const std::string out = CommandOutput(std::string("ffprobe -v error -select_streams ") + kind +
                                ":0 -show_entries packet=pts_time,data_hash -show_data_hash adler32 "
                                "-of compact=p=0:nk=1 " + path);
  std::vector<Sample> samples;
  std::string token;
  double time = NAN;
  std::istringstream in(out);
  while (std::getline(in, token, '|')) {
    std::istringstream lines(token);
    for (std::string t; std::getline(lines, t);) {
      if (t.rfind("adler32:", 0) == 0 && !std::isnan(time)) {
        samples.push_back({time, static_cast<std::uint32_t>(std::stoul(t.substr(8), nullptr, 16))});
        time = NAN;
      } else if (!t.empty() && t != "N/A") {
        time = std::atof(t.c_str());
      }
    }
  }
  return samples;
}

// A frame as it came over RTP: its RTP time and the checksum of the bytes
// the file holds for it (an H.264 sample's NAL units each behind a 4-byte
// length, an AAC frame as it is).
struct Frame {
  std::uint32_t rtp;
  std::uint32_t sum;
  double arrival = 0;  // wall-clock seconds when its first packet came
};

std::string LengthPrefixed(const std::vector<std::string>& units) {
  std::string out;
  for (const std::string& u : units) {
    const std::size_t n = u.size();
    out += static_cast<char>(n >> 24);
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out += u;
  }
  return out;
}

// Rebuilds frames from the RTP packets of one track: H.264 (single units,
// STAP-A, FU-A; a frame is the run of packets with one RTP time) or
// MP4A-LATM (one or more length-prefixed frames a packet, 1024 ticks apart).
class Depacketizer {
 public:
  explicit Depacketizer(bool video) : video_(video) {}
  void Add(const vod_test::RtpHead& p, double arrival) {
    if (!video_) return AddLatm(p, arrival);
    if (!units_.empty() && p.timestamp != rtp_) Finish();
    if (units_.empty()) arrival_ = arrival;
    rtp_ = p.timestamp;
    const std::string& d = p.payload;
    if (d.empty()) return;
    const int type = d[0] & 0x1F;
    if (type == 24) {
      for (std::size_t at = 1; at + 2 <= d.size();) {
        const std::size_t n = (static_cast<std::uint8_t>(d[at]) << 8) | static_cast<std::uint8_t>(d[at + 1]);
        units_.push_back(d.substr(at + 2, n));
        at += 2 + n;
      }
    } else if (type == 28 && d.size() >= 2) {
      if (d[1] & 0x80) units_.push_back(std::string(1, static_cast<char>((d[0] & 0xE0) | (d[1] & 0x1F))));
      if (!units_.empty()) units_.back() += d.substr(2);
    } else {
      units_.push_back(d);
    }
  }
  std::vector<Frame> Take() {
    if (!units_.empty()) Finish();
    return std::move(frames_);
  }

 private:
  void Finish() {
    frames_.push_back({rtp_, Adler32(LengthPrefixed(units_)), arrival_});
    units_.clear();
  }
  void AddLatm(const vod_test::RtpHead& p, double arrival) {
    const std::string& d = p.payload;
    std::uint32_t rtp = p.timestamp;
    for (std::size_t at = 0; at < d.size(); rtp += 1024) {
      std::size_t n = 0;
      while (at < d.size() && static_cast<std::uint8_t>(d[at]) == 255) n += 255, ++at;
      if (at >= d.size()) break;
      n += static_cast<std::uint8_t>(d[at++]);
      frames_.push_back({rtp, Adler32(d.substr(at, n)), arrival});
      at += n;
    }
  }

  bool video_;
  std::uint32_t rtp_ = 0;
  double arrival_ = 0;
  std::vector<std::string> units_;
  std::vector<Frame> frames_;
};

// The clock rate of the description's medium of `kind` ("video", "audio").
int ClockOf(const std::string& sdp, const std::string& kind) {
  const std::size_t m = sdp.find("m=" + kind);
  const std::size_t map = m == std::string::npos ? m : sdp.find("a=rtpmap:", m);
  const std::size_t slash = map == std::string::npos ? map : sdp.find('/', map);
  return slash == std::string::npos ? 0 : std::atoi(sdp.c_str() + slash + 1);
}

// What one viewer got of one play: the answer's Range start, and per
// track ("video", "audio") the clock, the RTP-Info entry, the first
// packet's sequence number and the frames.
// A sender report: its wall-clock time (seconds since 1970) and RTP time.
struct Report {
  double wall;
  std::uint32_t rtp;
};
struct Track {
  int clock = 0;
  vod_test::RtpInfoEntry info;
  long long first_seq = -1;
  bool ended = false;  // a BYE came
  bool reported_first = false;  // a sender report came before the first packet
  std::vector<Report> reports;
  std::vector<Frame> frames;
};
struct Played {
  std::string failure;  // empty when the play went through
  double npt = NAN;
  std::map<std::string, Track> tracks;
};

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The sender report a compound RTCP packet opens with, if any.
bool ReadReport(const std::string& rtcp, Report* r) {
  QWRTSP::tRtcpPacket p;
  int consumed = 0;
  if (!QWRTSP::ParseRtcpPacket(reinterpret_cast<const std::uint8_t*>(rtcp.data()), static_cast<int>(rtcp.size()), p,
                               consumed) ||
      p.type != QWRTSP::kRtcpSR) {
    return false;
  }
  constexpr double kNtpUnixOffset = 2208988800.0;
  r->wall = p.ntp_seconds - kNtpUnixOffset + p.ntp_fraction / 4294967296.0;
  r->rtp = p.rtp_timestamp;
  return true;
}

bool HasBye(const std::string& rtcp) {
  for (std::size_t at = 0; at + 4 <= rtcp.size();) {
    if (static_cast<std::uint8_t>(rtcp[at + 1]) == 203) return true;
    at += 4 * (((static_cast<std::uint8_t>(rtcp[at + 2]) << 8) | static_cast<std::uint8_t>(rtcp[at + 3])) + 1);
  }
  return false;
}

// Plays `url` over RTSP/TCP with `range` (none when empty) to the end of
// every track (the server's BYE).
Played Play(int port, const std::string& url, const std::string& range) {
  Played r;
  RtspPeer viewer(port);
  const RtspPeer::Reply d = vod_test::Describe(viewer, url);
  if (d.status != 200) return r.failure = "DESCRIBE answered " + std::to_string(d.status), r;
  const std::vector<std::string> controls = vod_test::SetupInterleaved(viewer, url, d.body);
  if (controls.empty()) return r.failure = "a SETUP was refused", r;
  std::vector<std::string> kinds;
  std::vector<Depacketizer> depacketizers;
  for (const std::string& c : controls) {
    kinds.push_back(c == vod_test::TrackControl(d.body, "video") ? "video" : "audio");
    r.tracks[kinds.back()].clock = ClockOf(d.body, kinds.back());
    depacketizers.emplace_back(kinds.back() == "video");
  }
  viewer.Request("PLAY", url, range.empty() ? "" : "Range: " + range + "\r\n");
  const RtspPeer::Reply play = viewer.NextReply();
  if (play.status != 200) return r.failure = "PLAY answered " + std::to_string(play.status), r;
  const std::string npt = vod_test::HeaderValue(play.head, "Range");
  if (npt.rfind("npt=", 0) != 0) return r.failure = "no npt Range in " + play.head, r;
  r.npt = std::atof(npt.c_str() + 4);
  const auto info = vod_test::ReadRtpInfo(vod_test::HeaderValue(play.head, "RTP-Info"));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto e = info.find(controls[i]);
    if (e == info.end() || e->second.rtptime < 0) {
      return r.failure = "no rtptime for " + controls[i] + ": " + play.head, r;
    }
    r.tracks[kinds[i]].info = e->second;
  }
  for (std::size_t ended = 0; ended < controls.size();) {
    const RtspPeer::Frame f = viewer.NextFrame();
    const double arrival = WallSeconds();
    if (f.channel < 0) return r.failure = "the stream stopped before its end", r;
    const std::size_t i = static_cast<std::size_t>(f.channel / 2);
    if (i >= controls.size()) continue;
    Track& t = r.tracks[kinds[i]];
    if (f.channel % 2 != 0) {
      Report report;
      if (ReadReport(f.data, &report)) {
        if (t.first_seq < 0 && t.reports.empty()) t.reported_first = true;
        t.reports.push_back(report);
      }
      if (!t.ended && HasBye(f.data)) t.ended = true, ++ended;
      continue;
    }
    const vod_test::RtpHead h = vod_test::ReadRtpHead(f.data);
    if (t.first_seq < 0) t.first_seq = h.sequence;
    depacketizers[i].Add(h, arrival);
  }
  for (std::size_t i = 0; i < controls.size(); ++i) r.tracks[kinds[i]].frames = depacketizers[i].Take();
  return r;
}

// Where `frames` (checksums, in the order they came) lie among the file's
// samples: from frame *lead on, every frame has the bytes of the file's
// samples from *from on. The frames before *lead are none of the samples
// the file lists (ffprobe leaves out the sound of a cut that lies more
// than a second before what the file presents).
bool Align(const std::vector<Frame>& frames, const std::vector<Sample>& file, std::size_t* lead, std::size_t* from) {
  for (*lead = 0; *lead < frames.size(); ++*lead) {
    const std::size_t n = frames.size() - *lead;
    for (*from = 0; *from + n <= file.size(); ++*from) {
      std::size_t i = 0;
      while (i < n && frames[*lead + i].sum == file[*from + i].sum) ++i;
      if (i == n) return true;
    }
  }
  return false;
}

class VodTimeline : public VodServerSuite {
 protected:
  static void SetUpTestSuite() {
    const std::string vod = MakeVodFolder();
    const std::string source = H264Aac();
    if (source.empty()) return;
    // ffmpeg's own file: the video's B-frame shift and the AAC encoder
    // delay in edit lists; and the same rewritten so that its tracks start
    // at different times. The cut starts 0.96 s after a key frame, so its
    // sound begins more than a second before what it presents (ffprobe
    // lists the sound of the last second before the start only).
    std::filesystem::copy_file(source, vod + "/whole.mp4");
    for (const Layout& l : StaggeredLayouts("3.96")) {
      const std::string path = MakeFrom(source, l, "timeline_");
      if (path.empty()) return;
      std::filesystem::copy_file(path, vod + "/" + l.name);
    }
    StartServer(0x5 | kHttpServer,
                "[SS_RTSPSVR]\ntaskthread=2\n[SS_VOD]\ntaskthread=2\nopenerThread=2\n[SS_HTTP]\ntaskthread=1\n"
                "[publish]\nname=vod\n[vod]\ntype=2\npath=" + vod + "\n");
  }
  static std::string Path(const std::string& name) { return root_->file("vod/" + name); }
};

TEST_F(VodTimeline, EveryFrameIsMappedToTheTimeTheFilePresentsItAt) {
  // range: the PLAY's Range ("" none); from_start: the answer's Range is
  // 0 and every sample goes, from the first.
  const struct {
    const char* file;
    const char* range;
    bool from_start;
  } kCases[] = {
      {"whole.mp4", "", true},
      {"whole.mp4", "npt=3.5-", false},
      {"dash.mp4", "", true},
      {"dash.mp4", "npt=0.5-", true},  // inside the first key frame's second
      {"dash.mp4", "npt=4.5-", false},
      {"late_sound.mp4", "npt=0-", true},
      {"late_sound.mp4", "npt=3.1-", false},
      {"late_picture.mp4", "", true},
      {"late_picture.mp4", "npt=1.2-", true},  // before the second key frame, shown at 1.3 s
      {"late_picture.mp4", "npt=2.5-", false},
      {"cut.mp4", "", true},
      {"cut.mp4", "npt=0.02-", true},  // before the second key frame, shown at 0.04 s
      {"cut.mp4", "npt=1.5-", false},
  };
  constexpr std::size_t kCount = sizeof kCases / sizeof kCases[0];
  // The plays run side by side: each takes its file's time from where it
  // starts.
  std::vector<Played> played(kCount);
  {
    std::vector<std::thread> viewers;
    for (std::size_t i = 0; i < kCount; ++i) {
      viewers.emplace_back([&, i] { played[i] = Play(port_, Url(kCases[i].file), kCases[i].range); });
    }
    for (std::thread& t : viewers) t.join();
  }
  std::map<std::string, std::map<std::string, std::vector<Sample>>> files;
  for (const auto& c : kCases) {
    if (files.count(c.file) != 0) continue;
    files[c.file]["video"] = FileSamples(Path(c.file), "v");
    files[c.file]["audio"] = FileSamples(Path(c.file), "a");
  }
  for (std::size_t k = 0; k < kCount; ++k) {
    const auto& c = kCases[k];
    const Played& p = played[k];
    SCOPED_TRACE(std::string(c.file) + " played with Range " + (*c.range ? c.range : "(none)"));
    ASSERT_EQ(p.failure, "");
    if (c.from_start) {
      EXPECT_EQ(p.npt, 0.0);
    }
    ASSERT_EQ(p.tracks.size(), 2u);
    for (const auto& [kind, t] : p.tracks) {
      SCOPED_TRACE(kind);
      const std::vector<Sample>& file = files[c.file][kind];
      ASSERT_FALSE(file.empty());
      ASSERT_FALSE(t.frames.empty());
      ASSERT_GT(t.clock, 0);
      EXPECT_EQ(t.info.seq, t.first_seq) << "RTP-Info's seq names the first packet";
      std::size_t lead = 0, from = 0;
      ASSERT_TRUE(Align(t.frames, file, &lead, &from)) << "the frames are not a run of the file's samples";
      if (c.from_start) {
        EXPECT_EQ(from, 0u);
      }
      // Every sample to the end of the track.
      EXPECT_EQ(from + t.frames.size() - lead, file.size());
      if (kind == "video" && !c.from_start) {
        // The seek's key frame: the Range names when it is shown.
        EXPECT_NEAR(file[from].time, p.npt, 0.0005);
      }
      auto mapped = [&](const Frame& f) {
        return p.npt + static_cast<std::int32_t>(f.rtp - static_cast<std::uint32_t>(t.info.rtptime)) /
                           static_cast<double>(t.clock);
      };
      // Frames the file lists none of come first, from the start, and are
      // mapped before what the file presents.
      if (lead > 0) {
        EXPECT_EQ(from, 0u);
        EXPECT_LT(mapped(t.frames[lead - 1]), std::min(p.npt, file[0].time));
      }
      int wrong = 0;
      for (std::size_t i = lead; i < t.frames.size() && wrong < 5; ++i) {
        const double want = file[from + i - lead].time;
        if (std::abs(mapped(t.frames[i]) - want) > 0.001) {
          ADD_FAILURE() << "sample " << from + i - lead << " is mapped to " << mapped(t.frames[i])
                        << " s; the file presents it at " << want << " s";
          ++wrong;
        }
      }
    }
    // The sender reports: each track's first comes before its first
    // packet, and every report of either track names one instant of the
    // play's time line (its wall-clock time less its RTP time mapped as
    // the frames are is the same for all, to a unit of the RTP clock: the
    // reports of a track, and of its two tracks, must not move a receiver's
    // play against each other). No frame arrives before its time on that
    // line.
    std::vector<double> zero;  // the wall-clock time of npt 0, by each report
    for (const auto& [kind, t] : p.tracks) {
      EXPECT_TRUE(t.reported_first) << kind << ": no sender report before the first packet";
      for (const Report& r : t.reports) {
        zero.push_back(r.wall - (p.npt + static_cast<std::int32_t>(r.rtp - static_cast<std::uint32_t>(t.info.rtptime)) /
                                             static_cast<double>(t.clock)));
      }
    }
    ASSERT_FALSE(zero.empty());
    const auto [earliest, latest] = std::minmax_element(zero.begin(), zero.end());
    EXPECT_LE(*latest - *earliest, 0.0001) << "the reports disagree on when the play's time line is where";
    for (const auto& [kind, t] : p.tracks) {
      int early = 0;
      for (const Frame& f : t.frames) {
        const double due = *earliest + p.npt +
                           static_cast<std::int32_t>(f.rtp - static_cast<std::uint32_t>(t.info.rtptime)) /
                               static_cast<double>(t.clock);
        if (f.arrival < due - 0.003 && early++ < 5) {
          ADD_FAILURE() << kind << " frame at RTP time " << f.rtp << " came " << (due - f.arrival) * 1000
                        << " ms before its time";
        }
      }
    }
  }
}

// The NAL units of an Annex B frame (start codes of three or four bytes).
std::vector<std::string> AnnexBUnits(const std::string& frame) {
  std::vector<std::string> units;
  std::size_t at = frame.find(std::string("\0\0\1", 3));
  while (at != std::string::npos) {
    const std::size_t from = at + 3;
    std::size_t next = frame.find(std::string("\0\0\1", 3), from);
    std::size_t end = next == std::string::npos ? frame.size() : next;
    if (next != std::string::npos && end > from && frame[end - 1] == '\0') --end;  // a four-byte start code
    units.push_back(frame.substr(from, end - from));
    at = next;
  }
  return units;
}

// A frame the project's RTSP client queued: the time it gives the frame
// (from the range's start) and its bytes' checksum, as the file holds them.
struct Queued {
  std::int64_t media_time;  // 100-ns units
  std::uint32_t sum;
};
struct Pulled {
  std::string failure;
  int npt_ms = -1;
  std::vector<Queued> tracks[2];  // audio, video
};

// Plays `url` with the project's RTSP client from `from_ms` and takes every
// frame it queues until the last sample of each track (`last`: their
// checksums, audio then video) came, or 20 s passed.
Pulled PullAll(const std::string& url, int from_ms, const std::uint32_t last[2]) {
  Pulled r;
  client_test::PlayerSession session(url);
  if (!session.Create() || session.WaitForState({4}, 10000) != 4) return r.failure = "the client did not get ready", r;
  if (RTSPClient_Cmd(session.handle(), 0, from_ms) != 1 || session.WaitForState({5}, 10000) != 5) {
    return r.failure = "the client did not play", r;
  }
  std::vector<std::uint8_t> buffer(1 << 20);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool done[2] = {false, false};
  struct Raw {
    std::int64_t media_time;
    unsigned rtp;
    std::string bytes;
  };
  std::vector<Raw> raw[2];
  while (!(done[0] && done[1]) && std::chrono::steady_clock::now() < end) {
    bool any = false;
    for (int track = 0; track < 2; ++track) {
      int length = static_cast<int>(buffer.size());
      std::int64_t media_time = 0;
      unsigned rtp = 0;
      int flag = 0;
      if (RTSPClient_GetSample(session.handle(), track, buffer.data(), &length, &media_time, &rtp, &flag) != 1) {
        continue;
      }
      any = true;
      std::string bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
      done[track] = done[track] || Adler32(track == 1 ? LengthPrefixed(AnnexBUnits(bytes)) : bytes) == last[track];
      // The client queues a video frame's SEI unit as a frame of its own,
      // with the frame's time stamp: the units of one time stamp are one
      // sample of the file.
      if (track == 1 && !raw[1].empty() && raw[1].back().rtp == rtp) {
        raw[1].back().bytes += bytes;
      } else {
        raw[track].push_back({media_time, rtp, std::move(bytes)});
      }
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int track = 0; track < 2; ++track) {
    for (const Raw& f : raw[track]) {
      r.tracks[track].push_back({f.media_time, Adler32(track == 1 ? LengthPrefixed(AnnexBUnits(f.bytes)) : f.bytes)});
    }
  }
  r.npt_ms = RTSPClient_GetOption(session.handle(), 5);
  return r;
}

// The project's RTSP client gives each frame it queues the time the file
// presents it at, from the play's range start, whatever the track's first
// packet: in the bounded range of a file, the frames before the start (an
// encoder's priming, a cut's lead-in, the sound before a key frame) are
// dropped, and the track starts with its first frame at or after it, even
// where the RTP-Info time has wrapped past 2^32 from that frame (sound that
// starts 0.5 s in).
TEST_F(VodTimeline, TheProjectsClientGivesEachFrameTheTimeTheFilePresentsItAt) {
  const struct {
    const char* file;
    int from_ms;
  } kCases[] = {{"late_sound.mp4", 0}, {"late_picture.mp4", 0}, {"late_picture.mp4", 3000},
                {"cut.mp4", 0},        {"dash.mp4", 0},         {"whole.mp4", 2000}};
  constexpr std::size_t kCount = sizeof kCases / sizeof kCases[0];
  std::map<std::string, std::vector<Sample>> files[2];
  for (const auto& c : kCases) {
    files[0][c.file] = FileSamples(Path(c.file), "a");
    files[1][c.file] = FileSamples(Path(c.file), "v");
    ASSERT_FALSE(files[0][c.file].empty() || files[1][c.file].empty()) << c.file;
  }
  std::vector<Pulled> pulled(kCount);
  {
    std::vector<std::thread> viewers;
    for (std::size_t i = 0; i < kCount; ++i) {
      viewers.emplace_back([&, i] {
        const std::uint32_t last[2] = {files[0][kCases[i].file].back().sum, files[1][kCases[i].file].back().sum};
        pulled[i] = PullAll(Url(kCases[i].file), kCases[i].from_ms, last);
      });
    }
    for (std::thread& t : viewers) t.join();
  }
  for (std::size_t k = 0; k < kCount; ++k) {
    const auto& c = kCases[k];
    const Pulled& p = pulled[k];
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.from_ms) + " ms");
    ASSERT_EQ(p.failure, "");
    ASSERT_GE(p.npt_ms, 0);
    const double npt = p.npt_ms / 1000.0;
    for (int track = 0; track < 2; ++track) {
      SCOPED_TRACE(track == 0 ? "audio" : "video");
      const std::vector<Sample>& file = files[track][c.file];
      const std::vector<Queued>& got = p.tracks[track];
      ASSERT_FALSE(got.empty());
      // The first sample in file order that is presented at or after the
      // range's start opens the track; every one after it follows.
      std::size_t from = 0;
      while (from < file.size() && file[from].time < npt - 0.0005) ++from;
      ASSERT_EQ(got.size(), file.size() - from) << "the frames from sample " << from << " to the end";
      int wrong = 0;
      for (std::size_t i = 0; i < got.size() && wrong < 5; ++i) {
        const Sample& want = file[from + i];
        const double at = npt + static_cast<double>(got[i].media_time) / 1e7;
        if (got[i].sum != want.sum || std::abs(at - want.time) > 0.001) {
          ADD_FAILURE() << "frame " << i << " at " << at << " s is not sample " << from + i << " of the file, at "
                        << want.time << " s";
          ++wrong;
        }
      }
    }
  }
}

}  // namespace
