// How sessions name the modules they need, and the built-in module
// directory (module name to file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// kind "loader": the URI's scheme (the text before the first ':', or the
// whole text); "render", "decoder", "encoder": the table's module name, or
// false when the name has none. Any other kind: true, out unchanged.
bool module_name_for(std::string_view kind, std::string_view name, std::string& out);

struct module_directory_entry {
  std::string module_name;
  std::string file;
  std::string load_name;
};

// The directory in loading order; every entry is loaded with an empty
// configuration text.
const std::vector<module_directory_entry>& default_module_directory();
