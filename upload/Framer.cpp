/*
 * Turns the upload steps into bytes for the sink and counts the zero bytes that would close what
 * the device has open. Erase sets the count to one, BeginClip to two, and each zero sent lowers it
 * until it reaches zero. The asserts hold callers to that order.
 */
#include "upload/Framer.h"

#include "serial/Protocol.h"

// A count outside 0..2 from the state file is clamped, so 5 becomes 2.
TFramer::TFramer(TByteSink& sink, int zerosToClose) : m_sink(sink), m_zerosToClose(qBound(0, zerosToClose, 2)) {}

void TFramer::Erase()
{
    CloseOpen();
    const char erase = Protocol::EraseCommand;
    m_sink.Send(&erase, 1);
    m_zerosToClose = 1;
}

void TFramer::BeginClip()
{
    Q_ASSERT(m_zerosToClose == 1);
    const char data = Protocol::DataCommand;
    m_sink.Send(&data, 1);
    m_zerosToClose = 2;
}

void TFramer::Samples(const char* data, qint64 count)
{
    Q_ASSERT(m_zerosToClose == 2);
    if (count > 0)
        m_sink.Send(data, count);
}

void TFramer::EndClip()
{
    Q_ASSERT(m_zerosToClose == 2);
    sendZero();
}

void TFramer::EndUpload()
{
    Q_ASSERT(m_zerosToClose == 1);
    sendZero();
}

void TFramer::CloseOpen()
{
    while (m_zerosToClose > 0)
        sendZero();
}

void TFramer::sendZero()
{
    const char zero = Protocol::ZeroByte;
    m_sink.Send(&zero, 1);
    // The count drops only after Send returned, so a Send that raised leaves it unchanged.
    if (m_zerosToClose > 0)
        --m_zerosToClose;
}
