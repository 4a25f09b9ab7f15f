// The redirect of a channel request: where a 302 answer points, and
// whether the credentials of the log-in may go there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Redirects followed in one log-in; the next 302 is a failure.
inline constexpr int kMaxRedirects = 5;

// The value of the header block's "Location:" line, the label matched in
// any case on any line, the value without the blanks around it and ending
// at the line's end. nullopt when no line carries the label or its value is
// empty.
std::optional<std::string> FindLocation(std::string_view header_block);

// True when both URLs split and name the same host (in any case) and port:
// only there do the login ID and the hashed password go.
bool SameHost(const std::string& first_url, const std::string& next_url);
