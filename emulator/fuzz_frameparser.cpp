// libFuzzer target for the frame parser: any byte string must give events that add up.
#include "emulator/FrameParser.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

// Feeds the input one byte at a time and keeps its own counters alongside the parser, so every
// event can be checked against them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using TKind = TFrameParser::TKind;
    TFrameParser parser;
    std::uint32_t clips = 0;       // clips started since the last erase
    std::uint64_t clipBytes = 0;   // payload bytes of the clip in progress
    std::uint64_t uploadBytes = 0; // payload bytes since the last erase
    // Set by Erase, cleared by Probe and UploadEnd.
    bool inUpload = false;
    for (std::size_t i = 0; i < size; ++i) {
        const TFrameParser::TEvents events = parser.feed(data[i]);
        // Every byte must give one or two events, each naming that byte.
        check(!events.empty() && events.size() <= 2);
        for (const TFrameParser::TEvent& e : events) {
            check(e.Byte == data[i]);
            switch (e.Kind) {
            case TKind::Probe:
                check(data[i] == 0x56);
                inUpload = false;
                break;
            case TKind::Erase:
                check(data[i] == 0x43);
                clips = 0;
                uploadBytes = 0;
                inUpload = true;
                break;
            case TKind::ClipStart:
                check(data[i] == 0x44 && inUpload);
                // Clips are numbered from 1 after each Erase: the first ClipStart must carry 1,
                // the next 2.
                check(e.Clip == ++clips);
                clipBytes = 0;
                break;
            case TKind::ClipByte:
                // A zero byte ends a clip, so payload bytes are never zero.
                check(data[i] != 0x00 && e.Clip == clips);
                ++clipBytes;
                ++uploadBytes;
                break;
            case TKind::ClipEnd:
                check(data[i] == 0x00 && e.Clip == clips && e.Bytes == clipBytes);
                break;
            case TKind::UploadEnd:
                // The upload's end reports the clip count and the payload bytes of all clips since
                // the Erase.
                check(data[i] == 0x00 && inUpload && e.Clip == clips && e.Bytes == uploadBytes);
                inUpload = false;
                break;
            case TKind::Unexpected:
                // Unexpected is never reported from inside a clip.
                check(e.State != TFrameParser::TState::InClip);
                break;
            }
        }
        // An upload in progress keeps the parser out of Idle.
        check(parser.state() != TFrameParser::TState::Idle || !inUpload);
    }
    return 0;
}
