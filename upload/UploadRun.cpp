#include "upload/UploadRun.h"

#include "audio/Conversion.h"
#include "audio/Payload.h"
#include "base/Delay.h"
#include "base/Errors.h"
#include "base/Languages.h"
#include "base/Progress.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"
#include "serial/Protocol.h"
#include "upload/Framer.h"
#include "upload/PercentText.h"
#include "upload/UploadView.h"
#include "upload/WorkFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

namespace {

// Thrown inside the run when the user cancelled it.
struct Cancelled
{
};

// Thrown inside the run with a message for the user.
struct Failure
{
    TText message;
};

void processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Reads a payload file one byte at a time from a large buffer.
class TPayloadReader
{
public:
    explicit TPayloadReader(const QString& path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw EFOpenError(path, m_file.errorString());
        m_size = m_file.size();
    }

    qint64 Size() const { return m_size; }

    // The next byte; false when the file yields none (it ended early or a read failed).
    bool Read(char& byte)
    {
        if (m_next == m_end && !fill())
            return false;
        byte = *m_next++;
        return true;
    }

private:
    bool fill()
    {
        const qint64 got = m_file.read(m_buffer, sizeof m_buffer);
        if (got <= 0)
            return false;
        m_next = m_buffer;
        m_end = m_buffer + got;
        return true;
    }

    QFile m_file;
    qint64 m_size = 0;
    char m_buffer[64 * 1024];
    char* m_next = m_buffer;
    char* m_end = m_buffer;
};

} // namespace

// The upload's bytes go to its port, one write per call. The port was opened by the run and stays open until the
// run releases it, so every byte is written: a write that fails raises.
class TUploadRun::TPortSink : public TByteSink
{
public:
    explicit TPortSink(TComPort& port) : m_port(port) {}
    void Send(const char* data, qint64 count) override { m_port.WriteBytes(data, int(count)); }

private:
    TComPort& m_port;
};

// Payload preparation's progress, shown as the step's progress; a cancel ends it between two chunks.
class TPreparationProgress : public TProgressSink
{
public:
    TPreparationProgress(TUploadView& view, const TCancelToken& cancel) : m_view(view), m_cancel(cancel) {}
    void SetMax(qint64 max) override { m_view.SetStepMaximum(max); }
    void SetPosition(qint64 position) override { m_view.SetStepPosition(position); }
    void ProcessMessages() override
    {
        processMessages();
        if (m_cancel.Requested())
            throw Cancelled{};
    }

private:
    TUploadView& m_view;
    const TCancelToken& m_cancel;
};

TUploadRun::TUploadRun(TUploadJob job, TUploadSettings settings, TUploadView& view)
    : m_job(std::move(job)), m_settings(std::move(settings)), m_view(view)
{
    if (m_settings.WorkRoot.isEmpty())
        m_settings.WorkRoot = TWorkFolder::DefaultRoot();
}

TUploadRun::~TUploadRun() = default;

void TUploadRun::Cancel()
{
    m_cancel.Request();
}

void TUploadRun::OfferCancel()
{
    QElapsedTimer asked;
    asked.start();
    const bool yes = m_view.Ask(Languages::MessageText(m_job.Language, Languages::Message::CancelQuestion));
    m_askedMs += asked.elapsed();
    if (yes)
        Cancel();
}

TUploadOutcome TUploadRun::Run()
{
    TUploadOutcome outcome;
    // An empty list only erases the device: asked first.
    if (m_job.Files.isEmpty() &&
        !m_view.Ask(Languages::MessageText(m_job.Language, Languages::Message::EmptyListQuestion))) {
        outcome.Result = TUploadOutcome::Declined;
        return outcome;
    }
    const auto cancelledText = [&] {
        return TText::Of(m_erased ? Languages::Message::CancelledAfterErase : Languages::Message::CancelledBeforeErase);
    };
    try {
        body();
        outcome.Result = TUploadOutcome::Succeeded;
    } catch (const Cancelled&) {
        outcome.Result = TUploadOutcome::Cancelled;
        outcome.Message = cancelledText();
    } catch (const Failure& failure) {
        outcome.Message = failure.message;
    } catch (const Exception& error) {
        // A port or file error: its own message, and whether the device still has what it had. A write that
        // failed because the user cancelled it is a cancel, not a fault.
        if (m_cancel.Requested()) {
            outcome.Result = TUploadOutcome::Cancelled;
            outcome.Message = cancelledText();
        } else {
            outcome.Message = error.Text();
            outcome.Message.Then(TText::Of(m_erased ? Languages::Message::AlreadyErased
                                                    : Languages::Message::NothingSent));
        }
    }
    outcome.DeviceErased = m_erased;
    if (outcome.Result == TUploadOutcome::Cancelled && m_framer && m_framer->ZerosToClose() > 0 &&
        !m_port->Lost()) {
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
        m_settings.OpenUploads.Remember(m_device, outcome.ZerosToCloseUpload);
    }
    if (outcome.Result != TUploadOutcome::Succeeded)
        m_view.StatusCleared();
    cleanUp();
    return outcome;
}

