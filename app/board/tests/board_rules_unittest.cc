// The board's rules without a window: the channel lists, the version test
// and the tile layout with its paging.
#include <gtest/gtest.h>

#include <thread>

#include "app/board/board_layout.h"
#include "app/board/ptt_channel_list.h"
#include "app/board/version_check.h"

namespace {

// Marked configured so that a found record can be told from the empty one a failed lookup returns.
PTTChannelInfo Record(const char* id, const char* no, const char* url = "") {
  PTTChannelInfo r;
  r.ID = id;
  r.No = no;
  r.URL = url;
  r.configured = true;
  return r;
}

TEST(PTTChannelListTest, LookupsEraseAndSort) {
  PTTChannelList list;
  list.AddItem(Record("a", "10", "rtsp://x/a"));
  list.AddItem(Record("b", "9", "rtsp://x/b"));
  list.AddItem(Record("c", ""));
  list.AddItem(Record("d", "9"));

  EXPECT_TRUE(list.HasItem("a"));
  EXPECT_FALSE(list.HasItem("A"));
  EXPECT_STREQ(list.GetItem(CString("b")).URL, "rtsp://x/b");
  // The four records have indexes 0 to 3, so these are the nearest misses on either side. A miss
  // returns a default record, whose textChatEnable is "false" and not empty.
  for (int outside : {-1, 4}) {
    const PTTChannelInfo empty = list.GetItem(outside);
    EXPECT_FALSE(empty.configured);
    EXPECT_STREQ(empty.ID, "");
    EXPECT_STREQ(empty.textChatEnable, "false");
  }
  EXPECT_FALSE(list.GetItem(CString("zz")).configured);

  // The empty number of "c" sorts before 9. Compared as text, "10" would have put "a" ahead of "b"
  // and "d".
  list.SortItem();
  std::vector<std::string> order;
  for (const auto& r : list.Items()) order.push_back(r.ID.str());
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "d", "a"}));  // numeric, equal numbers keep their order

  // Erased by the key it is found by: the ID, whatever the URL says.
  EXPECT_TRUE(list.EraseItem(Record("b", "", "rtsp://other/b")));
  EXPECT_FALSE(list.HasItem("b"));
  EXPECT_FALSE(list.EraseItem(Record("b", "")));
  EXPECT_EQ(list.GetSize(), 3);
}

// The writer keeps emptying and refilling the list while this thread reads it. A reader may meet
// any length, even none, but each record it sees must be complete.
TEST(PTTChannelListTest, ConcurrentReadersSeeWholeLists) {
  PTTChannelList list;
  std::thread writer([&] {
    for (int round = 0; round < 200; ++round) {
      list.Clear();
      for (int i = 0; i < 8; ++i) list.AddItem(Record("x", "1"));
      list.SortItem();
    }
  });
  for (int round = 0; round < 200; ++round) {
    for (const auto& r : list.Items()) ASSERT_STREQ(r.ID, "x");
    // The index may lie past the end while the writer is refilling, so the call only has to
    // return.
    list.GetItem(round % 8);
  }
  // The writer holds the list by reference and must end before the list goes out of scope.
  writer.join();
}

// The reset gives the same defaults as a new record, textChatEnable "false" included, but leaves
// timestamp, spare1 and expiredTime alone.
TEST(ChannelRecordTest, ResetKeepsTheTimeFields) {
  PTTChannelInfo r = Record("a", "1", "u");
  r.timestamp = "ts";
  r.spare1 = "s";
  r.expiredTime = "20300101000000";
  r.authKey2 = "secret";
  r.textChatEnable = "true";
  ResetChannelRecord(r);
  EXPECT_STREQ(r.ID, "");
  EXPECT_STREQ(r.authKey2, "");
  EXPECT_STREQ(r.timestamp, "ts");
  EXPECT_STREQ(r.spare1, "s");
  EXPECT_STREQ(r.expiredTime, "20300101000000");
  EXPECT_STREQ(r.textChatEnable, "false");
  EXPECT_FALSE(r.configured);
}

