#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Splits the bytes the host sends to the Tonalix into the device's commands. No I/O and no globals: the
// emulator feeds it every received byte, the tests and the fuzzer feed it byte strings.
//
// The grammar, per state:
//   Idle       56 probe (stays Idle); 43 erase (-> Erased)
//   Erased     44 a clip starts (-> InClip); 00 the upload ends with no clip (-> Idle)
//   InClip     01..FF a payload byte; 00 ends the clip (-> AfterClip)
//   AfterClip  44 another clip starts (-> InClip); 00 the upload ends (-> Idle)
// A byte that fits no state is reported as unexpected, together with the state it came in. It is then taken
// for what it would mean from Idle where that makes sense: a 56 or 43 after an abandoned upload is the host
// starting over with a probe or a new erase; any other such byte is dropped and the state stays. Inside a clip
// every non-zero byte is payload, so a host that gives up in the middle of a clip cannot be told apart from
// one still sending.
class TFrameParser
{
public:
    enum class TState : std::uint8_t
    {
        Idle,
        Erased,
        InClip,
        AfterClip
    };

    enum class TKind : std::uint8_t
    {
        Probe,      // 56 while idle
        Erase,      // 43: a new upload begins, its clip numbers start from 1
        ClipStart,  // 44: Clip is the clip's number in the upload
        ClipByte,   // a payload byte (Byte) of clip Clip
        ClipEnd,    // the zero byte closing clip Clip, which held Bytes payload bytes
        UploadEnd,  // the final zero byte; Clip is the number of clips, Bytes their payload bytes together
        Unexpected, // Byte fits no command in State
    };

    struct TEvent
    {
        TKind Kind = TKind::Unexpected;
        std::uint8_t Byte = 0;       // the byte that caused the event
        TState State = TState::Idle; // the state the byte came in
        std::uint32_t Clip = 0;
        std::uint64_t Bytes = 0;
    };

    // The events of one byte: none, one, or an unexpected byte followed by what it was taken for.
    class TEvents
    {
    public:
        const TEvent* begin() const { return m_events.data(); }
        const TEvent* end() const { return m_events.data() + m_count; }
        std::size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        const TEvent& operator[](std::size_t i) const { return m_events[i]; }
        void push(const TEvent& event) { m_events[m_count++] = event; }

    private:
        std::array<TEvent, 2> m_events{};
        std::size_t m_count = 0;
    };

    TEvents feed(std::uint8_t byte);

    TState state() const { return m_state; }
    std::uint32_t clip() const { return m_clip; }               // number of the clip in progress or last ended
    std::uint64_t clipBytes() const { return m_clipBytes; }     // payload bytes of that clip so far
    std::uint64_t uploadBytes() const { return m_uploadBytes; } // payload bytes of the upload so far

    static std::string_view stateName(TState state);

private:
    TEvent event(TKind kind, std::uint8_t byte, TState state) const;
    void startOver(TEvents& events, std::uint8_t byte, TState state);

    TState m_state = TState::Idle;
    std::uint32_t m_clip = 0;
    std::uint64_t m_clipBytes = 0;
    std::uint64_t m_uploadBytes = 0;
};
