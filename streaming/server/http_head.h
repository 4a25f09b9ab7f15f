// The request head of the HTTP control server: a pure parser over the head
// text (up to and including the blank line).
#pragma once

#include <string>

struct tHttpRequestHead {
  std::string method;
  std::string path;     // up to a blank or '?'
  std::string query;    // after '?', up to the next blank
  std::string version;
  std::string connection;
  std::string userAgent;
  std::string host;     // the Host value up to ':'
  bool keepAlive = false;
};

constexpr std::size_t kMaxHttpHead = 4096;

// False for a head above 4096 characters or without a request line.
bool ParseHttpHead(const std::string& head, tHttpRequestHead* out);
