#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// Byte strings written as hexadecimal pairs, for the command line and the control commands: "37", "31 37",
// "3137", "0x31,0x37". The word "none" is the empty string (no answer at all).
std::optional<TBytes> ParseHexBytes(std::string_view text, bool allowNone);

// "31 37"; "none" for no bytes.
std::string FormatHexBytes(const TBytes& bytes);

// A decimal count without sign, or nothing when the text is not one.
std::optional<std::uint64_t> ParseCount(std::string_view text);
