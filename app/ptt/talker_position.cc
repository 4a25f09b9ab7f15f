#include "app/ptt/talker_position.h"

#include <cstdlib>
#include <string>

namespace {

// Whole degrees by the C atoi rule, without the sign; the sign picks the
// hemisphere letter (a "-0.5" is still south or west).
std::string Degrees(const std::string& text, char positive, char negative) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool minus = i < text.size() && text[i] == '-';
  const long whole = std::labs(std::atol(text.c_str()));
  return std::to_string(whole) + (minus ? negative : positive);
}

}  // namespace

TalkerPosition ParseTalkerPosition(const CString& location) {
  TalkerPosition p;
  if (location.IsEmpty()) return p;
  const std::string text = location.GetString();
  const std::size_t bar = text.find('|');
  const std::string lat = text.substr(0, bar);
  const std::string lon = bar == std::string::npos ? std::string() : text.substr(bar + 1);
  p.latitude = lat.c_str();
  p.longitude = lon.c_str();
  p.label = (Degrees(lat, 'N', 'S') + " " + Degrees(lon, 'E', 'W')).c_str();
  return p;
}
