/*
 * Turns the discovery service's reply into a ChannelConfig and derives the board's lists from it.
 * ParseChannelConfig strips the lead, loads the XML, finds the configuration element for the given
 * shape and passes it to the Read functions, which each look up their own section and leave the
 * defaults alone when it is absent. Expired and duplicate channels are flagged rather than
 * dropped, so ConfiguredChannels, AssignSlots and ChannelsWithoutRecording can each apply their
 * own filter to the same entries.
 */
#include "app/board/channel_config.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>

#include "app/board/ptt_channel_list.h"
#include "app/records/record_time.h"
#include "common/xml_node.h"

namespace {

using zelbase::xml_node;
using Node = std::unique_ptr<xml_node>;

CString ChildText(const xml_node& node, const char* name) {
  std::string text;
  node.get_child_text(name, text);
  return CString(text);
}

CString Attribute(const xml_node& node, const char* name) {
  std::string text;
  node.get_attribute(name, text);
  return CString(text);
}

// An empty value never overwrites, so a missing or blank element keeps the field's default; a
// reply cannot clear such a field by sending it empty.
void TakeIfSet(CString& field, const CString& value) {
  if (!value.IsEmpty()) field = value;
}

bool IsElement(const xml_node& node) { return node.native()->type == XML_ELEMENT_NODE; }

// A list: the first child of the item's name and every following sibling
// element, whatever its name (comments and text are not items).
template <class Visit>
void WalkList(const xml_node& parent, const char* item, Visit&& visit) {
  // The walk starts at the first child with the item's name, so elements ahead of it are not
  // visited.
  for (Node node = parent.select_single_node(item); node; node = node->next_sibling()) {
    if (IsElement(*node)) visit(*node);
  }
}

// Skips a byte-order mark and blanks; the rest must open as an XML text or
// the web API's envelope.
bool StripLead(const std::string& text, std::string_view& body) {
  // body is a view into text, so text must outlive it and stay unchanged while it is in use.
  std::string_view view(text);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) view.remove_prefix(1);
  // A plain configuration needs its XML declaration, and an envelope may start directly with its
  // root only if that tag has no attributes.
  if (view.substr(0, 5) != "<?xml" && view.substr(0, 9) != "<message>") return false;
  body = view;
  return true;
}

void ReadAuth(const xml_node& config, ConfigShape shape, ProvisionInfo& p) {
  Node auth = config.select_single_node("Auth");
  if (!auth) return;
  TakeIfSet(p.OTPURL, ChildText(*auth, "OTPURL"));
  TakeIfSet(p.Token, ChildText(*auth, "Token"));
  // The alias is an attribute of the element, while its text is read through the parent.
  if (Node crt = auth->select_single_node("CRT")) {
    TakeIfSet(p.CRTAliasName, Attribute(*crt, "aliasName"));
    TakeIfSet(p.CRT, ChildText(*auth, "CRT"));
  }
  // The plain shape ignores this element even if it is sent.
  if (shape == ConfigShape::envelope) {
    TakeIfSet(p.RemainingDaysForPasswordUpdate, ChildText(*auth, "RemainingDaysForPasswordUpdate"));
  }
}

void ReadProfile(const xml_node& config, ConfigShape shape, ProvisionInfo& p) {
  Node profile = config.select_single_node("Profile");
  if (!profile) return;
  TakeIfSet(p.UserName, ChildText(*profile, "UserName"));
  TakeIfSet(p.Info, ChildText(*profile, "Info"));
  TakeIfSet(p.JobTitle, ChildText(*profile, "JobTitle"));
  TakeIfSet(p.GroupName, ChildText(*profile, "GroupName"));
  Node roles = profile->select_single_node("RoleList");
  if (!roles) return;
  // The plain shape carries the role's attributes on RoleList itself, the envelope on its first
  // Role. Moving roles leaves it null, so it must not be used after this line.
  Node role = shape == ConfigShape::plain ? std::move(roles) : roles->select_single_node("Role");
  if (!role) return;
  // Assigned without TakeIfSet: once a role element is found, a missing attribute empties the
  // field.
  p.RoleName = Attribute(*role, "name");
  p.RoleTypeCode = Attribute(*role, "typeCode");
}

// The unified-communication address is rewritten to the discovery server
// the user logged in to; only the port of the sent address is kept.
CString RewriteUcServer(const CString& value, const CString& address) {
  const int port = UrlPortOf(value);
  CString out = "vokx://" + address.str();
  if (port > 0) out.AppendFormat(":%d", port);
  return out;
}

