/*
 * Exercises document loading, XPath selection, sibling steps and node lifetime on small inline
 * documents and temporary files. Most tests follow one path: create an empty document, load text
 * into it, take the root element, then select from there. Names and contents are read straight
 * from the libxml2 node through native(), so these results are UTF-8 and do not pass through the
 * code-page conversion of the text readers.
 */
#include "common/xml_node.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>

#include "common/tests/tool_runner.h"

namespace zelbase {
namespace {

// The name belongs to the libxml2 tree; copying it into a string lets the result outlive the node.
std::string name_of(const xml_node& node) { return reinterpret_cast<const char*>(node.native()->name); }

// xmlNodeGetContent hands over a newly allocated string, so it is copied first and then released
// with xmlFree. Null content reads as an empty string.
std::string text_of(const xml_node& node) {
  xmlChar* content = xmlNodeGetContent(node.native());
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// Several tests depend on this shape: the item elements sit one level below the root's children,
// and a comment stands between the last item and its next element sibling.
constexpr char kStrings[] = R"(<?xml version="1.0"?>
<strings>
  <Data5>five</Data5>
  <Data8>eight</Data8>
  <list>
    <item n="1">one</item>
    <item n="2">two</item>
    <!-- note -->
    <other>three</other>
  </list>
</strings>)";

TEST(XmlNodeTest, LoadXmlAcceptsGoodAndRefusesBadText) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {kStrings, true},
      {"<a/>", true},
      {"<a><b></a>", false},   // mismatched tags
      {"<a>", false},          // unterminated
      {"", false},             // nothing
      {"<?xml version=\"1.0\"?>", false},  // no root element
      {"plain text", false},
      {"<a/><b/>", false},     // two roots
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets a new document, so the emptiness checked after a failed load cannot come from
    // an earlier row.
    auto document = xml_node::create_document();
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->empty());
    EXPECT_EQ(xml_node::load_xml(*document, c.text), c.ok);
    EXPECT_EQ(document->empty(), !c.ok);
  }
}

TEST(XmlNodeTest, DocumentElementNeedsALoadedDocument) {
  auto document = xml_node::create_document();
  // Caught by hand because the kind of the error is checked as well as its type. FAIL leaves the
  // test if nothing was thrown.
  try {
    xml_node::document_element(*document);
    FAIL() << "no error for an empty document";
  } catch (const xml_error& e) {
    EXPECT_EQ(e.which(), xml_error::kind::no_node);
  }
  ASSERT_TRUE(xml_node::load_xml(*document, kStrings));
  EXPECT_EQ(name_of(*xml_node::document_element(*document)), "strings");
  // A failed load empties the document again.
  EXPECT_FALSE(xml_node::load_xml(*document, "<broken"));
  // The strings document loaded above is gone as well: a failed load does not keep the previous
  // content.
  EXPECT_THROW(xml_node::document_element(*document), xml_error);
}

TEST(XmlNodeTest, SelectSingleNodeFindsTheFirstMatch) {
  auto document = xml_node::create_document();
  ASSERT_TRUE(xml_node::load_xml(*document, kStrings));
  const auto root = xml_node::document_element(*document);
  // Relative queries start at the root element, so "item" finds nothing while "list/item" does.
  // "//other" searches the whole document, and "count(*)" yields a number, which is reported as no
  // match.
  const struct {
    const char* query;
    const char* text;  // nullptr: no match
  } cases[] = {
      {"Data5", "five"},
      {"Data8", "eight"},
      {"Data6", nullptr},
      {"list/item", "one"},
      {"list/item[@n='2']", "two"},
      {"item", nullptr},      // only children of the context node
      {"//other", "three"},
      {"count(*)", nullptr},  // not a node set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto found = root->select_single_node(c.query);
    if (c.text == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(text_of(*found), c.text);
    }
  }
  // A query that cannot be compiled throws, unlike one that merely selects nothing and returns
  // null.
  try {
    root->select_single_node("][");
    FAIL() << "no error for a bad query";
  } catch (const xml_error& e) {
    EXPECT_EQ(e.which(), xml_error::kind::bad_query);
  }
}

