#include "upload/UploadRun.h"

#include "audio/Conversion.h"
#include "audio/Payload.h"
#include "base/Cancel.h"
#include "base/Delay.h"
#include "base/Errors.h"
#include "base/Languages.h"
#include "base/Progress.h"
#include "serial/ComPort.h"
#include "serial/Protocol.h"
#include "upload/PercentText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Thrown inside the run when the user cancelled it.
struct Cancelled
{
};

// Thrown inside the run with a finished message for the user.
struct Failure
{
    QString message;
};

void processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

// Progress bars take int ranges; a payload never comes near that, but a bar must not wrap.
void setMaximum(QProgressBar* bar, qint64 max)
{
    bar->setMaximum(int(qBound<qint64>(0, max, qint64(INT_MAX))));
}

// The payload preparation's progress on pb.
class TBarProgress : public TProgressSink
{
public:
    explicit TBarProgress(QProgressBar* bar) : m_bar(bar) {}
    void SetMax(qint64 max) override { setMaximum(m_bar, max); }
    void SetPosition(qint64 position) override { m_bar->setValue(int(qMin<qint64>(position, qint64(INT_MAX)))); }
    void ProcessMessages() override { processMessages(); }

private:
    QProgressBar* m_bar;
};

// Reads a payload file one byte at a time from a large buffer.
class TPayloadReader
{
public:
    explicit TPayloadReader(const QString& path) : m_path(path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw EFOpenError(path, systemErrorText(errno));
        const off_t end = ::lseek(m_fd, 0, SEEK_END);
        if (end < 0 || ::lseek(m_fd, 0, SEEK_SET) < 0) {
            const int error = errno;
            ::close(m_fd);
            throw EFOpenError(path, systemErrorText(error));
        }
        m_size = end;
    }
    ~TPayloadReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TPayloadReader(const TPayloadReader&) = delete;
    TPayloadReader& operator=(const TPayloadReader&) = delete;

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
        ssize_t got;
        do {
            got = ::read(m_fd, m_buffer, sizeof m_buffer);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        m_next = m_buffer;
        m_end = m_buffer + got;
        return true;
    }

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    char m_buffer[64 * 1024];
    char* m_next = m_buffer;
    char* m_end = m_buffer;
};

} // namespace

void AdvanceProgress(QProgressBar* bar)
{
    const int next = qMin(bar->value() + 1, bar->maximum());
    bar->setValue(next >= bar->maximum() ? 0 : next);
}

TUploadRun::TUploadRun(QObject* owner, const TUploadControls& controls, const TUploadSettings& settings,
                       TComPort*& comPort, bool& rxFlag, std::function<void(TComPort*, int)> rxHandler,
                       const TCancelToken& cancel)
    : m_owner(owner), m_c(controls), m_settings(settings), m_comPort(comPort), m_rxFlag(rxFlag),
      m_rxHandler(std::move(rxHandler)), m_cancel(cancel)
{
}

TUploadOutcome TUploadRun::Run()
{
    TUploadOutcome outcome;
    const int lang = m_settings.Language;
    m_openZeros = m_settings.ZerosToCloseUpload;
    try {
        body();
        outcome.Result = TUploadOutcome::Succeeded;
    } catch (const Cancelled&) {
        outcome.Result = TUploadOutcome::Cancelled;
        outcome.Message = Languages::MessageText(lang, m_erased ? Languages::Message::CancelledAfterErase
                                                                : Languages::Message::CancelledBeforeErase);
    } catch (const Failure& failure) {
        outcome.Message = failure.message;
    } catch (const std::exception& error) {
        // A port or file error: its own message, and whether the device still has what it had.
        QString message = error.what();
        if (const auto* own = dynamic_cast<const Exception*>(&error))
            message = own->Message();
        // A write that failed because the user cancelled it is a cancel, not a fault.
        if (m_cancel.Requested()) {
            outcome.Result = TUploadOutcome::Cancelled;
            outcome.Message = Languages::MessageText(lang, m_erased ? Languages::Message::CancelledAfterErase
                                                                    : Languages::Message::CancelledBeforeErase);
        } else {
            outcome.Message = message + QStringLiteral("\n\n") +
                              Languages::MessageText(lang, m_erased ? Languages::Message::AlreadyErased
                                                                    : Languages::Message::NothingSent);
        }
    }
    outcome.DeviceErased = m_erased;
    if (outcome.Result == TUploadOutcome::Cancelled)
        closeOpenUpload();
    outcome.ZerosToCloseUpload = m_openZeros;
    if (outcome.Result != TUploadOutcome::Succeeded)
        setCaption(m_c.lStatus, QString());
    cleanUp();
    return outcome;
}

