// How a recorded clip reaches its day folder and its row, in an order that
// survives a kill or a refusal at any step:
//   1. the header is written over the room kept for it;
//   2. the clip's final path is written into its description;
//   3. the file is moved to that path;
//   4. the row is filed;
//   5. the description is removed.
// While a description is left beside the record folder's temporary files,
// the clip is not finished; the next start's recovery picks it up at the
// step it stopped at (a temporary file still there: from 1; only the moved
// file: from 4, after looking whether the row is there already).
#pragma once

#include <cstdint>
#include <string>

#include "app/session/wave_recorder.h"

namespace clip_filing {

inline constexpr char kTempPrefix[] = "__TmpPTTWaveFile__";
inline constexpr char kTempSuffix[] = ".wtmp";
inline constexpr char kInfoSuffix[] = ".info";

// Why a file operation failed, for the user: "the disk is full" and the
// like, from errno.
std::string FileProblem(int error);

bool WriteAll(int fd, const unsigned char* data, std::size_t size);
// Written whole under a temporary name, then renamed, owner-only.
bool WriteFileAtomic(const std::string& path, const std::string& text);

// Steps 1 to 5 for the clip in temp_path (open as fd, which is closed),
// filed under the day folder and with the file name of `filed_at`: the
// moment its talk ended, or for a clip recovered at a later start the
// moment its talk began (the time its row shows). Returns "" when the clip
// was filed with its row, else why not (the description then stays for the
// next start).
std::string FileClip(ClipStore* store, int fd, const std::string& temp_path, const PcmFormat& format,
                     std::uint64_t data_bytes, PTTRecordInfo row, const UtcTime& filed_at);

// Every unfinished clip of the record folder, finished; returns how many
// rows were filed.
int RecoverClips(ClipStore* store);

}  // namespace clip_filing