TEST(VersionCheckTest, ThreeNumbersInOrder) {
  const struct {
    const char* program;
    const char* minimum;
    bool upToDate;
  } cases[] = {
      {"2.0.0", "1.5.0", true},   // a newer major wins over a smaller minor
      {"1.5.0", "1.5.0", true},
      {"1.4.9", "1.5.0", false},
      {"1.5.0", "1.5.1", false},
      {"1.10.0", "1.9.0", true},  // numbers, not text
      {"1.5", "1.5.0", true},     // a missing part is 0
      {"1.5.0.7", "1.5.0.9", true},  // only three parts count
      {"1.5.0", "", true},        // no minimum
      {"", "0.0.1", false},
      {"1.x.3", "1.0.4", false},  // no digits read as 0
      {"3.0.0", "abc", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUpToDate(c.program, c.minimum), c.upToDate) << c.program << " against " << c.minimum;
  }
}

// The checks have an order: an up-to-date program proceeds even under "must", a confirmed update
// opens the address and closes, and only a declined one looks at the upgrade text, which must be
// exactly "must" to close.
TEST(VersionCheckTest, UpdateDecisions) {
  EXPECT_EQ(DecideUpdate(true, false, "must"), UpdateAction::proceed);
  EXPECT_EQ(DecideUpdate(false, true, ""), UpdateAction::open_and_close);
  EXPECT_EQ(DecideUpdate(false, false, "must"), UpdateAction::close);
  EXPECT_EQ(DecideUpdate(false, false, "Must"), UpdateAction::proceed);
  EXPECT_EQ(DecideUpdate(false, false, ""), UpdateAction::proceed);
  EXPECT_TRUE(IsWebAddress("https://update.example/x"));
  EXPECT_TRUE(IsWebAddress("HTTP://update.example"));
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "", "httpx://a", "/bin/sh"}) {
    EXPECT_FALSE(IsWebAddress(refused)) << refused;
  }
}

// scrollMax is the index of the last page, not the number of pages: 32 tiles at 8 per page make 4
// pages, so 3, and at 10 per page the last page is partly filled and it is 3 again. One row needs
// a height of 228 and each further row 216. At width 1140 the fifth column no longer fits, and
// half of the 225 pixels beyond 915, rounded down, becomes the margin of 112.
TEST(BoardLayoutTest, GridAndMargins) {
  const struct {
    int width, height;
    int perRow, marginX, rows, scrollMax;
  } cases[] = {
      {915 + 0, 228 + 216, 4, 0, 2, 3},   // 4 per row, 2 rows: 4 pages
      {1141, 228 + 216, 5, 0, 2, 3},      // 5 per row: 10 per page, 4 pages
      {1140, 228 + 216, 4, 112, 2, 3},
      {915, 228 + 216 * 7, 4, 0, 8, 0},   // every tile fits
      {224, 228, 1, 0, 1, 31},            // room for exactly one tile
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const BoardLayout layout = ComputeBoardLayout(c.width, c.height, 0);
    EXPECT_EQ(layout.tiles[0].x, 12 + c.marginX);
    EXPECT_EQ(layout.tiles[0].width, 212);
    EXPECT_EQ(layout.scrollMax, c.scrollMax);
    if (c.scrollMax > 0) {
      EXPECT_EQ(layout.tilesPerRow, c.perRow);
      EXPECT_EQ(layout.rows, c.rows);
      EXPECT_EQ(layout.tilesPerPage, c.perRow * c.rows);
    }
    EXPECT_EQ(layout.tiles[c.perRow].x, 12 + c.marginX);  // the next row starts at the left
    // With one row per page, the tile after a full row belongs to the next page and takes the
    // first tile's place, so y does not change. Otherwise it sits one row lower, at 216.
    EXPECT_EQ(layout.tiles[c.perRow].y, layout.tiles[0].y + (c.scrollMax > 0 && c.rows == 1 ? 0 : 216));
    EXPECT_EQ(layout.scrollBar.x, c.width - 15);
  }
}