void TUploadRun::body()
{
    m_view.ListButtonsEnabled(false);
    m_view.PercentChanged(QString());

    openPort();
    m_work = std::make_unique<TWorkFolder>(m_settings.WorkRoot);
    checkList();

    const int count = int(m_job.Files.size());
    m_view.FileProgress(count, 0);

    setStage(int(Languages::Stage::Coding));
    for (int i = 0; i < count; ++i) {
        m_view.PercentChanged(QString());
        m_view.CurrentEntry(i);
        convertEntry(i, m_job.Files.at(i));
    }

    // Every payload is made before the device is touched: a file that cannot be read or a disk that is full is
    // found while the device still keeps what it had.
    for (int i = 0; i < count; ++i)
        prepareEntry(i);

    confirmDevice();

    m_rxFlag = false;
    m_view.ClearRxFlag();
    m_view.SetStepMaximum(100);
    eraseDevice();

    for (int i = 0; i < count; ++i)
        sendEntry(i);

    finish();
}

void TUploadRun::openPort()
{
    m_port = std::make_unique<TComPort>(nullptr, m_settings.PortNames);
    m_port->Port = m_job.Port;
    m_port->BaudRate = br115200;
    m_port->OnRxChar = [this](TComPort* sender, int count) {
        m_rxFlag = true;
        m_view.ComPortRxChar(sender, count);
    };
    m_port->SetCancelToken(&m_cancel);
    m_port->Open();
    // From here until cleanUp the port is open and only the run closes it: every byte of the upload is written
    // through the framer to this port, and a write that cannot be made raises. The framer starts with what an
    // earlier upload cut off on this very device left open.
    m_device = TOpenUploads::DeviceIdentity(m_port->DevicePath(), m_settings.PortNames.Root());
    m_sink = std::make_unique<TPortSink>(*m_port);
    m_framer = std::make_unique<TFramer>(*m_sink, m_settings.OpenUploads.ZerosFor(m_device));
    m_view.PortChanged(m_port.get());
}

void TUploadRun::checkList() const
{
    // A file of a work folder (this program's or another copy's) is not the user's sound.
    for (const QString& file : m_job.Files) {
        if (TWorkFolder::Contains(m_settings.WorkRoot, file))
            throw Exception(Languages::Message::ListedWorkFile, {file});
    }
}

void TUploadRun::convertEntry(int index, const QString& path)
{
    processMessages();
    m_view.SetStepMaximum(100);
    m_view.SetStepPosition(0);
    processMessages();
    checkCancel();
    m_view.EncoderRunning(true);
    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(m_settings.AppDir), path,
                                 Conversion::TempWavPath(m_work->Path(), index), &m_cancel);
    m_view.EncoderRunning(false);
    m_view.SetStepPosition(100);
    processMessages();
    checkCancel();
    if (!result.Ok)
        throw Failure{TText::Of(Languages::Message::ConversionFailed, {result.Error})};
}

void TUploadRun::prepareEntry(int index)
{
    processMessages();
    m_view.SetStepPosition(0);
    processMessages();
    setStage(int(Languages::Stage::FileCheck));
    TPreparationProgress progress(m_view, m_cancel);
    Payload::MakePayload(Conversion::TempWavPath(m_work->Path(), index),
                         Conversion::TempDatPath(m_work->Path(), index), &progress);
    processMessages();
    checkCancel();
}

