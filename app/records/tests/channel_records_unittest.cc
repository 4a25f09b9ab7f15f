/*
 * Checks the starting values, copying and resetting of the channel records, and that SharedRecord
 * hands out whole copies while another thread writes. The tests of the channel record reach its
 * text fields through one list of member pointers, so each check is a loop over that list.
 * FilledChannel gives them a record in which no field has its default value.
 */
#include "app/records/channel_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Every text field of a channel record, in declaration order.
std::vector<CString PTTChannelInfo::*> ChannelTexts() {
  // A text field added to the record has to be added here too, and the count in the first test
  // raised; a field missing from this list is not checked.
  return {&PTTChannelInfo::private_,
          &PTTChannelInfo::TOT,
          &PTTChannelInfo::regist,
          &PTTChannelInfo::recordable,
          &PTTChannelInfo::leader,
          &PTTChannelInfo::authType,
          &PTTChannelInfo::encrypted,
          &PTTChannelInfo::timestamp,
          &PTTChannelInfo::spare1,
          &PTTChannelInfo::expiredTime,
          &PTTChannelInfo::ID,
          &PTTChannelInfo::No,
          &PTTChannelInfo::Name,
          &PTTChannelInfo::NameLocal,
          &PTTChannelInfo::NameLocalLang,
          &PTTChannelInfo::Description,
          &PTTChannelInfo::DescriptionLocal,
          &PTTChannelInfo::DescriptionLocalLang,
          &PTTChannelInfo::Notification,
          &PTTChannelInfo::NotificationLocal,
          &PTTChannelInfo::NotificationLocalLang,
          &PTTChannelInfo::URL,
          &PTTChannelInfo::Function,
          &PTTChannelInfo::AudioQuality,
          &PTTChannelInfo::authKey2,
          &PTTChannelInfo::lastErrorCode,
          &PTTChannelInfo::lastErrorText,
          &PTTChannelInfo::OTP,
          &PTTChannelInfo::OTP2,
          &PTTChannelInfo::OTPURL,
          &PTTChannelInfo::spare2,
          &PTTChannelInfo::textChatEnable,
          &PTTChannelInfo::lockedSoundId,
          &PTTChannelInfo::unlockedSoundId,
          &PTTChannelInfo::lockedByOtherSoundId};
}

PTTChannelInfo FilledChannel() {
  PTTChannelInfo info;
  int n = 0;
  // Each field gets its own text, from "value0" in private_ to "value34" in lockedByOtherSoundId,
  // so a copy that skips or swaps fields shows up.
  for (auto field : ChannelTexts()) info.*field = CString("value") + CString(std::to_string(n++));
  info.configured = true;
  return info;
}

TEST(PTTChannelInfo, StartsEmptyWithChatOff) {
  const auto texts = ChannelTexts();
  // Stops the test when the list and the expected number of fields part ways, before the loop
  // checks an incomplete list.
  ASSERT_EQ(texts.size(), 35u);
  PTTChannelInfo info;
  for (auto field : texts) {
    // The one text that does not start empty: it holds the word "false".
    if (field == &PTTChannelInfo::textChatEnable) {
      EXPECT_EQ(info.*field, "false");
    } else {
      EXPECT_TRUE((info.*field).IsEmpty());
    }
  }
  EXPECT_FALSE(info.configured);
}

TEST(PTTChannelInfo, CopyAndAssignTakeEveryField) {
  const PTTChannelInfo source = FilledChannel();
  // The copy constructor and the assignment are separate paths, so both are tried against the same
  // source.
  PTTChannelInfo copied(source);
  PTTChannelInfo assigned;
  assigned = source;
  for (auto field : ChannelTexts()) {
    EXPECT_EQ(copied.*field, source.*field);
    EXPECT_EQ(assigned.*field, source.*field);
  }
  EXPECT_TRUE(copied.configured);
  EXPECT_TRUE(assigned.configured);
}

