// A thin holder of XML documents and nodes over libxml2, standing in for
// the MSXML DOM wrapper.
//
// Where the DOM wrapper raised COM errors, this one throws xml_error:
// document_element of a document without a root element (nothing loaded, or
// the last load failed) and a query that is not valid XPath. A missing match
// or sibling is an ordinary null result, and a load that fails returns false.
//
// A node keeps its document alive (shared ownership), so nodes may outlive
// the xml_document they came from and a later load of that document.
// Documents and nodes are used by one thread at a time; separate documents
// may be used on separate threads.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace zelbase {

class xml_error : public std::runtime_error {
 public:
  enum class kind {
    no_node,    // the DOM's pointer error: there is no node to work on
    bad_query,  // the query failed to compile or to run
  };
  xml_error(kind k, const std::string& what) : std::runtime_error(what), kind_(k) {}
  kind which() const { return kind_; }

 private:
  kind kind_;
};

// Stands in for the DOM document object: empty until a load succeeds.
class xml_document {
 public:
  bool empty() const { return doc_ == nullptr; }

 private:
  friend class xml_node;
  std::shared_ptr<_xmlDoc> doc_;
};

class xml_node {
 public:
  // A new, empty document.
  static std::unique_ptr<xml_document> create_document();
  // Parses a file, or XML text; the text's declared encoding applies
  // (euc-kr, for instance), UTF-8 when it declares none. On failure the
  // document is left empty and the result is false. No network access and
  // no external entities are fetched.
  static bool load(xml_document& document, const std::string& path);
  static bool load_xml(xml_document& document, std::string_view text);
  // The root element; throws xml_error(no_node) when the document has none.
  static std::unique_ptr<xml_node> document_element(const xml_document& document);

  // The first node, in document order, that the XPath query selects with
  // this node as context (a plain name finds the first child element of
  // that name); null when nothing matches.
  std::unique_ptr<xml_node> select_single_node(const std::string& query) const;
  // The next sibling of any kind (text and comments included; white space
  // between elements is not kept as text); null when there is none.
  std::unique_ptr<xml_node> next_sibling() const;

  // Texts come back in the ANSI code page (characters it cannot express
  // become the replacement character); names are given in it.
  //
  // The node's text: its own and that of all its descendants, joined in
  // document order. True when read; text is replaced only when the node's
  // text is not empty, so an empty element leaves it as it was.
  bool get_text(std::string& text) const;
  // get_text of the first child element of that name; false, and text
  // untouched, when there is no such child.
  bool get_child_text(const std::string& name, std::string& text) const;
  // The value of the attribute; false, and text untouched, when the
  // attribute is missing or the node is not an element (a text or a
  // comment between elements has no attributes to read).
  bool get_attribute(const std::string& name, std::string& text) const;

  // For readers of names, texts and attributes: the libxml2 node (strings
  // in UTF-8), valid while this object lives.
  _xmlNode* native() const { return node_; }

 private:
  xml_node(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : doc_(std::move(doc)), node_(node) {}

  std::shared_ptr<_xmlDoc> doc_;
  _xmlNode* node_;
};

}  // namespace zelbase
