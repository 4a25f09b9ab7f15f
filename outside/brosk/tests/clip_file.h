// Clips as the recorder writes them: 16-bit PCM behind the 44-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A ramp that wraps around, so every sample differs from its neighbours.
std::vector<std::int16_t> clip_samples(std::size_t count);

// Writes the clip in a fresh temporary folder and answers its path.
std::string write_clip(const std::vector<std::int16_t>& samples, int rate, int channels);
