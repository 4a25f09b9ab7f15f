// Messages of the management link: an 8-byte head (type, flag, body length
// in host byte order, four zero bytes) and a body of at most 8192 bytes.
// Pure encoding and decoding; the I/O lives in BrivonSession.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brivon {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kMaxBody = 8192;

enum MessageType : std::uint8_t {
  kEndOrAnswer = 0,  // host: end the link (flag 1); server: answer to type 5
  kStopping = 2,     // server: the server stops
  kHeartbeat = 3,    // server: status report
  kLoadChannels = 5, // host: load the channel configuration file named by the body
};

struct tMessageHead {
  std::uint8_t type = 0;
  std::uint8_t flag = 0;
  std::uint16_t length = 0;
};

// Head and body; a body longer than kMaxBody is cut to it.
std::vector<std::uint8_t> BuildMessage(std::uint8_t type, std::uint8_t flag, const std::uint8_t* body,
                                       std::size_t length);
// False when fewer than 8 bytes are given or the body length is above
// kMaxBody (the link cannot go on after such a head).
bool ParseHead(const std::uint8_t* bytes, std::size_t size, tMessageHead* head);

}  // namespace brivon
