// The description file kept beside a clip while it is recorded: the audio
// format and the row values known at the start, so that a clip left behind
// by a killed program can be finished at the next start; once the clip's
// final place is chosen, its folder and path too. One "key=value"
// line per value; backslashes and line ends in values are escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/session/wave_recorder.h"

struct ClipDescription {
  PcmFormat format;
  PTTRecordInfo row;
};

constexpr std::size_t kClipDescriptionLimit = 64 * 1024;

std::string WriteClipDescription(const ClipDescription& d);
// nullopt when the text is too long, a line has no "=", or the format is
// missing or unusable.
std::optional<ClipDescription> ReadClipDescription(std::string_view text);
