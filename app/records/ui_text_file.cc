/*
 * Loads an XML file and looks texts up by element name under its root. Open records a failure as a
 * status and sets root_ once a root element is found; Get takes a null root_ as "no texts" and
 * returns an empty string.
 */
#include "app/records/ui_text_file.h"

#include <unistd.h>

#include "common/xml_node.h"
#include "platform/core/folders.h"
#include "platform/core/module.h"

namespace {
constexpr char kFileName[] = "string.txt";
}

// These are defined here because destroying the unique_ptr members needs the complete XML types,
// which the header just declares.
UiTextFile::UiTextFile() = default;
UiTextFile::UiTextFile(UiTextFile&&) noexcept = default;
UiTextFile& UiTextFile::operator=(UiTextFile&&) noexcept = default;
UiTextFile::~UiTextFile() = default;

std::string UiTextFile::DefaultPath() {
  char own[MAX_PATH] = {};
  if (GetModuleFileNameA(nullptr, own, MAX_PATH) > 0) {
    const std::string beside = platform::folder_of(own) + "/" + kFileName;
    if (PathFileExistsA(beside.c_str())) return beside;
  }
  char cwd[MAX_PATH] = {};
  // Without a working folder path the bare name is returned, which is still resolved against the
  // working folder when opened.
  if (GetCurrentDirectoryA(MAX_PATH, cwd) == 0) return kFileName;
  return std::string(cwd) + "/" + kFileName;
}

UiTextFile UiTextFile::Open(const std::string& path) {
  UiTextFile file;
  // Tested before parsing, so that an absent file is told apart from a broken one.
  if (::access(path.c_str(), F_OK) != 0) {
    file.status_ = Status::missing;
    return file;
  }
  file.document_ = zelbase::xml_node::create_document();
  if (!zelbase::xml_node::load(*file.document_, path)) {
    // libxml2 reports a document without a root element (a prolog alone,
    // an empty file) as a parse error too.
    file.status_ = Status::parse_error;
    return file;
  }
  try {
    file.root_ = zelbase::xml_node::document_element(*file.document_);
    file.status_ = Status::ok;
  } catch (const zelbase::xml_error&) {
    file.status_ = Status::no_root;
  }
  return file;
}

CString UiTextFile::Get(const char* key) const {
  std::string text;
  if (root_ != nullptr && key != nullptr) {
    try {
      root_->get_child_text(key, text);
    } catch (const zelbase::xml_error&) {
      // A key that is no element name selects nothing.
    }
  }
  return CString(text);
}
