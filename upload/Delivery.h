#pragma once

#include "serial/OpenUploads.h"
#include "upload/UploadJob.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TCancelToken;
class TComPort;
class TFramer;
class TTimeLeft;
class TUploadView;
struct TPreparedList;

// One prepared list's trip to one device: its port opened, an upload cut off earlier on this very device closed,
// the Tonalix confirmed by the probe, the erase command and its acknowledgement, each payload behind its data
// command and ended by its zero byte, the final zero byte, and the wait until all of it has left the computer.
//
// A delivery runs on one thread from its Open to its Close, with that thread's event loop: its port, the port's
// notifiers and its waits live there. It reports to its view on that thread, and its cancel token is requested
// there. Several deliveries may run at once, each on its own thread, from one prepared list.
class TDelivery
{
public:
    TDelivery(QString port, const TUploadSettings& settings, int language, TUploadView& view,
              const TCancelToken& cancel);
    ~TDelivery();
    TDelivery(const TDelivery&) = delete;
    TDelivery& operator=(const TDelivery&) = delete;

    // The whole delivery: the port opened (a port that cannot be used is reported before anything else), the list
    // prepared (prepared() is called once the port is open; the list prepared beforehand, or prepared now), then
    // everything from the confirming probe to the drained line, and the port closed and released however it
    // ended. The status is cleared when the delivery did not succeed.
    TUploadOutcome Run(const std::function<const TPreparedList&()>& prepared);
    TUploadOutcome Run(const TPreparedList& list);

    // Time in which the user was asked a question: it does not count against the erase answer's limit.
    void NoteQuestionTime(qint64 ms) { m_askedMs += ms; }

private:
    class TPortSink;

    // Opens the port and tells the view. Raises what the port raises.
    void open();
    // Everything from the confirming probe to the drained line, on the open port. Raises
    // UploadSteps::TFailure, UploadSteps::TCancelled or the port's and the payload files' errors.
    void deliver(const TPreparedList& list);
    // Once open and deliver have ended, however: whether the device was erased; an upload that the user cancelled
    // after the erase command is closed on the line now, when the port still takes bytes; what stays open is
    // remembered for the device, which gets it before its next probe or erase command.
    void conclude(TUploadOutcome& outcome);
    // Closes and releases the port (after what was written has left) and tells the view.
    void close();

    // Every payload is still the file made, with the bytes made: raises EFileError otherwise.
    void verifyPayloads(const TPreparedList& list);
    void confirmDevice();
    void eraseDevice();
    void sendEntry(const TPreparedList& list, int index);
    void finish();
    // The time the line needs for the rest of the list, told to the view while the payloads are sent.
    void startTimeLeft(const TPreparedList& list);
    void updateTimeLeft();

    // How often the time left is sampled and told.
    static constexpr int TimeLeftSampleMs = 500;

    QString m_portName;
    TUploadSettings m_settings;
    TOpenUploads m_openUploads; // uploads cut off on a device, across runs
    int m_language;
    TUploadView& m_view;
    const TCancelToken& m_cancel;
    std::unique_ptr<TComPort> m_port;
    std::unique_ptr<TPortSink> m_sink;
    std::unique_ptr<TFramer> m_framer;
    QString m_device; // the identity of the device on the port, for the uploads cut off on it
    bool m_rxFlag = false;
    bool m_erased = false;
    qint64 m_askedMs = 0; // time spent in questions during the erase wait
    std::unique_ptr<TTimeLeft> m_timeLeft;
    std::unique_ptr<QTimer> m_clock; // samples the time left while the payloads are sent
    QElapsedTimer m_sinceStart;
    qint64 m_handedBefore = 0; // bytes the port had taken before the first data command
    qint64 m_secondsLeft = -1; // what the view was told last
};