void TUploadRun::body()
{
    for (QAbstractButton* button : {m_c.btnAdd, m_c.btnDel, m_c.btnUp, m_c.btnDown})
        button->setEnabled(false);
    setCaption(m_c.lPercent, QString());

    openPort();

    int count = m_c.lbFiles->count();
    m_c.pbFile->setMinimum(0);
    setMaximum(m_c.pbFile, count);
    m_c.pbFile->setValue(0);

    setStatus(Languages::Stage::Coding);
    for (int i = 0; i < count; ++i) {
        setCaption(m_c.lPercent, QString());
        m_c.lbFiles->setCurrentRow(i);
        convertEntry(i, m_c.lbFiles->item(i)->text());
    }

    // An earlier upload that was cut off after its erase command, and could not be closed then, is closed now:
    // inside a payload the device takes every byte but 00 for a sample, the erase command too.
    if (m_openZeros > 0 && m_comPort->Connected()) {
        while (m_openZeros > 0)
            writeByte(Protocol::ZeroByte);
    }

    m_rxFlag = false;
    m_c.pb->setMaximum(100);
    if (m_comPort->Connected())
        eraseDevice();

    count = m_c.lbFiles->count();
    for (int i = 0; i < count; ++i)
        sendEntry(i);

    finish();
}

void TUploadRun::openPort()
{
    m_comPort = new TComPort(m_owner, m_settings.PortNames);
    m_comPort->Port = m_c.cbPort->currentText();
    m_comPort->BaudRate = br115200;
    m_comPort->OnRxChar = m_rxHandler;
    m_comPort->SetCancelToken(&m_cancel);
    m_comPort->Open();
}

void TUploadRun::convertEntry(int index, const QString& path)
{
    processMessages();
    m_c.pb->setMaximum(100);
    m_c.pb->setValue(0);
    processMessages();
    checkCancel();
    m_c.Timer1->start();
    const Conversion::TResult result = Conversion::ConvertEntry(m_owner, m_settings.AppDir, index, path, &m_cancel);
    m_c.Timer1->stop();
    m_c.pb->setValue(100);
    processMessages();
    checkCancel();
    if (!result.Ok)
        throw Failure{Languages::MessageText(m_settings.Language, Languages::Message::ConversionFailed)
                          .arg(result.Error)};
}

void TUploadRun::eraseDevice()
{
    setStatus(Languages::Stage::Erasing);
    writeByte(Protocol::EraseCommand);
    m_erased = true;
    QElapsedTimer waited;
    waited.start();
    while (!m_rxFlag) {
        AdvanceProgress(m_c.pb);
        Delay(100);
        checkCancel();
        if (!m_rxFlag && m_comPort->Lost())
            throw EComPortExt(QStringLiteral("Serial port %1: the device was disconnected while it was erasing its "
                                             "memory. Check the cable, then try again.")
                                  .arg(m_comPort->Port));
        if (!m_rxFlag && waited.elapsed() >= m_settings.EraseAckTimeoutMs) {
            throw Failure{Languages::MessageText(m_settings.Language, Languages::Message::NoAcknowledgement)
                              .arg(m_comPort->Port)
                              .arg(m_settings.EraseAckTimeoutMs / 1000.0)};
        }
    }
}

