#pragma once

#include "base/Languages.h"
#include "serial/PortNames.h"

#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QListWidget;
class QObject;
class QProgressBar;
class QTimer;
class TCancelToken;
class TComPort;

// The controls an upload drives.
struct TUploadControls
{
    QAbstractButton* btnAdd = nullptr;
    QAbstractButton* btnDel = nullptr;
    QAbstractButton* btnUp = nullptr;
    QAbstractButton* btnDown = nullptr;
    QListWidget* lbFiles = nullptr;
    QComboBox* cbPort = nullptr;
    QProgressBar* pb = nullptr;
    QProgressBar* pbFile = nullptr;
    QLabel* lPercent = nullptr;
    QLabel* lStatus = nullptr;
    QTimer* Timer1 = nullptr; // animates pb while the encoder runs
};

struct TUploadSettings
{
    QString AppDir; // where the temporary files and coder/ffmpeg are, with a trailing "/"
    TPortNames PortNames;
    int EraseAckTimeoutMs = 10000;
    int DrainTimeoutMs = 30000;
    int Language = 0; // the language state when Start was pressed
    int ZerosToCloseUpload = 0; // an earlier run was cut off after its erase command (TUploadOutcome)
};

struct TUploadOutcome
{
    enum Kind { Succeeded, Failed, Cancelled };
    Kind Result = Failed;
    QString Message;          // for Failed and Cancelled: what happened and what to do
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
class TUploadRun
{
public:
    TUploadRun(QObject* owner, const TUploadControls& controls, const TUploadSettings& settings,
               TComPort*& comPort, bool& rxFlag, std::function<void(TComPort*, int)> rxHandler,
               const TCancelToken& cancel);

    // Shown with the status text once everything has left the computer, while the port is still open.
    std::function<void(const QString& text)> Confirm;

    TUploadOutcome Run();

private:
    void body();
    void openPort();
    void convertEntry(int index, const QString& path);
    void eraseDevice();
    void sendEntry(int index);
    void finish();
    void writeByte(char byte);
    void closeOpenUpload();
    void checkCancel() const;
    void setStatus(Languages::Stage stage);
    void cleanUp();

    QObject* m_owner;
    TUploadControls m_c;
    TUploadSettings m_settings;
    TComPort*& m_comPort;
    bool& m_rxFlag;
    std::function<void(TComPort*, int)> m_rxHandler;
    const TCancelToken& m_cancel;
    bool m_erased = false;
    int m_openZeros = 0; // zero bytes that would close the device's upload now
    QString m_openPayload; // the payload file being made or sent, removed when the run fails
};

// What the encoder animation and the erase wait do to pb on every step: one forward, back to 0 at the maximum.
void AdvanceProgress(QProgressBar* bar);
