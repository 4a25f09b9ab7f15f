#include "platform/ui/ansi_text.h"

#include <glib.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "platform/core/codepage.h"

namespace platform::ui {

namespace {

bool ansi_is_utf8() {
  const std::string acp = platform::ansi_code_page();
  return g_ascii_strcasecmp(acp.c_str(), "UTF-8") == 0 || g_ascii_strcasecmp(acp.c_str(), "UTF8") == 0;
}

}  // namespace

std::string ansi_to_utf8(LPCSTR text, int length) {
  if (!text) return {};
  std::string_view raw(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
  // With UTF-8 as the ANSI code page the text is taken as it is: a
  // conversion would give the same bytes, or fail and fall back to them.
  std::optional<std::string> converted;
  if (!ansi_is_utf8()) converted = platform::convert(raw, CP_ACP, CP_UTF8);
  std::string out = converted ? *converted : std::string(raw);
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    out = valid;
    g_free(valid);
  }
  return out;
}

}  // namespace platform::ui
