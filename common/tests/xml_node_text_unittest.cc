// The text and attribute readers of xml_node, in the ANSI code page.
#include <gtest/gtest.h>

#include <string>

#include "common/xml_node.h"
#include "platform/core/codepage.h"

namespace zelbase {
namespace {

constexpr char kReply[] = R"(<?xml version="1.0"?>
<message>
  <Data38>first line</Data38>
  <Empty></Empty>
  <Nested>one<b>two</b>three</Nested>
  <Channel leader="yes" lang = "ko" blank="">name</Channel>
  <!-- note -->
</message>)";

std::unique_ptr<xml_node> RootOf(xml_document& document, std::string_view text) {
  if (!xml_node::load_xml(document, text)) return nullptr;
  return xml_node::document_element(document);
}

TEST(XmlNodeText, ChildTextsAndTheirAbsence) {
  auto document = xml_node::create_document();
  auto root = RootOf(*document, kReply);
  ASSERT_TRUE(root);
  const struct {
    const char* name;
    bool found;
    const char* text;  // starting from "keep"
  } cases[] = {
      {"Data38", true, "first line"},
      {"Data39", false, "keep"},
      {"Empty", true, "keep"},  // an empty element leaves the text alone
      {"Nested", true, "onetwothree"},
      {"Channel", true, "name"},
  };
  for (const auto& c : cases) {
    std::string text = "keep";
    EXPECT_EQ(root->get_child_text(c.name, text), c.found) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST(XmlNodeText, AttributesOfElementsOnly) {
  auto document = xml_node::create_document();
  auto root = RootOf(*document, kReply);
  ASSERT_TRUE(root);
  auto channel = root->select_single_node("Channel");
  ASSERT_TRUE(channel);
  const struct {
    const char* name;
    bool found;
    const char* text;
  } cases[] = {
      {"leader", true, "yes"},
      {"lang", true, "ko"},
      {"blank", true, ""},
      {"missing", false, "keep"},
  };
  for (const auto& c : cases) {
    std::string text = "keep";
    EXPECT_EQ(channel->get_attribute(c.name, text), c.found) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  // The comment after the channel is a node without attributes.
  auto comment = channel->next_sibling();
  ASSERT_TRUE(comment);
  std::string text = "keep";
  EXPECT_FALSE(comment->get_attribute("leader", text));
  EXPECT_EQ(text, "keep");
}

// A document declared euc-kr reads back in the ANSI code page in force:
// UTF-8 by default, the same bytes as the file under CP949.
TEST(XmlNodeText, TextsComeBackInTheAnsiCodePage) {
  const std::string euc = "\xC7\xD1\xB1\xDB";   // two Korean syllables in EUC-KR
  const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80";
  const std::string text = "<?xml version=\"1.0\" encoding=\"euc-kr\"?><s><Data5 t=\"" + euc + "\">" + euc +
                           "</Data5></s>";
  auto document = xml_node::create_document();
  auto root = RootOf(*document, text);
  ASSERT_TRUE(root);
  std::string value, attribute;
  ASSERT_TRUE(root->get_child_text("Data5", value));
  ASSERT_TRUE(root->select_single_node("Data5")->get_attribute("t", attribute));
  EXPECT_EQ(value, utf8);
  EXPECT_EQ(attribute, utf8);

  const std::string before = platform::ansi_code_page();
  ASSERT_TRUE(platform::set_ansi_code_page("CP949"));
  std::string ansi;
  const bool read = root->get_child_text("Data5", ansi);
  platform::set_ansi_code_page(before);
  ASSERT_TRUE(read);
  EXPECT_EQ(ansi, euc);
}

}  // namespace
}  // namespace zelbase