void ReadProvision(const xml_node& config, const ConfigContext& context, ProvisionInfo& p) {
  Node provision = config.select_single_node("Provision");
  if (!provision) return;
  p.Timestamp = Attribute(*provision, "timestamp");
  TakeIfSet(p.KeepAlive, ChildText(*provision, "KeepAlive"));
  TakeIfSet(p.VAD, ChildText(*provision, "VAD"));
  if (Node audio = provision->select_single_node("Audio")) {
    if (Node codecs = audio->select_single_node("Codecs")) TakeIfSet(p.Codec, ChildText(*codecs, "Codec"));
  }
  // Absent or empty means "off" here, whatever the field held before; this applies only when there
  // is a Provision element.
  const CString group_call = ChildText(*provision, "GroupCall");
  p.GroupCall = group_call.IsEmpty() ? CString("off") : group_call;
  const CString discret = ChildText(*provision, "DiscretListening");
  p.DiscretListening = discret.IsEmpty() ? CString("off") : discret;
  TakeIfSet(p.UserSearchURL, ChildText(*provision, "UserSearchURL"));
  const CString uc = ChildText(*provision, "UCServerURL");
  if (!uc.IsEmpty()) p.UCServerURL = RewriteUcServer(uc, context.discoveryAddress);
  TakeIfSet(p.UCServerURL_web, ChildText(*provision, "UCServerURL_web"));
  TakeIfSet(p.ServerVersion, ChildText(*provision, "ServerVersion"));
  Node versions = provision->select_single_node("MinAppVersions");
  if (!versions) return;
  // The return in the visitor skips just that entry. If several entries match the platform, the
  // later one wins field by field.
  WalkList(*versions, "MinAppVersion", [&](const xml_node& entry) {
    if (ChildText(entry, "Platform") != "windows") return;
    TakeIfSet(p.Upgrade, Attribute(entry, "upgrade"));
    TakeIfSet(p.MinAppVersion, ChildText(entry, "Version"));
    TakeIfSet(p.UpgradeURL, ChildText(entry, "UpgradeURL"));
  });
}

void ReadCompany(const xml_node& config, ProvisionInfo& p) {
  Node company = config.select_single_node("Company");
  if (!company) return;
  Node properties = company->select_single_node("PropertyList");
  // A company without a property list turns both features off. A missing Company, or a list that
  // lacks a key, leaves the value as it was.
  if (!properties) {
    p.CustomSoundEnable = "false";
    p.TextChatEnable = "false";
    return;
  }
  WalkList(*properties, "Property", [&](const xml_node& property) {
    const CString key = Attribute(property, "key");
    if (key == "option.ptt.custom.sound.enable") TakeIfSet(p.CustomSoundEnable, Attribute(property, "value"));
    if (key == "option.ptt.textChat.enable") TakeIfSet(p.TextChatEnable, Attribute(property, "value"));
  });
}

void ReadOptions(const xml_node& entry, PTTChannelInfo& c) {
  Node options = entry.select_single_node("OptionList");
  if (!options) return;
  // Unknown keys are passed over, and for a repeated key the last non-empty value stays.
  WalkList(*options, "Option", [&](const xml_node& option) {
    const CString key = Attribute(option, "key");
    const CString value = Attribute(option, "value");
    if (key == "option.ptt.textChat.enable") TakeIfSet(c.textChatEnable, value);
    if (key == "FT_CustomPttNotiSound-Locked") TakeIfSet(c.lockedSoundId, value);
    if (key == "FT_CustomPttNotiSound-Unlocked") TakeIfSet(c.unlockedSoundId, value);
    if (key == "FT_CustomPttNotiSound-LockedByOther") TakeIfSet(c.lockedByOtherSoundId, value);
  });
}

// A child's text and the "lang" attribute of that child.
void ReadLocal(const xml_node& entry, const char* name, CString& text, CString& lang) {
  // Text and language are taken independently, so a child with empty text can still set the
  // language.
  TakeIfSet(text, ChildText(entry, name));
  if (Node child = entry.select_single_node(name)) TakeIfSet(lang, Attribute(*child, "lang"));
}

