/*
 * Turns channel records into list rows, a sorted row order and a chosen subset, leaving the source
 * records unchanged.
 */
#include "app/board/channel_list_rows.h"

#include <algorithm>
#include <numeric>

#include "app/board/board_layout.h"
#include "app/board/tile_model.h"

ChannelListRow MakeChannelListRow(const PTTChannelInfo& record) {
  return {DisplayNumber(record), DisplayName(record), DisplayDescription(record), IsPasswordChannel(record)};
}

std::vector<int> SortedRowOrder(const std::vector<PTTChannelInfo>& records, bool ascending) {
  std::vector<int> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    // Sorts by the number the row displays, so a channel without a No is placed by its ID.
    const long long va = ChannelNumberValue(DisplayNumber(records[static_cast<std::size_t>(a)]));
    const long long vb = ChannelNumberValue(DisplayNumber(records[static_cast<std::size_t>(b)]));
    // Both directions compare strictly, which keeps equal numbers in their original order when
    // descending too.
    return ascending ? va < vb : va > vb;
  });
  return order;
}

void ChooseChannels(const PTTChannelList& all, const std::vector<bool>& checked, PTTChannelList& chosen) {
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (checked[i]) {
      // checked is matched to all by position, so both must have the same order.
      const PTTChannelInfo record = all.GetItem(static_cast<int>(i));
      if (!chosen.HasItem(record.ID)) chosen.AddItem(record);
    }
    if (chosen.GetSize() >= kBoardSlots) break;
  }
}