TEST(PTTChannelInfo, ResetEmptiesTextsAndKeepsTheFlag) {
  PTTChannelInfo info = FilledChannel();
  info.Reset();
  for (auto field : ChannelTexts()) {
    EXPECT_EQ(info.*field, field == &PTTChannelInfo::textChatEnable ? "false" : "");
  }
  // Reset restores the texts to those of a new record but leaves configured as FilledChannel set
  // it.
  EXPECT_TRUE(info.configured);
}

TEST(ChannelStatus, DefaultsAndCopiesKeepTimesBitForBit) {
  ChannelStatus fresh;
  EXPECT_EQ(fresh.memberCount, 1);
  EXPECT_EQ(fresh.busyState, 1);
  EXPECT_EQ(fresh.groupEnabled, 1);
  EXPECT_EQ(fresh.audioEnabled, 1);
  EXPECT_EQ(fresh.joinNumber, 0);
  EXPECT_EQ(fresh.groupNumber, 0);
  EXPECT_FALSE(fresh.channelLocked || fresh.requestPending || fresh.connected || fresh.groupLocked ||
               fresh.groupRequestPending || fresh.groupCallActive);
  EXPECT_TRUE(fresh.talkerId.IsEmpty() && fresh.ownName.IsEmpty() && fresh.partnerId.IsEmpty());

  ChannelStatus status;
  status.talkerId = "u1";
  // SYSTEMTIME lists year, month, weekday, day and then the time: Sunday 13 December 2026,
  // 23:59:58.999.
  status.lastLockTime = SYSTEMTIME{2026, 12, 0, 13, 23, 59, 58, 999};
  const ChannelStatus copy(status);
  // The structure is eight 16-bit numbers without padding, so comparing bytes compares exactly its
  // values.
  EXPECT_EQ(std::memcmp(&copy.lastLockTime, &status.lastLockTime, sizeof(SYSTEMTIME)), 0);
  // This time was never set, so the copy must carry over the starting value as well.
  EXPECT_EQ(std::memcmp(&copy.lastUnlockTime, &status.lastUnlockTime, sizeof(SYSTEMTIME)), 0);
  EXPECT_EQ(copy.talkerId, "u1");
}

TEST(ChannelUserInfoAndChatMessageInfo, StartWithTheirDefaults) {
  ChannelUserInfo user;
  EXPECT_EQ(user.status, 1);
  ChatMessageInfo chat;
  EXPECT_EQ(chat._id, 0);
  EXPECT_EQ(chat.isSender, 0);
  EXPECT_EQ(chat.isChat, 1);
  EXPECT_EQ(chat.reserved1 + chat.reserved2, 0);
  EXPECT_TRUE(chat.message.IsEmpty() && chat.reserved4.IsEmpty());
}

// A copy taken while another thread keeps assigning the shared record is
// always one whole record, never a mix, and never changes afterwards.
TEST(SharedRecord, CopiesAreWholeWhileAnotherThreadWrites) {
  SharedRecord<PTTChannelInfo> shared;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    PTTChannelInfo a = FilledChannel();
    PTTChannelInfo b;
    // Every field of this record holds the same text, so a single field from the other record
    // gives a mix away.
    for (auto field : ChannelTexts()) b.*field = "other text that is long enough to need its own buffer";
    // The first round assigns b, the next a, and so on until the flag is set.
    for (int i = 0; !stop.load(); ++i) shared.Assign(i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    PTTChannelInfo copy = shared.Copy();
    const CString first = copy.private_;
    for (auto field : ChannelTexts()) {
      // The first field tells which record was copied, and the other fields must then belong to
      // the same one.
      if (first == "other text that is long enough to need its own buffer") {
        ASSERT_EQ(copy.*field, first);
      } else if (!first.IsEmpty()) {
        // The numbers differ from field to field, so only the common beginning is compared. An
        // empty first field means that the writer has assigned nothing yet, and nothing is
        // compared.
        ASSERT_TRUE((copy.*field).Left(5) == "value");
      }
    }
    ASSERT_EQ(copy.private_, first);
  }
  // The writer loops until it sees the flag, so the join would never return without it.
  stop = true;
  writer.join();
}

}  // namespace
