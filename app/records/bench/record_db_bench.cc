// The clip table's day listing and range marking against table size. Each
// channel has about 100 clips a day whatever the table's size, so a time
// that follows the day's rows stays flat from 10 thousand to 1 million
// rows, while a scan of the table would grow a hundredfold.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "app/records/record_db.h"

namespace {

constexpr int kChannels = 10;
constexpr int kClipsPerChannelDay = 100;

struct Table {
  std::string folder;
  std::unique_ptr<RecordDB> db;
  int days = 0;
  ~Table() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

std::string DayText(int day, int second_of_day) {
  // Days from 2020-01-01, in UTC (the benchmark runs with TZ=UTC).
  std::tm tm{};
  tm.tm_year = 120;
  tm.tm_mday = 1 + day;
  tm.tm_sec = second_of_day;
  const time_t t = timegm(&tm);
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Fills the table through its own connection in one transaction; filing
// clip by clip through RecordDB would time the disk, not the queries.
std::unique_ptr<Table> MakeTable(int rows) {
  auto table = std::make_unique<Table>();
  std::string pattern = (std::filesystem::temp_directory_path() / "record_bench_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
  table->folder = pattern;
  table->db = std::make_unique<RecordDB>(table->folder);
  if (!table->db->Open()) return nullptr;
  table->days = rows / (kChannels * kClipsPerChannelDay);
  CppSQLite3DB fill;
  fill.OpenFile(table->folder + "/Corvala.db");
  fill.RunStatement("pragma synchronous=off");
  fill.RunStatement("begin");
  for (int day = 0; day < table->days; ++day) {
    for (int clip = 0; clip < kClipsPerChannelDay; ++clip) {
      const std::string saved = DayText(day, clip * 600);
      for (int channel = 0; channel < kChannels; ++channel) {
        fill.RunStatement(
            "insert into ptt(isSender, lockedName, filePath, channelId, fileSize, savedTime, serverAddress, "
            "serverId, isPlay, reserved1, reserved2) values(0, 'Kim', ?, ?, 3200, ?, '10.0.0.1', 'S1', 0, 0, 0)",
            {SqlText("/clips/" + std::to_string(day) + "/" + std::to_string(clip) + ".wav"),
             SqlText(std::to_string(channel)), SqlText(saved)});
      }
    }
  }
  fill.RunStatement("commit");
  return table;
}

Table& TableOf(int rows) {
  static std::map<int, std::unique_ptr<Table>> tables;
  auto& table = tables[rows];
  if (!table) table = MakeTable(rows);
  return *table;
}

LoginInfo Login() {
  LoginInfo login;
  login.server.IP = "10.0.0.1";
  login.server.ID = "S1";
  return login;
}

void BM_ListDay(benchmark::State& state) {
  Table& table = TableOf(static_cast<int>(state.range(0)));
  PTTChannelInfo channel;
  channel.ID = "3";
  const std::string day = DayText(table.days / 2, 0);
  std::vector<PTTRecordInfo> rows;
  for (auto _ : state) {
    auto hold = table.db->Hold();
    benchmark::DoNotOptimize(table.db->SelectPTT(day.c_str(), channel, Login()));
    table.db->GetPTTList(rows);
  }
  state.counters["rows_listed"] = static_cast<double>(rows.size());
}

void BM_MarkDayHeard(benchmark::State& state) {
  Table& table = TableOf(static_cast<int>(state.range(0)));
  PTTChannelInfo channel;
  channel.ID = "3";
  std::vector<PTTRecordInfo> rows;
  {
    auto hold = table.db->Hold();
    table.db->SelectPTT(DayText(table.days / 2, 0).c_str(), channel, Login());
    table.db->GetPTTList(rows);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.db->SetPlayedRange(rows.front()._id, rows.back()._id, channel.ID));
  }
  state.counters["rows_marked"] = static_cast<double>(rows.size());
}

BENCHMARK(BM_ListDay)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkDayHeard)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