PTTChannelInfo ReadChannel(const xml_node& entry, int& leaders) {
  PTTChannelInfo c;
  TakeIfSet(c.private_, Attribute(entry, "private"));
  TakeIfSet(c.TOT, Attribute(entry, "TOT"));
  TakeIfSet(c.regist, Attribute(entry, "regist"));
  TakeIfSet(c.recordable, Attribute(entry, "recordable"));
  // Any non-empty value counts as a leader. The count also includes entries later flagged as
  // expired or duplicate, because those flags are set after this function returns.
  const CString leader = Attribute(entry, "leader");
  if (!leader.IsEmpty()) {
    c.leader = leader;
    ++leaders;
  }
  TakeIfSet(c.authType, Attribute(entry, "authType"));
  TakeIfSet(c.encrypted, Attribute(entry, "encrypted"));
  TakeIfSet(c.timestamp, Attribute(entry, "timestamp"));
  const CString expiry = Attribute(entry, "expiredTime");
  // A text shorter than two characters is treated as no expiry, leaving the field at its default.
  if (expiry.GetLength() >= 2) c.expiredTime = ExpiryToLocal(expiry);
  TakeIfSet(c.ID, ChildText(entry, "ID"));
  TakeIfSet(c.No, ChildText(entry, "No"));
  TakeIfSet(c.Name, ChildText(entry, "Name"));
  ReadLocal(entry, "NameLocal", c.NameLocal, c.NameLocalLang);
  TakeIfSet(c.Description, ChildText(entry, "Description"));
  ReadLocal(entry, "DescriptionLocal", c.DescriptionLocal, c.DescriptionLocalLang);
  TakeIfSet(c.Notification, ChildText(entry, "Notification"));
  ReadLocal(entry, "NotificationLocal", c.NotificationLocal, c.NotificationLocalLang);
  TakeIfSet(c.URL, ChildText(entry, "URL"));
  TakeIfSet(c.Function, ChildText(entry, "Function"));
  const CString quality = ChildText(entry, "AudioQuality");
  c.AudioQuality = quality.IsEmpty() ? CString("low") : quality;
  ReadOptions(entry, c);
  // The tile's connect code tests this flag to tell a filled record from a reset one.
  c.configured = true;
  return c;
}

// Both texts are in YYYYMMDDhhmmss form, so comparing them as numbers compares them in time;
// fourteen digits need the 64-bit conversion. An expiry equal to now already counts as expired,
// and an empty one never does.
bool Expired(const PTTChannelInfo& c, const CString& now_local) {
  if (c.expiredTime.IsEmpty()) return false;
  return std::atoll(c.expiredTime) <= std::atoll(now_local);
}

void ReadChannels(const xml_node& config, const ConfigContext& context, ChannelConfig& out) {
  // Set before the lookup, so a configuration without a Channels element still replaces the list,
  // with an empty one.
  out.channelsRead = true;
  Node channels = config.select_single_node("Channels");
  if (!channels) return;
  out.channelsTimestamp = Attribute(*channels, "timestamp");
  std::set<std::string> ids;
  WalkList(*channels, "Channel", [&](const xml_node& entry) {
    ChannelConfigEntry e;
    e.channel = ReadChannel(entry, out.leaderCount);
    e.expired = Expired(e.channel, context.nowLocal);
    // Only a channel that is kept can make a later one a duplicate.
    e.duplicate = !e.expired && !ids.insert(e.channel.ID.str()).second;
    out.entries.push_back(std::move(e));
  });
}

// Envelope: the error reply and the configuration inside the response;
// null configuration when the reply carries none.
bool OpenEnvelope(const xml_node& root, ChannelConfig& out, Node& config) {
  // A reply without a header is not taken as an error. On an error the false return leaves ok
  // unset, and errorCode is what tells it from unreadable text.
  if (Node header = root.select_single_node("header")) {
    out.errorCode = "";
    if (ChildText(*header, "isError") == "y") {
      if (Node response = root.select_single_node("response")) out.errorCode = ChildText(*response, "code");
      return false;
    }
  }
  if (Node response = root.select_single_node("response")) config = response->select_single_node("QrxChannelConfig");
  return true;
}

}  // namespace

CString LocalNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  CString text;
  // tm counts years from 1900 and months from 0. The result must keep the form of ExpiryToLocal,
  // since Expired compares the two.
  text.Format("%.4d%.2d%.2d%.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
              local.tm_min, local.tm_sec);
  return text;
}

