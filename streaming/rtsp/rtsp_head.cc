#include "streaming/rtsp/rtsp_head.h"

#include <strings.h>

#include "streaming/rtsp/rtsp_text.h"

namespace QWRTSP {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next space-delimited token of the start line, runs of spaces skipped.
std::string_view NextToken(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const std::size_t end = line.find(' ');
  const std::string_view token = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return token;
}

void ReadStartLine(std::string_view line, tRtspHead* head) {
  head->start[0] = NextToken(line);
  head->start[1] = NextToken(line);
  head->start[2] = Trim(line);
}

// A header line is "name: value"; a line without a colon carries no field.
void ReadFieldLine(std::string_view line, tRtspHead* head) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  head->fields.push_back({line.substr(0, colon), Trim(line.substr(colon + 1))});
}

// The lines of a head and where it ends: each byte moves the match of the
// terminating CR LF CR LF one step on or back, and each LF closes a line.
class HeadScanner {
 public:
  explicit HeadScanner(tRtspHead* head) : head_(head) {}

  // True once the byte at `at` completed the head.
  bool Step(std::string_view text, std::size_t at) {
    static constexpr char kEnd[] = "\r\n\r\n";
    const char c = text[at];
    matched_ = c == kEnd[matched_] ? matched_ + 1 : (c == '\r' ? 1 : 0);
    if (c == '\n') {
      std::string_view line = text.substr(line_start_, at - line_start_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line_count_++ == 0) ReadStartLine(line, head_);
      else ReadFieldLine(line, head_);
      line_start_ = at + 1;
    }
    return matched_ == 4;
  }

 private:
  tRtspHead* head_;
  std::size_t line_start_ = 0;
  int line_count_ = 0;
  int matched_ = 0;
};

}  // namespace

std::string_view tRtspHead::Field(std::string_view name, bool* found) const {
  for (const tHeadField& f : fields) {
    if (f.name.size() == name.size() && strncasecmp(f.name.data(), name.data(), name.size()) == 0) {
      if (found) *found = true;
      return f.value;
    }
  }
  if (found) *found = false;
  return {};
}

tParseResult ParseRtspHead(std::string_view text, tRtspHead* head) {
  *head = tRtspHead{};
  if (text.size() > static_cast<std::size_t>(kMaxHeadText)) return kHeadTooLong;
  HeadScanner scanner(head);
  std::size_t at = 0;
  while (at < text.size() && !scanner.Step(text, at)) ++at;
  if (at == text.size()) return kHeadIncomplete;
  head->length = static_cast<int>(at + 1);

  const std::string_view length = head->Field("Content-Length");
  if (length.empty()) return kHeadNoBody;
  head->content_length = TextToInt(CString(length));
  if (head->content_length < 0) return kHeadNegativeLength;
  return head->content_length != 0 ? kHeadWithBody : kHeadNoBody;
}

void CRtspHeadText::Reset() {
  raw_.Empty();
  head_.Empty();
  content_length_ = 0;
}

tParseResult CRtspHeadText::ReadHead(const CString& text) {
  tRtspHead head;
  const tParseResult result = ParseRtspHead(text.str(), &head);
  if (result == kHeadTooLong) return result;
  Reset();
  raw_ = text;
  if (head.length == 0) return result;
  head_ = raw_.Left(head.length);
  content_length_ = head.content_length;
  return result;
}

}  // namespace QWRTSP
