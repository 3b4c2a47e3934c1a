// libFuzzer target: the payload transformation leaves no zero byte and changes nothing but zero bytes.
#include "audio/Payload.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    Payload::ReplaceZeros(bytes.data(), qint64(bytes.size()));
    for (size_t i = 0; i < size; ++i) {
        const auto out = static_cast<unsigned char>(bytes[i]);
        if (out == 0x00)
            std::abort();
        if (data[i] != 0x00 && out != data[i])
            std::abort();
        if (data[i] == 0x00 && out != 0x01)
            std::abort();
    }
    return 0;
}
