/*
 * Parses two XML log-in replies with the xml_node wrapper over libxml2. Each public function
 * creates its own document, gets the root through RootOf and walks from there, so calls share
 * nothing. The discovery path gathers fields in a local copy of the caller's record and assigns it
 * back at the end, while the channel path looks for a single attribute.
 */
#include "app/records/login_replies.h"

#include <libxml/tree.h>

#include <string>

#include "common/xml_node.h"

namespace {

using zelbase::xml_node;

// Parses the reply; null when it is not well-formed XML.
std::unique_ptr<xml_node> RootOf(zelbase::xml_document& document, const CString& reply) {
  if (!xml_node::load_xml(document, reply.str())) return nullptr;
  return xml_node::document_element(document);
}

// The text of a child element's first child node when that node is text,
// else empty (nested markup is not joined).
CString FirstChildText(const xml_node& parent, const char* name) {
  auto child = parent.select_single_node(name);
  if (!child) return CString();
  const xmlNode* first = child->native()->children;
  // An element or comment ahead of the text makes the result empty, even when text follows it.
  if (first == nullptr || (first->type != XML_TEXT_NODE && first->type != XML_CDATA_SECTION_NODE)) return CString();
  // Reading the text node alone, through the wrapper, keeps the code-page
  // conversion in one place.
  std::string text;
  auto text_node = child->select_single_node("node()[1]");
  if (text_node) text_node->get_text(text);
  return CString(text);
}

// Skipping empty values lets several service elements, and the record passed in, complete one
// another.
void TakeIfSet(CString& field, const CString& value) {
  if (!value.IsEmpty()) field = value;
}

void ReadService(const xml_node& service, const CString& name_text, const CString& description_text,
                 ServerInfo& server) {
  std::string auth_type;
  service.get_attribute("authType", auth_type);
  TakeIfSet(server.authType, CString(auth_type));
  TakeIfSet(server.ID, FirstChildText(service, "ID"));
  // The name and description texts are assigned even when empty, unlike the fields taken from the
  // reply.
  server.Name = name_text;
  server.NameLocal = name_text;
  TakeIfSet(server.Notification, FirstChildText(service, "Notification"));
  TakeIfSet(server.NotificationLocal, FirstChildText(service, "NotificationLocal"));
  server.Description = description_text;
  TakeIfSet(server.IP, FirstChildText(service, "IP"));
  TakeIfSet(server.Port, FirstChildText(service, "Port"));
  TakeIfSet(server.URL, FirstChildText(service, "URL"));
}

}  // namespace

bool ParseDiscoveryReply(const CString& reply, const CString& name_text, const CString& description_text,
                         ServerInfo& server) {
  if (reply.Left(5) != "<?xml" && reply.Left(9) != "<message>") return false;
  auto document = xml_node::create_document();
  auto root = RootOf(*document, reply);
  if (!root) return false;
  if (std::string(reinterpret_cast<const char*>(root->native()->name)) != "message") return true;
  auto response = root->select_single_node("response");
  auto services = response ? response->select_single_node("Services") : nullptr;
  auto service = services ? services->select_single_node("Service") : nullptr;
  ServerInfo read = server;
  // Siblings include the white space between elements, hence the type test. If the first element
  // gives port 5000 and the second none, 5000 stays.
  for (; service; service = service->next_sibling()) {
    if (service->native()->type == XML_ELEMENT_NODE) ReadService(*service, name_text, description_text, read);
  }
  server = read;
  return true;
}

bool CheckChannelReply(const CString& reply, int& leader_count) {
  leader_count = 0;
  auto document = xml_node::create_document();
  auto root = RootOf(*document, reply);
  if (!root) return false;
  // The parentheses make [1] pick the first match of the whole document; without them it would
  // pick one per parent.
  auto first = root->select_single_node("(//*[@leader])[1]");
  std::string leader;
  if (first && first->get_attribute("leader", leader) && leader.compare(0, 3, "yes") == 0) leader_count = 1;
  return true;
}
