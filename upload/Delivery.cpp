#include "upload/Delivery.h"

#include "audio/Payload.h"
#include "base/Cancel.h"
#include "base/Delay.h"
#include "base/Errors.h"
#include "base/Languages.h"
#include "base/WorkFile.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"
#include "serial/Protocol.h"
#include "upload/Framer.h"
#include "upload/PercentText.h"
#include "upload/Preparation.h"
#include "upload/TimeLeft.h"
#include "upload/UploadSteps.h"
#include "upload/UploadView.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

using namespace UploadSteps;

namespace {

// Reads a payload file through a large buffer, a block at a time straight from the buffer. Only the file that was
// made is read: a name that leads elsewhere now (a link, a pipe, another file) is refused.
class TPayloadReader
{
public:
    TPayloadReader(const TPreparedList& list, int index) : m_size(list.Sizes.at(index))
    {
        const QString& path = list.Payloads.at(index);
        TText why;
        if (!m_file.OpenForReading(path, &why, list.Identities.value(index)))
            throw EFileError(TText::Of(Languages::Message::PayloadChanged, {TText::Plain(path), why}));
        if (m_file.Size() != m_size) {
            throw EFileError(TText::Of(Languages::Message::PayloadChanged,
                                       {TText::Plain(path), TText::Of(Languages::Message::PayloadContentChanged)}));
        }
    }

    qint64 Size() const { return m_size; }

    // The next bytes, at most max of them, in place in the buffer; 0 when the file yields none (it ended early or a
    // read failed).
    qint64 Take(const char*& data, qint64 max)
    {
        if (m_next == m_end && !fill())
            return 0;
        const qint64 n = qMin<qint64>(max, m_end - m_next);
        data = m_next;
        m_next += n;
        return n;
    }

private:
    bool fill()
    {
        const qint64 got = m_file.Read(m_buffer, sizeof m_buffer);
        if (got <= 0)
            return false;
        m_next = m_buffer;
        m_end = m_buffer + got;
        return true;
    }

    TWorkFile m_file;
    qint64 m_size = 0;
    char m_buffer[64 * 1024];
    char* m_next = m_buffer;
    char* m_end = m_buffer;
};

} // namespace

// The upload's bytes go to its port, as they come from the framer. The port was opened by the delivery and stays
// open until the delivery closes it, so every byte is written: a write that fails raises.
class TDelivery::TPortSink : public TByteSink
{
public:
    explicit TPortSink(TComPort& port) : m_port(port) {}
    void Send(const char* data, qint64 count) override { Handed += m_port.WriteBytes(data, int(count)); }
    qint64 Handed = 0; // bytes the port has taken

private:
    TComPort& m_port;
};

TDelivery::TDelivery(QString port, const TUploadSettings& settings, int language, TUploadView& view,
                     const TCancelToken& cancel)
    : m_portName(std::move(port)), m_settings(settings), m_openUploads(settings.OpenUploadsFile), m_language(language),
      m_view(view), m_cancel(cancel)
{}

TDelivery::~TDelivery() = default;

void TDelivery::open()
{
    m_port = std::make_unique<TComPort>(nullptr, m_settings.PortNames);
    m_port->Port = m_portName;
    m_port->BaudRate = br115200;
    m_port->OnRxChar = [this](TComPort* sender, int count) {
        m_rxFlag = true;
        m_view.ComPortRxChar(sender, count);
    };
    m_port->SetCancelToken(&m_cancel);
    m_port->Open();
    // From here until Close the port is open and only the delivery closes it: every byte of the upload is written
    // through the framer to this port, and a write that cannot be made raises. The framer starts with what an
    // earlier upload cut off on this very device left open.
    m_device = TOpenUploads::DeviceIdentity(m_port->DevicePath(), m_settings.PortNames.Root());
    m_sink = std::make_unique<TPortSink>(*m_port);
    m_framer = std::make_unique<TFramer>(*m_sink, m_openUploads.ZerosFor(m_device));
    m_view.PortChanged(m_port.get());
}

void TDelivery::deliver(const TPreparedList& list)
{
    verifyPayloads(list);
    confirmDevice();

    m_rxFlag = false;
    m_view.ClearRxFlag();
    m_view.SetStepMaximum(100);
    eraseDevice();

    startTimeLeft(list);
    for (int i = 0; i < list.Count(); ++i)
        sendEntry(list, i);
    m_clock.reset();

    finish();
}