TEST(BoardLayoutTest, PagesShowTheirTilesInTheFirstPagesPlaces) {
  const BoardLayout first = ComputeBoardLayout(915, 228 + 216, 0);
  EXPECT_EQ(first.firstShown, 0);
  EXPECT_EQ(first.lastShown, 7);
  const BoardLayout last = ComputeBoardLayout(915, 228 + 216, 3);
  EXPECT_EQ(last.firstShown, 24);
  EXPECT_EQ(last.lastShown, 31);
  // Hidden tiles are given places too, so the positions are compared for all 32 and not just for
  // the page shown.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(last.shown[i], i >= 24) << i;
    // Tile i sits where tile i mod 8 sits on the first page.
    EXPECT_EQ(last.tiles[i].x, first.tiles[i % 8].x) << i;
    EXPECT_EQ(last.tiles[i].y, first.tiles[i % 8].y) << i;
  }
  EXPECT_EQ(ComputeBoardLayout(915, 228 + 216, 9).position, 3);  // past the last page
  EXPECT_EQ(ComputeBoardLayout(915, 228 + 216, -4).position, 0);
  // All 32 tiles fit here, so the requested page 2 falls back to 0.
  const BoardLayout all = ComputeBoardLayout(2000, 2000, 2);
  EXPECT_EQ(all.scrollMax, 0);
  EXPECT_EQ(all.position, 0);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(all.shown[i]);
}

// Sizes on both sides of the one-tile limit, 224 by 228, and down to nothing. Even there a page
// holds at least one tile, which keeps the page count finite, and the requested page 5 is brought
// into range.
TEST(BoardLayoutTest, TinySizesStillLayOut) {
  for (int w : {0, 1, 100, 223, 224, 915, 8000}) {
    for (int h : {0, 5, 100, 227, 228, 500}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      const BoardLayout layout = ComputeBoardLayout(w, h, 5);
      EXPECT_GE(layout.tilesPerPage, 1);
      EXPECT_GE(layout.position, 0);
      EXPECT_LE(layout.position, layout.scrollMax);
      EXPECT_LE(layout.lastShown, 31);
      int shown = 0;
      for (bool s : layout.shown) shown += s;
      EXPECT_GE(shown, 1);
      EXPECT_GE(layout.scrollBar.height, 0);
    }
  }
}

// The values are those of the Win32 SB_ scroll codes, written out so the rules need no window
// header. The arguments are the code, the current page, the thumb's page and the last page.
TEST(BoardLayoutTest, ScrollCodes) {
  enum { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5, kEnd = 8 };
  EXPECT_EQ(ScrollPositionAfter(kLineDown, 3, 0, 3), 3);  // past the last page keeps the last
  EXPECT_EQ(ScrollPositionAfter(kPageDown, 1, 0, 3), 2);
  EXPECT_EQ(ScrollPositionAfter(kLineUp, 0, 0, 3), 0);
  EXPECT_EQ(ScrollPositionAfter(kPageUp, 2, 0, 3), 1);
  EXPECT_EQ(ScrollPositionAfter(kThumbTrack, 0, 2, 3), 2);
  // A thumb page beyond the end is cut to the last page, 7 to 3. Only tracking reads the thumb:
  // kThumbPosition below stays on page 2 although the thumb says 0.
  EXPECT_EQ(ScrollPositionAfter(kThumbTrack, 0, 7, 3), 3);
  EXPECT_EQ(ScrollPositionAfter(kThumbPosition, 2, 0, 3), 2);  // re-lays out, same page
  EXPECT_EQ(ScrollPositionAfter(kEnd, 1, 0, 3), 1);
}

}  // namespace