// Siblings of any kind in document order; the layout white space between
// elements is not a node.
TEST(XmlNodeTest, NextSiblingWalksAList) {
  auto document = xml_node::create_document();
  ASSERT_TRUE(xml_node::load_xml(*document, kStrings));
  // The temporary root node is destroyed at the end of this statement; the selected node goes on
  // working because it holds its own share of the document.
  std::unique_ptr<xml_node> node = xml_node::document_element(*document)->select_single_node("list/item");
  std::vector<std::string> seen;
  // next_sibling runs on the old node before the assignment destroys it, so the walk needs no
  // second pointer.
  for (; node; node = node->next_sibling()) {
    seen.push_back(node->native()->type == XML_COMMENT_NODE ? "#comment" : name_of(*node) + "=" + text_of(*node));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"item=one", "item=two", "#comment", "other=three"}));
}

TEST(XmlNodeTest, NodesOutliveTheirDocumentHolder) {
  std::unique_ptr<xml_node> child;
  {
    auto document = xml_node::create_document();
    ASSERT_TRUE(xml_node::load_xml(*document, kStrings));
    child = xml_node::document_element(*document)->select_single_node("Data8");
    // This load drops the holder's share of the first tree, and the end of the scope destroys the
    // holder itself. From then on only child keeps the tree with "eight" alive.
    ASSERT_TRUE(xml_node::load_xml(*document, "<other/>"));
  }
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(text_of(*child), "eight");
}

// The declared encoding applies: EUC-KR bytes come out as UTF-8.
constexpr char kEucKr[] =
    "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\n"
    "<strings><Data5>\xC7\xD1\xB1\xB9\xBE\xEE</Data5></strings>";
// Three syllables, each two bytes in the EUC-KR source and three here, so 6 bytes become 9.
constexpr char kKoreanUtf8[] = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";

TEST(XmlNodeTest, DeclaredEucKrFromTextAndFile) {
  auto document = xml_node::create_document();
  ASSERT_TRUE(xml_node::load_xml(*document, kEucKr));
  EXPECT_EQ(text_of(*xml_node::document_element(*document)->select_single_node("Data5")), kKoreanUtf8);

  // Building a string first stops at the terminator, so the array's final zero byte does not end
  // up in the file.
  const std::string euc_kr(kEucKr);
  testing::temp_file file(testing::bytes(euc_kr.begin(), euc_kr.end()));
  ASSERT_TRUE(file.ok());
  auto from_file = xml_node::create_document();
  ASSERT_TRUE(xml_node::load(*from_file, file.path()));
  EXPECT_EQ(text_of(*xml_node::document_element(*from_file)->select_single_node("Data5")), kKoreanUtf8);
}

TEST(XmlNodeTest, LoadOfAMissingFileFails) {
  auto document = xml_node::create_document();
  // The path lies in a directory that does not exist, so opening it fails before there is anything
  // to parse.
  EXPECT_FALSE(xml_node::load(*document, "/nonexistent/zelbase/string.txt"));
  EXPECT_TRUE(document->empty());
}

// External entities are not fetched: the document loads and the entity
// stays unexpanded.
TEST(XmlNodeTest, ExternalEntitiesAreNotRead) {
  const std::string secret = "zelbase-secret-text";
  testing::temp_file file(testing::bytes(secret.begin(), secret.end()));
  ASSERT_TRUE(file.ok());
  // The entity names a file that exists and can be read, so its text would show up in the root's
  // content if the parser fetched and substituted it.
  const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + file.path() +
                           "\">]><a>&x;</a>";
  auto document = xml_node::create_document();
  ASSERT_TRUE(xml_node::load_xml(*document, text));
  EXPECT_EQ(text_of(*xml_node::document_element(*document)).find(secret), std::string::npos);
}

}  // namespace
}  // namespace zelbase