void TDelivery::startTimeLeft(const TPreparedList& list)
{
    m_timeLeft = std::make_unique<TTimeLeft>();
    m_handedBefore = m_sink->Handed;
    m_sinceStart.start();
    m_timeLeft->Start(0, TTimeLeft::LineBytes(list.TotalBytes(), list.Count()));
    m_secondsLeft = -1;
    // The estimate is sampled at even times, also while a write waits for room.
    m_clock = std::make_unique<QTimer>();
    m_clock->setInterval(TimeLeftSampleMs);
    QObject::connect(m_clock.get(), &QTimer::timeout, [this] { updateTimeLeft(); });
    m_clock->start();
}

void TDelivery::updateTimeLeft()
{
    if (!m_timeLeft)
        return;
    const qint64 now = m_sinceStart.elapsed();
    m_timeLeft->Sample(now, m_sink->Handed - m_handedBefore);
    const qint64 seconds = m_timeLeft->SecondsLeft(now);
    if (seconds != m_secondsLeft) {
        m_secondsLeft = seconds;
        m_view.TimeLeftChanged(seconds);
    }
}

void TDelivery::conclude(TUploadOutcome& outcome)
{
    outcome.DeviceErased = m_erased;
    if (outcome.Result == TUploadOutcome::Cancelled && m_framer && m_framer->ZerosToClose() > 0 && !m_port->Lost()) {
        // The user cancelled after the erase command: end the upload as the protocol does (the payload in
        // progress, then the upload), so the device is ready for the next start, of this program or another. If
        // the port does not take the bytes now, the device gets them before its next probe or erase command.
        TCancelToken notCancelled;
        m_port->SetCancelToken(&notCancelled);
        try {
            m_framer->CloseOpen();
        } catch (const EComPort&) {
        }
        m_port->SetCancelToken(&m_cancel);
    }
    if (m_framer) {
        outcome.ZerosToCloseUpload = m_framer->ZerosToClose();
        const TText problem = m_openUploads.Remember(m_device, outcome.ZerosToCloseUpload);
        if (!problem.IsEmpty())
            qWarning("Ravelon - Uploader: %s", qPrintable(problem.In(Languages::English)));
    }
}

void TDelivery::close()
{
    m_clock.reset();
    if (!m_port)
        return;
    m_framer.reset();
    m_sink.reset();
    m_port->Close(); // after what was written has left, events processed meanwhile
    m_view.PortChanged(nullptr);
    m_port.reset();
}

TUploadOutcome TDelivery::Run(const std::function<const TPreparedList&()>& prepared)
{
    TUploadOutcome outcome = Outcome(
        [&] {
            open();
            deliver(prepared());
        },
        m_cancel, [this] { return m_erased; });
    conclude(outcome);
    if (outcome.Result != TUploadOutcome::Succeeded)
        m_view.StatusCleared();
    close();
    return outcome;
}

TUploadOutcome TDelivery::Run(const TPreparedList& list)
{
    return Run([&]() -> const TPreparedList& { return list; });
}

void TDelivery::confirmDevice()
{
    // A device left inside a clip by an earlier upload takes the probe as a sample: it is closed first.
    if (m_framer->ZerosToClose() > 0) {
        m_framer->CloseOpen();
        m_openUploads.Remember(m_device, 0);
    }

    // The port may lead elsewhere since detection (an adapter plugged in again under another name, a name typed
    // into the port box, a GPS receiver or a modem): before anything is erased, the device must answer every probe
    // as the Tonalix does, and send nothing unasked.
    const Detection::TExchange exchange = Detection::Exchange(*m_port, m_settings.ConfirmProbes);
    CheckCancel(m_cancel);
    switch (exchange.Answer) {
    case Detection::TAnswer::Tonalix:
        return;
    case Detection::TAnswer::Silent:
        throw TFailure{TText::Of(Languages::Message::NotConfirmedSilent, {m_portName})};
    case Detection::TAnswer::Other:
        throw TFailure{
            TText::Of(Languages::Message::NotConfirmedAnswered, {m_portName, Detection::ReplyText(exchange.Reply)})};
    case Detection::TAnswer::Talks:
        throw TFailure{
            TText::Of(Languages::Message::NotConfirmedTalks, {m_portName, Detection::ReplyText(exchange.Unprompted)})};
    }
}

void TDelivery::verifyPayloads(const TPreparedList& list)
{
    // What is sent must be what was prepared: each payload file is still the file made, of its size, with its
    // bytes, before the erase command. (The send reads it again through the same checks, but not its digest.)
    for (int i = 0; i < list.Count(); ++i) {
        if (i >= list.Digests.size())
            break;
        TPayloadReader payload(list, i);
        Payload::TDigest digest;
        qint64 read = 0;
        const char* block = nullptr;
        while (read < payload.Size()) {
            const qint64 n = payload.Take(block, payload.Size() - read);
            if (n <= 0)
                break;
            digest.Add(block, n);
            read += n;
            if (read % (1024 * 1024) < n)
                ProcessMessages();
        }
        if (read != payload.Size() || digest.Result() != list.Digests.at(i)) {
            throw EFileError(
                TText::Of(Languages::Message::PayloadChanged,
                          {TText::Plain(list.Payloads.at(i)), TText::Of(Languages::Message::PayloadContentChanged)}));
        }
        CheckCancel(m_cancel);
    }
}

