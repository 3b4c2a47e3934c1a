#pragma once

#include <QtGlobal>

// Where the framer's bytes go: the port of an upload, or a buffer in a test. Send either takes all of the bytes or
// raises; a sink that raises has put none of them on the line that the framer needs to count.
class TByteSink
{
public:
    virtual ~TByteSink() = default;
    virtual void Send(const char* data, qint64 count) = 0;
};

// The host's side of the upload protocol, free of I/O: erase (43), begin a clip (44), its samples (01..FF), end the
// clip (00), end the upload (00). It knows at every moment how many zero bytes close what the device has open: one
// inside an upload but outside a clip, two inside a clip (the first ends the clip, the second the upload). A device
// cut off inside a clip takes every byte but 00 as a sample, the erase command too, so an upload left open by an
// earlier run is closed before the next erase command.
//
// The state follows only what the sink has taken: a byte whose Send raised does not count as sent.
class TFramer
{
public:
    // zerosToClose: what an earlier upload, cut off on this device, left open (0, 1 or 2).
    explicit TFramer(TByteSink& sink, int zerosToClose = 0);

    // Closes whatever an earlier upload left open, then sends the erase command.
    void Erase();
    // The data command that opens a clip.
    void BeginClip();
    // One sample. A payload never holds 00 (payload preparation made every 00 a 01), so a sample can never end the
    // clip early; a 00 here would be a fault of the caller.
    void Sample(char byte)
    {
        Q_ASSERT(byte != 0);
        m_sink.Send(&byte, 1);
    }
    // Samples, handed to the sink in one piece.
    void Samples(const char* data, qint64 count);
    // The zero byte that ends the clip.
    void EndClip();
    // The zero byte that ends the upload.
    void EndUpload();
    // Sends the zero bytes that close what is open now: after a cut-off upload the device is ready for the next one.
    void CloseOpen();

    // Zero bytes that would close what is open now: 0 idle, 1 inside an upload, 2 inside a clip.
    int ZerosToClose() const { return m_zerosToClose; }

private:
    void sendZero();

    TByteSink& m_sink;
    int m_zerosToClose;
};
