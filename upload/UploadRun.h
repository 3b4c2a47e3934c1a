#pragma once

#include "base/Cancel.h"
#include "serial/PortNames.h"

#include <QString>
#include <QStringList>

#include <memory>

class TComPort;
class TFramer;
class TUploadView;

// What one upload is given: the list and the port name as they were when Start was pressed, and the language then.
struct TUploadJob
{
    QStringList Files; // full paths, in upload order
    QString Port;      // a port name ("COM3") or a device path
    int Language = 0;  // 0 Hungarian, 1 English
};

// Where an upload runs and its time limits.
struct TUploadSettings
{
    QString AppDir;  // where coder/ffmpeg is, with a trailing "/"
    QString WorkDir; // where the converted and payload files go, with a trailing "/" (empty: AppDir)
    TPortNames PortNames;
    int EraseAckTimeoutMs = 10000;
    int DrainTimeoutMs = 30000;
    int ZerosToCloseUpload = 0; // an earlier run was cut off after its erase command (TUploadOutcome)
};

struct TUploadOutcome
{
    enum Kind
    {
        Succeeded,
        Failed,
        Cancelled
    };
    Kind Result = Failed;
    QString Message;           // for Failed and Cancelled: what happened and what to do
    bool DeviceErased = false; // the erase command had been sent
    // The device may still be inside an upload that was cut off after its erase command (this run's, or an
    // earlier one's that this run did not get to close): the zero bytes that close it (1 outside a payload, 2
    // inside one). The next run sends them before its erase command.
    int ZerosToCloseUpload = 0;
};

// One press of Start: converts every listed file, has the device erase its memory, then prepares and sends each
// payload behind its data command, ends with the final zero byte and the confirmation. A failure or a cancel at any
// point cleans up (encoder ended, payload file removed, port closed and released, list buttons enabled) and is
// returned as the outcome; nothing is erased when the fault is found before the erase command.
//
// The run owns its port and its cancel token. It reports to the view, which must outlive it; the run itself lives
// for one call of Run and is not destroyed while Run is on the stack (the events that Run processes cannot reach
// its owner's frame).
class TUploadRun
{
public:
    TUploadRun(TUploadJob job, TUploadSettings settings, TUploadView& view);
    ~TUploadRun();
    TUploadRun(const TUploadRun&) = delete;
    TUploadRun& operator=(const TUploadRun&) = delete;

    TUploadOutcome Run();

    // Ends the run at its next safe point; a wait (the encoder, a blocked write, the erase answer) ends at once.
    void Cancel();
    // Asks the view whether to cancel, and cancels on Yes. The time the question is open does not count against
    // the erase answer's limit.
    void OfferCancel();
    bool CancelRequested() const { return m_cancel.Requested(); }

    // The port the run holds, or nullptr before it is opened and after it is released.
    TComPort* Port() const { return m_port.get(); }
    // Set when the port has reported received characters since the erase command was about to be written.
    bool RxFlag() const { return m_rxFlag; }

private:
    class TPortSink;

    void body();
    void openPort();
    void convertEntry(int index, const QString& path);
    void eraseDevice();
    void sendEntry(int index);
    void finish();
    void checkCancel() const;
    void setStage(int stage);
    void cleanUp();

    TUploadJob m_job;
    TUploadSettings m_settings;
    TUploadView& m_view;
    TCancelToken m_cancel;
    std::unique_ptr<TComPort> m_port;
    std::unique_ptr<TPortSink> m_sink;
    std::unique_ptr<TFramer> m_framer;
    bool m_rxFlag = false;
    bool m_erased = false;
    qint64 m_askedMs = 0;  // time spent in questions during the erase wait
    QString m_openPayload; // the payload file being made or sent, removed when the run fails
};
