/*
 * Wraps libxml2 documents and nodes in shared ownership and converts text between its UTF-8 and
 * the ANSI code page. Both loaders parse with the same options and pass the result to store, which
 * alone decides whether a load succeeded. Nodes come from document_element, from a query or from a
 * sibling step, and each carries a share of the document because its raw node pointer is valid
 * only while that tree exists.
 */
#include "common/xml_node.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

#include "common/text.h"
#include "platform/core/codepage.h"

namespace zelbase {
namespace {

// Blank text between elements is dropped, as the DOM did by default;
// parse errors stay quiet; nothing is fetched from the network.
constexpr int kParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET;

// The parser's global set-up should be done before threads use the library; call_once makes
// concurrent first callers wait for it.
void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Takes the place of libxml2's default handler, which prints to stderr; a failed query is still
// seen through its null result.
void ignore_error(void*, xmlErrorPtr) {}

// Ties xmlFreeDoc to the last owner, whether that is a document holder or a node.
std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
  if (doc == nullptr) return nullptr;
  return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// Replaces the held document; a parse without a root element counts as a
// failed load and leaves the holder empty.
bool store(std::shared_ptr<xmlDoc>& slot, std::shared_ptr<xmlDoc> doc) {
  if (doc != nullptr && xmlDocGetRootElement(doc.get()) == nullptr) doc.reset();
  // Only the holder's share of the old tree is released here; nodes taken from it earlier keep it
  // alive.
  slot = std::move(doc);
  return slot != nullptr;
}

// Asked anew on each conversion because the code page is a process setting that can change between
// calls. Upper-casing makes the name comparison ignore case.
bool ansi_is_utf8() {
  const std::string name = to_upper(platform::iconv_name_of(CP_ACP));
  return name == "UTF-8" || name == "UTF8";
}

// libxml2 keeps every text in UTF-8; callers hold ANSI text.
std::string utf8_to_ansi(const char* utf8) {
  if (utf8 == nullptr) return {};
  if (ansi_is_utf8()) return utf8;
  // Going through wide text lets to_narrow put replacement characters where the code page has no
  // match. If the UTF-8 cannot be decoded, the result is empty.
  const auto wide = platform::to_wide(utf8, CP_UTF8);
  return wide ? to_narrow(*wide) : std::string();
}

// Used for names passed in by callers; a name that cannot be converted becomes an empty string.
std::string ansi_to_utf8(const std::string& ansi) {
  if (ansi_is_utf8()) return ansi;
  return platform::convert(ansi, CP_ACP, CP_UTF8).value_or(std::string());
}

struct xml_char_deleter {
  // xmlFree is a function pointer variable in libxml2, so the call is wrapped in a type that
  // unique_ptr can use as its deleter.
  void operator()(xmlChar* p) const { xmlFree(p); }
};
using xml_text = std::unique_ptr<xmlChar, xml_char_deleter>;

struct xpath_context_deleter {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
// Frees the result and its node list but not the tree nodes listed, so a node found by a query
// stays valid afterwards.
struct xpath_object_deleter {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

}  // namespace

std::unique_ptr<xml_document> xml_node::create_document() {
  init_library();
  return std::make_unique<xml_document>();
}

bool xml_node::load(xml_document& document, const std::string& path) {
  init_library();
  return store(document.doc_, own(xmlReadFile(path.c_str(), nullptr, kParseOptions)));
}

bool xml_node::load_xml(xml_document& document, std::string_view text) {
  init_library();
  std::shared_ptr<xmlDoc> doc;
  // xmlReadMemory takes an int size. Longer text is not parsed: doc stays null, and store then
  // empties the holder and returns false.
  if (text.size() <= INT_MAX) {
    doc = own(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
  }
  return store(document.doc_, std::move(doc));
}

std::unique_ptr<xml_node> xml_node::document_element(const xml_document& document) {
  xmlNodePtr root = document.doc_ ? xmlDocGetRootElement(document.doc_.get()) : nullptr;
  if (root == nullptr) throw xml_error(xml_error::kind::no_node, "xml document has no root element");
  // The constructor is private, which make_unique cannot reach, so new is used directly here and
  // in the methods below.
  return std::unique_ptr<xml_node>(new xml_node(document.doc_, root));
}

std::unique_ptr<xml_node> xml_node::select_single_node(const std::string& query) const {
  // Declared before the result, so it is destroyed after it.
  std::unique_ptr<xmlXPathContext, xpath_context_deleter> context(xmlXPathNewContext(doc_.get()));
  if (!context) throw std::bad_alloc();
  // Without this a relative query would not start from this node: "Data5" must look among its
  // children.
  context->node = node_;
  context->error = ignore_error;
  const auto* expression = reinterpret_cast<const xmlChar*>(query.c_str());
  std::unique_ptr<xmlXPathObject, xpath_object_deleter> result(xmlXPathEvalExpression(expression, context.get()));
  if (!result) throw xml_error(xml_error::kind::bad_query, "xml query failed: " + query);
  // Valid queries can also yield a number, a string or a boolean; these count as no match, just
  // like an empty node set.
  if (result->type != XPATH_NODESET || xmlXPathNodeSetIsEmpty(result->nodesetval)) return nullptr;
  xmlNodePtr found = xmlXPathNodeSetItem(result->nodesetval, 0);
  // Namespace entries of a node set are not tree nodes; they have no siblings.
  if (found == nullptr || found->type == XML_NAMESPACE_DECL) return nullptr;
  return std::unique_ptr<xml_node>(new xml_node(doc_, found));
}

std::unique_ptr<xml_node> xml_node::next_sibling() const {
  if (node_->next == nullptr) return nullptr;
  return std::unique_ptr<xml_node>(new xml_node(doc_, node_->next));
}

bool xml_node::get_text(std::string& text) const {
  xml_text content(xmlNodeGetContent(node_));
  if (!content) return false;
  std::string found = utf8_to_ansi(reinterpret_cast<const char*>(content.get()));
  // An empty result leaves the caller's value in place yet still returns true, so a default set
  // beforehand survives an empty element.
  if (!found.empty()) text = std::move(found);
  return true;
}

// The name is evaluated as an XPath query, so a path would work too, and a malformed name throws
// xml_error instead of returning false.
bool xml_node::get_child_text(const std::string& name, std::string& text) const {
  auto child = select_single_node(ansi_to_utf8(name));
  return child && child->get_text(text);
}

bool xml_node::get_attribute(const std::string& name, std::string& text) const {
  if (node_->type != XML_ELEMENT_NODE) return false;
  const std::string utf8_name = ansi_to_utf8(name);
  // Tells a missing attribute from an empty one: blank="" passes this check and sets text to "".
  // Unlike get_text, an empty value does replace the caller's text.
  if (xmlHasProp(node_, reinterpret_cast<const xmlChar*>(utf8_name.c_str())) == nullptr) return false;
  xml_text value(xmlGetProp(node_, reinterpret_cast<const xmlChar*>(utf8_name.c_str())));
  text = utf8_to_ansi(value ? reinterpret_cast<const char*>(value.get()) : "");
  return true;
}

}  // namespace zelbase