CString ExpiryToLocal(const CString& utc14) {
  auto part = [&](int first, int count) { return std::atoi(utc14.Mid(first, count)); };
  char utc[64];
  // The conversion works on a separated date text, so the digits are spread out here and packed
  // again below.
  std::snprintf(utc, sizeof utc, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", part(0, 4), part(4, 2), part(6, 2), part(8, 2),
                part(10, 2), part(12, 2));
  const auto local = UtcToLocalTime(utc);
  if (!local) return CString();
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // All six parts must be read back, or the expiry stays empty.
  if (std::sscanf(local->c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return CString();
  CString out;
  out.Format("%.4d%.2d%.2d%.2d%.2d%.2d", y, mo, d, h, mi, s);
  return out;
}

int UrlPortOf(const CString& url) {
  const std::string& s = url.str();
  const std::size_t scheme_end = s.find("://");
  if (scheme_end == std::string::npos) return 0;
  std::string scheme = s.substr(0, scheme_end);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char ch) { return std::tolower(ch); });
  std::string authority = s.substr(scheme_end + 3);
  // Cutting at the path, query or fragment keeps a colon further on from being taken for the
  // port's.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information may hold a colon too: "u:9@host" must not give port 9.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address. In "[::1]:8080" the last colon follows the
  // bracket and gives 8080; in "[::1]" it precedes it, so the scheme decides.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = authority.substr(colon + 1);
    // Five digits at most keep atoi within range before the limits are tested.
    if (!digits.empty() && digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
      const int port = std::atoi(digits.c_str());
      if (port >= 1 && port <= 65535) return port;
    }
    return 0;
  }
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

ChannelConfig ParseChannelConfig(const CString& text, ConfigShape shape, const ConfigContext& context) {
  ChannelConfig out;
  std::string_view body;
  if (!StripLead(text.str(), body)) return out;
  // Declared before the nodes so that it is destroyed after them; libxml2 nodes belong to their
  // document.
  auto document = xml_node::create_document();
  if (!xml_node::load_xml(*document, body)) return out;
  Node root;
  try {
    root = xml_node::document_element(*document);
  } catch (const zelbase::xml_error&) {
    return out;
  }
  // Owns the node that config merely points to, so it has to live until the last reader has run.
  Node envelope_config;
  const xml_node* config = root.get();
  if (shape == ConfigShape::envelope) {
    if (!OpenEnvelope(*root, out, envelope_config)) return out;
    config = envelope_config.get();
  }
  // An envelope without a configuration is still accepted: ok is true while channelsRead stays
  // false, which tells the caller to keep its channel list.
  out.ok = true;
  if (config == nullptr) return out;
  ReadAuth(*config, shape, out.provision);
  ReadProfile(*config, shape, out.provision);
  ReadProvision(*config, context, out.provision);
  ReadCompany(*config, out.provision);
  ReadChannels(*config, context, out);
  return out;
}

std::vector<PTTChannelInfo> ConfiguredChannels(const ChannelConfig& config) {
  std::vector<PTTChannelInfo> list;
  for (const auto& e : config.entries) {
    if (!e.expired && !e.duplicate) list.push_back(e.channel);
  }
  // Numeric comparison puts 9 before 10, which text order would reverse.
  std::stable_sort(list.begin(), list.end(), [](const PTTChannelInfo& a, const PTTChannelInfo& b) {
    return ChannelNumberValue(a.No) < ChannelNumberValue(b.No);
  });
  return list;
}

// slot_free is a copy, used to mark slots as they are taken. With slots 1 and 3 free and three
// channels to place, the first two get 1 and 3 and the third gets no row.
std::vector<SlotRow> AssignSlots(const ChannelConfig& config, std::vector<bool> slot_free) {
  std::vector<SlotRow> rows;
  for (const auto& e : config.entries) {
    if (e.expired || e.duplicate) continue;
    auto free = std::find(slot_free.begin(), slot_free.end(), true);
    if (free == slot_free.end()) break;
    *free = false;
    rows.push_back({static_cast<int>(free - slot_free.begin()), e.channel});
  }
  return rows;
}

std::vector<CString> ChannelsWithoutRecording(const ChannelConfig& config) {
  std::vector<CString> ids;
  std::set<std::string> seen;
  // Expired and duplicate entries are examined as well, so one non-recordable entry is enough to
  // list its ID, even if another entry with that ID is recordable.
  for (const auto& e : config.entries) {
    if (e.channel.ID.IsEmpty()) continue;
    if (CString(e.channel.recordable.Left(4)).MakeLower() == "true") continue;
    if (seen.insert(e.channel.ID.str()).second) ids.push_back(e.channel.ID);
  }
  return ids;
}
