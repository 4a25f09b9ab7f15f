// Loading arbitrary text as XML, then walking the root's children.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/xml_node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = zelbase::xml_node::create_document();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text that fails to load is a normal outcome; only a loaded document reaches the walk, which
  // takes its root element as present.
  if (!zelbase::xml_node::load_xml(*document, text)) return 0;
  auto root = zelbase::xml_node::document_element(*document);
  int steps = 0;
  // The cap bounds the work per input: of 100 matching siblings, the first 64 are visited.
  for (auto node = root->select_single_node("*"); node && steps < 64; node = node->next_sibling(), ++steps) {
    node->select_single_node("*");
    std::string text;
    node->get_text(text);
    node->get_attribute("a", text);
    root->get_child_text("Data5", text);
  }
  return 0;
}
