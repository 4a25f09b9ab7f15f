// The channel configuration that the discovery web service sends after a
// log-in, read into the account's provisioning values and its channels.
// Two shapes: the plain one, whose root element is the configuration, and
// the web API's envelope (message/header, message/response/QrxChannelConfig).
//
// Pure: the parse touches no list, slot, database or window. The board
// applies the result (ChannelConfig) to its lists, slots and the database.
#pragma once

#include <string>
#include <vector>

#include "app/board/provision_info.h"
#include "app/records/channel_records.h"
#include "platform/core/cstring.h"

enum class ConfigShape { plain, envelope };

struct ChannelConfigEntry {
  PTTChannelInfo channel;
  bool expired = false;    // its expiry time is not after the parse's "now"
  bool duplicate = false;  // an earlier unexpired entry had the same ID
};

struct ChannelConfig {
  bool ok = false;            // the text was accepted
  CString errorCode;          // envelope error reply: response/code
  ProvisionInfo provision;    // reset values unless filled by the text
  int leaderCount = 0;        // entries with a non-empty "leader" attribute
  bool channelsRead = false;  // the configuration element was reached: the channel list is replaced
  CString channelsTimestamp;
  std::vector<ChannelConfigEntry> entries;  // every channel entry, in document order
};

// What the parse needs from outside, so that a test can fix it.
struct ConfigContext {
  CString discoveryAddress;  // the log-in's discovery-server address
  CString nowLocal;          // local time "YYYYMMDDhhmmss" for the expiry test
};

// The current local time as "YYYYMMDDhhmmss".
CString LocalNowText();

// The text may start with a byte-order mark and blanks; then it must begin
// with "<?xml" or "<message>" and be well-formed XML. Comments and text
// between list items are not entries; elements of any name are.
ChannelConfig ParseChannelConfig(const CString& text, ConfigShape shape, const ConfigContext& context);

// The configured-channel list of a parse: the unexpired entries, the first
// of each ID, ascending by the numeric value of No (equal numbers in
// document order).
std::vector<PTTChannelInfo> ConfiguredChannels(const ChannelConfig& config);

// One row of the connected-channels table: a channel put on a free slot.
struct SlotRow {
  int slot = -1;
  PTTChannelInfo channel;
};
// Envelope shape: every unexpired channel, once per ID, in document order,
// goes to the first free slot (slot_free[i] true: slot i is neither
// connected nor showing a configured channel). Channels beyond the free
// slots get none.
std::vector<SlotRow> AssignSlots(const ChannelConfig& config, std::vector<bool> slot_free);

// Envelope shape: the IDs, once each, of the channels whose "recordable"
// does not begin with "true" (letter case ignored); their stored clips go.
// Entries without an ID name no channel and are left out.
std::vector<CString> ChannelsWithoutRecording(const ChannelConfig& config);

// UTC "YYYYMMDDhhmmss" (each part by the atoi rule) as local time in the
// same form, by the zone's rules in force on that date (daylight saving
// included). Empty when the parts make no valid date.
CString ExpiryToLocal(const CString& utc14);

// The port of a URL: the one written, else 80 or 443 for http and https;
// 0 when there is none.
int UrlPortOf(const CString& url);
