#include "app/session/member_list.h"

namespace {

// Reads from a body without ever passing its end.
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::uint8_t> body) : body_(body) {}

  // A NUL-terminated text; false (position kept) when no NUL follows.
  bool Text(std::string* out) {
    for (std::size_t i = pos_; i < body_.size(); ++i) {
      if (body_[i] == 0) {
        out->assign(reinterpret_cast<const char*>(body_.data() + pos_), i - pos_);
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }
  // A big-endian 32-bit value; false when fewer than four bytes are left.
  bool U32(std::uint32_t* out) {
    if (body_.size() - pos_ < 4) return false;
    *out = static_cast<std::uint32_t>(body_[pos_]) << 24 | static_cast<std::uint32_t>(body_[pos_ + 1]) << 16 |
           static_cast<std::uint32_t>(body_[pos_ + 2]) << 8 | body_[pos_ + 3];
    pos_ += 4;
    return true;
  }
  // A value whose first byte lies inside the body; bytes past the end read
  // as zero (a value cut short by the body's end).
  std::uint32_t OptionalU32() {
    if (pos_ >= body_.size()) return 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | (pos_ < body_.size() ? body_[pos_++] : 0u);
    return v;
  }
  bool AtEnd() const { return pos_ >= body_.size(); }
  bool HasU32() const { return body_.size() - pos_ >= 4; }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> BuildTextsBody(const std::vector<std::string>& texts) {
  std::size_t size = 0;
  for (const auto& t : texts) size += t.size() + 1;
  if (size > kCustomBodyLimit) return std::nullopt;
  std::vector<std::uint8_t> body;
  body.reserve(size);
  for (const auto& t : texts) {
    body.insert(body.end(), t.begin(), t.end());
    body.push_back(0);
  }
  return body;
}

MemberListChunk ParseMemberListChunk(std::span<const std::uint8_t> body) {
  MemberListChunk chunk;
  BodyReader r(body);
  std::string header;
  if (!r.Text(&header)) return chunk;
  chunk.total = r.OptionalU32();
  chunk.count = r.OptionalU32();
  chunk.offset = r.OptionalU32();
  // The count comes from outside: records are read only while whole ones
  // remain in the body, so it bounds nothing here.
  for (std::uint32_t i = 0; i < chunk.count; ++i) {
    MemberRecord m;
    if (!r.Text(&m.userId) || !r.Text(&m.userName) || !r.U32(&m.status)) break;
    chunk.records.push_back(std::move(m));
  }
  return chunk;
}

LegacyMemberList ParseLegacyMemberList(std::span<const std::uint8_t> body) {
  LegacyMemberList list;
  BodyReader r(body);
  std::string header;
  std::uint32_t unused = 0, fields = 0;
  if (!r.Text(&header) || !r.U32(&unused) || !r.U32(&unused) || !r.U32(&fields)) return list;
  list.has_values = true;
  if (fields == 0) return list;
  while (!r.AtEnd()) {
    MemberRecord m;
    std::string ignored;
    bool whole = true;
    for (std::uint32_t f = 0; f < fields && whole; ++f)
      whole = r.Text(f == 0 ? &m.userId : f == 1 ? &m.userName : &ignored);
    if (!whole) break;
    list.records.push_back(std::move(m));
  }
  return list;
}