void TDelivery::eraseDevice()
{
    // Until the delivery knows how the upload ended, the device counts as cut off inside a clip: should the
    // program end before it can tell, the device gets the closing bytes at the next start. Without that note
    // nothing is erased.
    const TText notRecorded = m_openUploads.Remember(m_device, 2);
    if (!notRecorded.IsEmpty())
        throw TFailure{TText::Of(Languages::Message::StateNotRecorded, {TText::Plain(m_portName), notRecorded})};
    ShowStage(m_view, m_language, Languages::Stage::Erasing);
    m_framer->Erase();
    m_erased = true;
    QElapsedTimer waited;
    waited.start();
    m_askedMs = 0;
    while (!m_rxFlag) {
        m_view.AdvanceStepProgress();
        Delay(100);
        CheckCancel(m_cancel);
        if (!m_rxFlag && m_port->Lost())
            throw TFailure{TText::Of(Languages::Message::LostWhileErasing, {m_portName})
                               .Then(TText::Of(Languages::Message::AlreadyErased))};
        // The time a question was open does not count: the user was asked, not the device.
        if (!m_rxFlag && waited.elapsed() - m_askedMs >= m_settings.EraseAckTimeoutMs) {
            throw TFailure{TText::Of(Languages::Message::NoAcknowledgement,
                                     {TText::Plain(m_portName), TText::Number(m_settings.EraseAckTimeoutMs / 1000.0)})};
        }
    }
}

void TDelivery::sendEntry(const TPreparedList& list, int index)
{
    ProcessMessages();
    m_view.SetStepPosition(0);
    ProcessMessages();

    ShowStage(m_view, m_language, Languages::Stage::Sending);
    // The stage text is new: the time left goes with it.
    m_secondsLeft = -1;
    updateTimeLeft();
    const QString& dat = list.Payloads.at(index);
    {
        TPayloadReader payload(list, index);
        m_framer->BeginClip();
        const qint64 size = payload.Size();
        m_view.SetStepMaximum(size);

        // The step progress and the percentage follow every byte, but the window shows them only when it processes
        // events (every 100 bytes) and after the payload: they are handed over at those points. At each point the
        // progress shows the bytes read so far, and the percentage the share computed before the last byte read,
        // as if both were set for every byte.
        TPercentText percent(QLocale().decimalPoint().at(0));
        const auto show = [&](qint64 read) {
            if (percent.Update(read - 1, size))
                m_view.PercentChanged(percent.Text());
            m_view.SetStepPosition(read);
        };
        const auto endedEarly = [&](qint64 sent) {
            return Exception(Languages::Message::PayloadEndedEarly,
                             {dat, QString::number(sent), QString::number(size)});
        };
        // One byte per write: the view and the events every 100 bytes. A block per write: each write hands the port
        // all of the block that is left, the port takes as much as the line has room for, and the view and the
        // events come after every block.
        const qint64 perWrite = qMax(1, m_settings.BytesPerWrite);
        qint64 sent = 0;
        while (sent < size) {
            const char* block = nullptr;
            const qint64 n = payload.Take(block, qMin(perWrite, size - sent));
            if (n <= 0)
                throw endedEarly(sent);
            m_framer->Samples(block, n);
            sent += n;
            if (perWrite > 1 || sent % 100 == 0) {
                show(sent);
                ProcessMessages();
                CheckCancel(m_cancel);
            }
        }
        if (sent > 0)
            show(sent);
        m_framer->EndClip();
    }
    m_view.FileProgress(list.Count(), index + 1);
    if (m_settings.RemoveSentPayloads)
        TWorkFile::Remove(dat);
}

void TDelivery::finish()
{
    m_framer->EndUpload();
    // Success means the bytes have left the computer, not only that the system holds them.
    if (!m_port->WaitDrained(m_settings.DrainTimeoutMs)) {
        CheckCancel(m_cancel);
        throw TFailure{TText::Of(Languages::Message::NotDrained,
                                 {TText::Plain(m_portName), TText::Number(m_settings.DrainTimeoutMs / 1000.0)})
                           .Then(TText::Of(Languages::Message::AlreadyErased))};
    }
    ShowStage(m_view, m_language, Languages::Stage::Success);
    ProcessMessages();
    m_view.Confirm(Languages::StageText(m_language, Languages::Stage::Success));
}
