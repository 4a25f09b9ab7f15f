// The UI text file "string.txt": an XML document whose root element holds
// one child element per text key ("Data5" to "Data53"). Windows read it
// anew each time they open; nothing is cached between windows.
#pragma once

#include <memory>
#include <string>

#include "platform/core/cstring.h"

namespace zelbase {
class xml_document;
class xml_node;
}  // namespace zelbase

class UiTextFile {
 public:
  enum class Status {
    ok,
    missing,      // no file at the path
    parse_error,  // not well-formed XML (or unreadable)
    no_root,      // a document without a root element
  };

  // "string.txt" beside the program when it is there, else in the current
  // working folder.
  static std::string DefaultPath();
  static UiTextFile Open() { return Open(DefaultPath()); }
  // Reads the file at once; a failure is kept in status() and every text of
  // the object is then empty. The file's declared encoding applies; texts
  // come back in the ANSI code page.
  static UiTextFile Open(const std::string& path);

  UiTextFile(UiTextFile&&) noexcept;
  UiTextFile& operator=(UiTextFile&&) noexcept;
  ~UiTextFile();

  Status status() const { return status_; }
  bool ok() const { return status_ == Status::ok; }
  // The text under key ("Data38"); empty when the key is missing, the
  // element is empty or the file could not be read.
  CString Get(const char* key) const;

 private:
  UiTextFile();

  Status status_ = Status::missing;
  std::unique_ptr<zelbase::xml_document> document_;
  std::unique_ptr<zelbase::xml_node> root_;
};
