#pragma once

#include "app/Controls.h"
#include "upload/UploadJob.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class TComPort;
class TListDuration;
class TOpenDialog;
class TUploadRun;

// What the window takes from the world it runs in: what its uploads take.
struct TFormEnvironment : TUploadEnvironment
{
    // The environment of the running program (TUploadEnvironment::OfRunningProgram).
    static TFormEnvironment FromApplication() { return {TUploadEnvironment::OfRunningProgram()}; }
};

// The one window of the program.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(const TFormEnvironment& environment, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls and members, in their declaration order.
    TSpeedButton* btnLang = nullptr;
    TOpenDialog* OD = nullptr;
    QPushButton* btnStart = nullptr;
    QProgressBar* pb = nullptr;
    QComboBox* cbPort = nullptr;
    TLabel* lTargetPort = nullptr;
    TLabel* lStatus = nullptr;
    TTimer* Timer1 = nullptr;
    TListBox* lbFiles = nullptr;
    TSpeedButton* btnAdd = nullptr;
    TSpeedButton* btnDel = nullptr;
    TSpeedButton* btnDown = nullptr;
    TSpeedButton* btnUp = nullptr;
    QProgressBar* pbFile = nullptr;
    TLabel* lPercent = nullptr;
    TLabel* lDetect = nullptr;
    TTimer* Timer2 = nullptr;
    TPanel* pWait = nullptr;
    TComPort* ComPort = nullptr;
    bool RxFlag = false;
    // Beyond the design: "Even out the volume", between the list buttons (off at every start, never stored), and
    // the estimate of the list's time on the line, beside Start.
    QCheckBox* chkEvenVolume = nullptr;
    TLabel* lLineTime = nullptr;

    // Event handlers, in their declaration order.
    void btnLangClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    void btnStartClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void btnAddClick(QObject* Sender);
    void lbFilesDrawItem(QPainter& Canvas, int Index, const QRect& Rect, TListBox::DrawState State);
    void btnDelClick(QObject* Sender);
    void btnUpClick(QObject* Sender);
    void btnDownClick(QObject* Sender);
    void FormShow(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void ComPortRxChar(TComPort* Sender, int Count);

    // Files dropped on the list: appended like files chosen with btnAdd.
    void lbFilesDropFiles(const QStringList& Paths);
    // The text lbFilesDrawItem shows for row Index: "IN<number>: <shortened path>".
    QString lbFilesRowText(int Index) const;

    const TFormEnvironment& Environment() const { return m_env; }
    // An upload runs: btnStartClick is on the stack, inside the events it processes.
    bool UploadRunning() const { return m_run != nullptr; }
    // Ends a running upload at its next safe point (the window's close uses it).
    void CancelUpload();
    // SIGTERM, SIGHUP or SIGINT: the program ends as closing the window does. A running upload is cancelled and
    // cleaned up (the zero bytes that close it sent or remembered, its work folder removed), every box and question
    // closes, and then the window closes.
    void EndOnSignal();
    // The window is ending (EndOnSignal): no box or question opens any more.
    bool Ending() const { return m_ending; }
    // Start on the port that detection found goes to the device that answered there, wherever the system has put it
    // since: names then lead port to that device. False when that device has gone: the user is told, and detection
    // starts again. Any other port is left to its name.
    bool PinDetectedPort(const QString& port, TPortNames& names);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void connectHandlers();
    // The list's rows changed: its time on the line is estimated anew, in the background.
    void listChanged();
    // lLineTime in the language in force.
    void showLineTime();

    TFormEnvironment m_env;
    bool m_shown = false;
    bool m_closeRequested = false;
    bool m_ending = false;
    TUploadRun* m_run = nullptr; // the upload of the btnStartClick on the stack, if any
    TListDuration* m_listDuration = nullptr;
    QTimer* m_listChanged = nullptr; // gathers the changes of one handler into one estimate
    // The latest estimate: the seconds of sound known, the files whose duration is not known, the files.
    double m_listSeconds = 0;
    int m_listUnknown = 0;
    int m_listFiles = -1; // -1: no estimate
};
