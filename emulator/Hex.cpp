/*
 * Converts byte strings to and from hexadecimal text and reads unsigned decimal counts; each
 * parser returns nothing on any malformed input, never a partial result.
 */
#include "emulator/Hex.h"

#include <charconv>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ':';
}

} // namespace

// Each run of non-separators is one token of whole pairs, and each token may have its own 0x:
// "0x31,0x37" and "3137" both give 31 37, while "123" fails for its odd length. Text made only of
// separators fails, so an empty result comes only from "none".
std::optional<TBytes> ParseHexBytes(std::string_view text, bool allowNone)
{
    if (allowNone && text == "none")
        return TBytes{};
    TBytes bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !isSeparator(text[end]))
            ++end;
        std::string_view token = text.substr(i, end - i);
        // The size test keeps a lone "0x", which then fails on its 'x'.
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
            token.remove_prefix(2);
        if (token.empty() || token.size() % 2 != 0)
            return std::nullopt;
        for (std::size_t k = 0; k < token.size(); k += 2) {
            const int high = hexDigit(token[k]);
            const int low = hexDigit(token[k + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        i = end;
    }
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

std::string FormatHexBytes(const TBytes& bytes)
{
    if (bytes.empty())
        return "none";
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0f];
    }
    return text;
}

std::optional<std::uint64_t> ParseCount(std::string_view text)
{
    std::uint64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    // A value past 64 bits and trailing characters such as "12ms" both fail; leading zeros pass,
    // so "007" gives 7.
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return value;
}
