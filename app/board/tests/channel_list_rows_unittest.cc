// The channel lists' rows, the picker's sort and the pop-up's choice.
#include "app/board/channel_list_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds channel records in memory and checks the row texts made from one, the sorted row order
// and the copying of ticked records into a chosen list. Tests that need more than ID, number and
// name set those fields themselves. No parsing is involved.
PTTChannelInfo NamedRecord(const std::string& id, const char* no) {
  PTTChannelInfo r;
  r.ID = id;
  r.No = no;
  r.Name = "n" + id;
  r.configured = true;
  return r;
}

TEST(ChannelListRowsTest, RowTexts) {
  PTTChannelInfo r = NamedRecord("55", "");
  r.NameLocal = "local";
  r.Description = "desc";
  r.DescriptionLocal = "dlocal";
  r.DescriptionLocalLang = "ko";
  r.private_ = "true";
  const ChannelListRow row = MakeChannelListRow(r);
  // An empty number is replaced by the ID.
  EXPECT_STREQ(row.number, "55");
  EXPECT_STREQ(row.name, "n55");  // no language for the local name
  // The local text wins here because its language is set.
  EXPECT_STREQ(row.description, "dlocal");
  EXPECT_TRUE(row.locked);
}

TEST(ChannelListRowsTest, SortByNumber) {
  const std::vector<PTTChannelInfo> records = {NamedRecord("a", "10"), NamedRecord("b", "9"), NamedRecord("c", "07"),
                                               NamedRecord("d", "7"), NamedRecord("e", "x")};
  // The result holds indices: "x" sorts first, 07 and 7 tie and keep their input order, then come
  // 9 and 10.
  EXPECT_EQ(SortedRowOrder(records, true), (std::vector<int>{4, 2, 3, 1, 0}));
  EXPECT_EQ(SortedRowOrder(records, false), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(SortedRowOrder({}, true).empty());
}

TEST(ChannelListRowsTest, ChooseAtMost32InListOrder) {
  PTTChannelList all;
  for (int i = 0; i < 40; ++i) all.AddItem(NamedRecord("c" + std::to_string(i), ""));
  PTTChannelList chosen;
  ChooseChannels(all, std::vector<bool>(40, true), chosen);
  // Forty are ticked, but choosing stops at 32.
  ASSERT_EQ(chosen.GetSize(), 32);
  EXPECT_STREQ(chosen.GetItem(0).ID, "c0");
  EXPECT_STREQ(chosen.GetItem(31).ID, "c31");

  PTTChannelList some;
  std::vector<bool> checked(40, false);
  checked[3] = checked[1] = true;
  ChooseChannels(all, checked, some);
  ChooseChannels(all, checked, some);  // a second OK adds no duplicates
  ASSERT_EQ(some.GetSize(), 2);
  EXPECT_STREQ(some.GetItem(0).ID, "c1");

  PTTChannelList none;
  ChooseChannels(PTTChannelList(), {}, none);
  EXPECT_EQ(none.GetSize(), 0);
}

}  // namespace
