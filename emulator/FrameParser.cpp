/*
 * Turns each received byte into events through a four-state machine. feed() notes the state the
 * byte arrives in, may move to a new state, and builds each event through event(), which copies
 * the current clip number and clip byte count. startOver() handles a probe or erase that arrives
 * where a clip or the upload's end was expected.
 */
#include "emulator/FrameParser.h"

namespace {

constexpr std::uint8_t Probe = 0x56;
constexpr std::uint8_t Erase = 0x43;
constexpr std::uint8_t Data = 0x44;
constexpr std::uint8_t Zero = 0x00;

} // namespace

std::string_view TFrameParser::stateName(TState state)
{
    switch (state) {
    case TState::Idle:
        return "idle";
    case TState::Erased:
        return "erased";
    case TState::InClip:
        return "clip";
    case TState::AfterClip:
        return "after-clip";
    }
    return "unknown";
}

// Copies the counters as they stand at the call, so callers update them first: a ClipStart carries
// Bytes 0, and a ClipEnd carries the finished clip's count.
TFrameParser::TEvent TFrameParser::event(TKind kind, std::uint8_t byte, TState state) const
{
    TEvent e;
    e.Kind = kind;
    e.Byte = byte;
    e.State = state;
    e.Clip = m_clip;
    e.Bytes = m_clipBytes;
    return e;
}

// A probe or an erase command where an upload was expected: the host has given up on that upload.
void TFrameParser::startOver(TEvents& events, std::uint8_t byte, TState state)
{
    if (byte == Probe) {
        m_state = TState::Idle;
        events.push(event(TKind::Probe, byte, state));
    } else if (byte == Erase) {
        // Only an erase restarts the numbering; a probe leaves the counters as they are, so clip()
        // still reports the last upload.
        m_state = TState::Erased;
        m_clip = 0;
        m_clipBytes = 0;
        m_uploadBytes = 0;
        events.push(event(TKind::Erase, byte, state));
    }
}

TFrameParser::TEvents TFrameParser::feed(std::uint8_t byte)
{
    TEvents events;
    // Saved before any transition so that every event of this byte reports the state the byte came
    // in.
    const TState state = m_state;
    switch (state) {
    case TState::Idle:
        if (byte == Probe || byte == Erase)
            startOver(events, byte, state);
        else
            events.push(event(TKind::Unexpected, byte, state));
        break;

    case TState::Erased:
    case TState::AfterClip:
        if (byte == Data) {
            ++m_clip;
            m_clipBytes = 0;
            m_state = TState::InClip;
            events.push(event(TKind::ClipStart, byte, state));
        } else if (byte == Zero) {
            m_state = TState::Idle;
            // m_clip is reset only by an erase, so it already counts the clips: erase, 44 01 02
            // 00, 44 03 00, 00 gives clips 2 and Bytes 3.
            TEvent end = event(TKind::UploadEnd, byte, state);
            end.Bytes = m_uploadBytes;
            events.push(end);
        } else {
            events.push(event(TKind::Unexpected, byte, state));
            startOver(events, byte, state);
        }
        break;

    case TState::InClip:
        if (byte == Zero) {
            m_state = TState::AfterClip;
            events.push(event(TKind::ClipEnd, byte, state));
        } else {
            ++m_clipBytes;
            ++m_uploadBytes;
            events.push(event(TKind::ClipByte, byte, state));
        }
        break;
    }
    return events;
}
