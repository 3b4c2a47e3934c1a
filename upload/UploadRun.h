#pragma once

#include "base/Cancel.h"
#include "base/Text.h"
#include "serial/OpenUploads.h"
#include "serial/PortNames.h"

#include <QString>
#include <QStringList>

#include <memory>

class TComPort;
class TFramer;
class TUploadView;
class TWorkFolder;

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
    QString AppDir;          // where coder/ffmpeg is, with a trailing "/"
    QString WorkRoot;        // where each run makes its private work folder (empty: TWorkFolder::DefaultRoot())
    TOpenUploads OpenUploads; // uploads cut off on a device, across runs
    TPortNames PortNames;
    int EraseAckTimeoutMs = 10000;
    int DrainTimeoutMs = 30000;
    int ConfirmTries = 3; // probes at Start before the device counts as not there
};

struct TUploadOutcome
{
    enum Kind
    {
        Succeeded,
        Failed,
        Cancelled,
        Declined // the user answered No to the question before the run (an empty list): nothing happened
    };
    Kind Result = Failed;
    TText Message;             // for Failed and Cancelled: what happened and what to do
    bool DeviceErased = false; // the erase command had been sent
    // The device may still be inside an upload that was cut off after its erase command (this run's, or an
    // earlier one's that this run did not get to close): the zero bytes that close it (1 outside a payload, 2
    // inside one). They are remembered for the device, which gets them before its next probe or erase command.
    int ZerosToCloseUpload = 0;
};

// One press of Start: converts every listed file and prepares every payload in a private work folder, confirms that
// the Tonalix answers on the port, has it erase its memory, then sends each payload behind its data command, ends
// with the final zero byte and the confirmation. Everything that can fail before the erase command is done before
// it. A failure or a cancel at any point cleans up (encoder ended, work folder removed, port closed and released,
// list buttons enabled) and is returned as the outcome; nothing is erased when the fault is found before the erase
// command.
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
    void checkList() const;
    void convertEntry(int index, const QString& path);
    void prepareEntry(int index);
    void confirmDevice();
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
    std::unique_ptr<TWorkFolder> m_work;
    QString m_device; // the identity of the device on the port, for the uploads cut off on it
    bool m_rxFlag = false;
    bool m_erased = false;
    qint64 m_askedMs = 0;  // time spent in questions during the erase wait

};
