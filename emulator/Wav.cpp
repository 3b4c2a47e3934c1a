#include "emulator/Wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t SampleRate = 44100;

void put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

} // namespace

std::string WriteClipWav(const std::string& path, const std::vector<std::uint8_t>& samples)
{
    // The RIFF sizes are 32 bits; a clip that large (over 4 GB) does not fit the format.
    if (samples.size() > 0xFFFFFFFFull - 36)
        return "the clip is too large for a WAV file";
    const auto dataSize = static_cast<std::uint32_t>(samples.size());
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);         // size of the fmt chunk
    put16(header + 20, 1);          // PCM
    put16(header + 22, 1);          // mono
    put32(header + 24, SampleRate); // samples per second
    put32(header + 28, SampleRate); // bytes per second: one byte per sample
    put16(header + 32, 1);          // bytes per sample frame
    put16(header + 34, 8);          // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataSize);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    if (ok && !samples.empty())
        ok = std::fwrite(samples.data(), 1, samples.size(), file) == samples.size();
    const int writeErrno = errno;
    if (std::fclose(file) != 0 && ok)
        return std::strerror(errno);
    if (!ok)
        return std::strerror(writeErrno);
    return {};
}