void TUploadRun::sendEntry(int index)
{
    processMessages();
    m_c.pb->setValue(0);
    processMessages();

    setStatus(Languages::Stage::FileCheck);
    const QString wav = Conversion::TempWavPath(m_settings.AppDir, index);
    const QString dat = Conversion::TempDatPath(m_settings.AppDir, index);
    m_openPayload = dat;
    TBarProgress progress(m_c.pb);
    Payload::MakePayload(wav, dat, &progress);
    processMessages();
    checkCancel();

    setStatus(Languages::Stage::Sending);
    {
        TPayloadReader payload(dat);
        if (m_comPort->Connected())
            writeByte(Protocol::DataCommand);
        const qint64 size = payload.Size();
        setMaximum(m_c.pb, size);

        // pb and lPercent follow every byte, but the window shows them only when it processes events (every 100
        // bytes) and after the payload. They are handed to the widgets at those points: per byte, the progress
        // bar would work out its look and the label its size for changes nobody sees, which costs more than
        // the write itself. At each point pb shows the bytes read so far, and lPercent the share computed before
        // the last byte read, as if both were set for every byte.
        TPercentText percent(QLocale().decimalPoint().at(0));
        QProgressBar* const pb = m_c.pb;
        QLabel* const lPercent = m_c.lPercent;
        const auto show = [&](qint64 read) {
            if (percent.Update(read - 1, size))
                setCaption(lPercent, percent.Text());
            pb->setValue(int(qMin<qint64>(read, qint64(INT_MAX))));
        };
        qint64 sent = 0;
        while (sent < size) {
            char byte;
            if (!payload.Read(byte))
                throw EFileError(QStringLiteral("The payload file \"%1\" ended after %2 of its %3 bytes.")
                                     .arg(dat)
                                     .arg(sent)
                                     .arg(size));
            ++sent;
            if (m_comPort->Connected())
                m_comPort->WriteBytes(&byte, 1);
            if (sent % 100 == 0) {
                show(sent);
                processMessages();
                checkCancel();
            }
        }
        if (sent > 0)
            show(sent);
        if (m_comPort->Connected())
            writeByte(Protocol::ZeroByte);
    }
    m_c.pbFile->setValue(index + 1);
    QFile::remove(dat);
    m_openPayload.clear();
}

void TUploadRun::finish()
{
    if (m_comPort->Connected())
        writeByte(Protocol::ZeroByte);
    // Success means the bytes have left the computer, not only that the system holds them.
    if (!m_comPort->WaitDrained(m_settings.DrainTimeoutMs)) {
        checkCancel();
        throw Failure{Languages::MessageText(m_settings.Language, Languages::Message::NotDrained)
                          .arg(m_comPort->Port)
                          .arg(m_settings.DrainTimeoutMs / 1000.0) +
                      QStringLiteral("\n\n") +
                      Languages::MessageText(m_settings.Language, Languages::Message::AlreadyErased)};
    }
    setStatus(Languages::Stage::Success);
    processMessages();
    if (Confirm)
        Confirm(m_c.lStatus->text());
}

void TUploadRun::writeByte(char byte)
{
    m_comPort->WriteBytes(&byte, 1);
    // How many zero bytes would close the upload now: one ends an upload, two end a payload and then the upload.
    if (byte == Protocol::EraseCommand)
        m_openZeros = 1;
    else if (byte == Protocol::DataCommand)
        m_openZeros = 2;
    else if (byte == Protocol::ZeroByte && m_openZeros > 0)
        --m_openZeros;
}

void TUploadRun::closeOpenUpload()
{
    // The user cancelled after the erase command: end the upload as the protocol does (the payload in progress,
    // then the upload), so the device is ready for the next start, of this program or another. If the port does not
    // take the bytes now, the next run sends them before its erase command.
    if (m_openZeros == 0 || !m_comPort || !m_comPort->Connected() || m_comPort->Lost())
        return;
    try {
        TCancelToken notCancelled;
        m_comPort->SetCancelToken(&notCancelled);
        while (m_openZeros > 0)
            writeByte(Protocol::ZeroByte);
        m_comPort->SetCancelToken(&m_cancel);
    } catch (const std::exception&) {
        m_comPort->SetCancelToken(&m_cancel);
    }
}

void TUploadRun::checkCancel() const
{
    if (m_cancel.Requested())
        throw Cancelled{};
}

void TUploadRun::setStatus(Languages::Stage stage)
{
    setCaption(m_c.lStatus, Languages::StageText(m_settings.Language, stage));
}

void TUploadRun::cleanUp()
{
    m_c.Timer1->stop();
    if (!m_openPayload.isEmpty()) {
        QFile::remove(m_openPayload);
        m_openPayload.clear();
    }
    if (m_comPort) {
        TComPort* port = m_comPort;
        m_comPort = nullptr;
        port->Close(); // after what was written has left, the window staying live meanwhile
        delete port;
    }
    for (QAbstractButton* button : {m_c.btnAdd, m_c.btnDel, m_c.btnUp, m_c.btnDown})
        button->setEnabled(true);
}
