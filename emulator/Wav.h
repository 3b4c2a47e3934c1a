#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A canonical 44-byte WAV header for 8-bit unsigned mono PCM at 44100 Hz followed by the samples: what the
// Tonalix plays from a clip. Returns an error text, empty on success.
std::string WriteClipWav(const std::string& path, const std::vector<std::uint8_t>& samples);