void TUploadRun::confirmDevice()
{
    // A device left inside a clip by an earlier upload takes the probe as a sample: it is closed first.
    m_framer->CloseOpen();
    m_settings.OpenUploads.Remember(m_device, 0);

    // The port may lead elsewhere since detection (an adapter plugged in again under another name, a name typed
    // into the port box): the Tonalix must answer the probe, as it did for detection, before anything is erased.
    QByteArray reply;
    if (!Detection::AnswersAsDevice(*m_port, m_settings.ConfirmTries, &reply)) {
        checkCancel();
        if (reply.isEmpty())
            throw Failure{TText::Of(Languages::Message::NotConfirmedSilent, {m_job.Port})};
        QString bytes = QString::fromLatin1(reply.left(16).toHex(' ').toUpper());
        if (reply.size() > 16)
            bytes += QStringLiteral(" …");
        throw Failure{TText::Of(Languages::Message::NotConfirmedAnswered, {m_job.Port, bytes})};
    }
    // The rest of the answer is not the erase command's acknowledgement: wait until the device is quiet (at most
    // a second) and drop what it sent.
    QElapsedTimer quiet;
    quiet.start();
    QByteArray more;
    do {
        Delay(Protocol::ProbeAnswerWindowMs);
    } while (m_port->ReadAvailable(more, Protocol::ProbeReadMax) > 0 && quiet.elapsed() < 1000);
    checkCancel();
}

void TUploadRun::eraseDevice()
{
    setStage(int(Languages::Stage::Erasing));
    // Until the run knows how the upload ended, the device counts as cut off inside a clip: should the program end
    // before it can tell, the device gets the closing bytes at the next start.
    m_settings.OpenUploads.Remember(m_device, 2);
    m_framer->Erase();
    m_erased = true;
    QElapsedTimer waited;
    waited.start();
    m_askedMs = 0;
    while (!m_rxFlag) {
        m_view.AdvanceStepProgress();
        Delay(100);
        checkCancel();
        if (!m_rxFlag && m_port->Lost())
            throw Failure{TText::Of(Languages::Message::LostWhileErasing, {m_port->Port})
                              .Then(TText::Of(Languages::Message::AlreadyErased))};
        // The time a question was open does not count: the user was asked, not the device.
        if (!m_rxFlag && waited.elapsed() - m_askedMs >= m_settings.EraseAckTimeoutMs) {
            throw Failure{TText::Of(Languages::Message::NoAcknowledgement,
                                    {TText::Plain(m_port->Port), TText::Number(m_settings.EraseAckTimeoutMs / 1000.0)})};
        }
    }
}

void TUploadRun::sendEntry(int index)
{
    processMessages();
    m_view.SetStepPosition(0);
    processMessages();

    setStage(int(Languages::Stage::Sending));
    const QString dat = Conversion::TempDatPath(m_work->Path(), index);
    {
        TPayloadReader payload(dat);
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
        qint64 sent = 0;
        while (sent < size) {
            char byte;
            if (!payload.Read(byte))
                throw Exception(Languages::Message::PayloadEndedEarly,
                                {dat, QString::number(sent), QString::number(size)});
            ++sent;
            m_framer->Sample(byte);
            if (sent % 100 == 0) {
                show(sent);
                processMessages();
                checkCancel();
            }
        }
        if (sent > 0)
            show(sent);
        m_framer->EndClip();
    }
    m_view.FileProgress(int(m_job.Files.size()), index + 1);
    QFile::remove(dat);
}

void TUploadRun::finish()
{
    m_framer->EndUpload();
    // Success means the bytes have left the computer, not only that the system holds them.
    if (!m_port->WaitDrained(m_settings.DrainTimeoutMs)) {
        checkCancel();
        throw Failure{TText::Of(Languages::Message::NotDrained,
                                {TText::Plain(m_port->Port), TText::Number(m_settings.DrainTimeoutMs / 1000.0)})
                          .Then(TText::Of(Languages::Message::AlreadyErased))};
    }
    setStage(int(Languages::Stage::Success));
    processMessages();
    m_view.Confirm(Languages::StageText(m_job.Language, Languages::Stage::Success));
}

void TUploadRun::checkCancel() const
{
    if (m_cancel.Requested())
        throw Cancelled{};
}

void TUploadRun::setStage(int stage)
{
    const auto s = Languages::Stage(stage);
    m_view.StageChanged(s, Languages::StageText(m_job.Language, s));
}

void TUploadRun::cleanUp()
{
    m_view.EncoderRunning(false);
    // The converted and payload files go with the work folder.
    m_work.reset();
    if (m_port) {
        m_framer.reset();
        m_sink.reset();
        m_port->Close(); // after what was written has left, events processed meanwhile
        m_view.PortChanged(nullptr);
        m_port.reset();
    }
    m_view.ListButtonsEnabled(true);
}
