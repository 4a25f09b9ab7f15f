/*
 * Turns the text of a one-time-password reply into an OtpReply, and that into an outcome for the
 * tile. The parser reports no separate error: each early return hands back what was filled so far,
 * and the two deciders judge by those fields.
 */
#include "app/board/otp_reply.h"

#include <cctype>
#include <memory>
#include <string_view>

#include "common/xml_node.h"

namespace {

using zelbase::xml_node;

CString ChildText(const xml_node& node, const char* name) {
  std::string text;
  node.get_child_text(name, text);
  return CString(text);
}

}  // namespace

OtpReply ParseOtpReply(const CString& text) {
  OtpReply out;
  std::string_view view(text.str());
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) view.remove_prefix(1);
  // substr cuts at the end of the view, so a text shorter than the prefix just compares unequal.
  if (view.substr(0, 5) != "<?xml" && view.substr(0, 9) != "<message>") return out;
  auto document = xml_node::create_document();
  if (!xml_node::load_xml(*document, view)) return out;
  std::unique_ptr<xml_node> root;
  try {
    root = xml_node::document_element(*document);
  } catch (const zelbase::xml_error&) {
    return out;
  }
  out.xml = true;
  auto response = root->select_single_node("response");
  if (auto header = root->select_single_node("header")) {
    // A refusal returns before the passwords and the address are read, so these stay empty.
    if (ChildText(*header, "isError") == "y") {
      out.refused = true;
      if (response) out.reason = ChildText(*response, "reason");
      return out;
    }
  }
  if (!response) return out;
  out.hasResponse = true;
  out.OTP = ChildText(*response, "OTP");
  out.OTP2 = ChildText(*response, "OTP2");
  out.OTPURL = ChildText(*response, "OTPURL");
  return out;
}

OtpOutcome DecideOtp(const OtpReply& reply) {
  if (reply.refused || !reply.xml) return OtpOutcome::refused;
  return OtpOutcome::connect;
}

OtpOutcome DecideOtpUrl(const OtpReply& reply, bool reconnecting) {
  // A refused reply or one that is no XML has no address either, so it takes this branch too.
  if (reply.OTPURL.IsEmpty()) return reconnecting ? OtpOutcome::ignore : OtpOutcome::refused;
  return OtpOutcome::connect;
}
