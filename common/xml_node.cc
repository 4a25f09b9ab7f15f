#include "common/xml_node.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

namespace zelbase {
namespace {

// Blank text between elements is dropped, as the DOM did by default;
// parse errors stay quiet; nothing is fetched from the network.
constexpr int kParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET;

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void ignore_error(void*, xmlErrorPtr) {}

std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
  if (doc == nullptr) return nullptr;
  return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// Replaces the held document; a parse without a root element counts as a
// failed load and leaves the holder empty.
bool store(std::shared_ptr<xmlDoc>& slot, std::shared_ptr<xmlDoc> doc) {
  if (doc != nullptr && xmlDocGetRootElement(doc.get()) == nullptr) doc.reset();
  slot = std::move(doc);
  return slot != nullptr;
}

struct xpath_context_deleter {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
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
  if (text.size() <= INT_MAX) {
    doc = own(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
  }
  return store(document.doc_, std::move(doc));
}

std::unique_ptr<xml_node> xml_node::document_element(const xml_document& document) {
  xmlNodePtr root = document.doc_ ? xmlDocGetRootElement(document.doc_.get()) : nullptr;
  if (root == nullptr) throw xml_error(xml_error::kind::no_node, "xml document has no root element");
  return std::unique_ptr<xml_node>(new xml_node(document.doc_, root));
}

std::unique_ptr<xml_node> xml_node::select_single_node(const std::string& query) const {
  std::unique_ptr<xmlXPathContext, xpath_context_deleter> context(xmlXPathNewContext(doc_.get()));
  if (!context) throw std::bad_alloc();
  context->node = node_;
  context->error = ignore_error;
  const auto* expression = reinterpret_cast<const xmlChar*>(query.c_str());
  std::unique_ptr<xmlXPathObject, xpath_object_deleter> result(xmlXPathEvalExpression(expression, context.get()));
  if (!result) throw xml_error(xml_error::kind::bad_query, "xml query failed: " + query);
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

}  // namespace zelbase
