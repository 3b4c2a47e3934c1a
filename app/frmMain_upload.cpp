// The upload that Start runs.
#include "app/frmMain.h"

#include "app/Application.h"
#include "base/Languages.h"
#include "upload/UploadRun.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

void TForm1::btnStartClick(QObject* /*Sender*/)
{
    if (m_uploadRunning) {
        // Start stays enabled during an upload: a second click offers to cancel it.
        if (TApplication::Ask(Languages::MessageText(btnLang->Tag, Languages::Message::CancelQuestion)))
            CancelUpload();
        return;
    }

    TUploadControls controls;
    controls.btnAdd = btnAdd;
    controls.btnDel = btnDel;
    controls.btnUp = btnUp;
    controls.btnDown = btnDown;
    controls.lbFiles = lbFiles;
    controls.cbPort = cbPort;
    controls.pb = pb;
    controls.pbFile = pbFile;
    controls.lPercent = lPercent;
    controls.lStatus = lStatus;
    controls.Timer1 = Timer1;

    TUploadSettings settings;
    settings.AppDir = m_env.AppDir;
    settings.PortNames = m_env.PortNames;
    settings.EraseAckTimeoutMs = m_env.EraseAckTimeoutMs;
    settings.DrainTimeoutMs = m_env.DrainTimeoutMs;
    settings.Language = btnLang->Tag;
    settings.ZerosToCloseUpload = m_zerosToCloseUpload;

    m_cancel.Reset();
    m_uploadRunning = true;
    struct RunningFlag
    {
        bool& flag;
        ~RunningFlag() { flag = false; }
    } running{m_uploadRunning};

    TUploadRun run(
        this, controls, settings, ComPort, RxFlag, [this](TComPort* sender, int count) { ComPortRxChar(sender, count); },
        m_cancel);
    run.Confirm = [](const QString& text) { TApplication::ShowMessage(text); };
    const TUploadOutcome outcome = run.Run();
    m_uploadRunning = false;
    m_zerosToCloseUpload = outcome.ZerosToCloseUpload;

    if (m_closeRequested) {
        // The window was closed during the run: it has stopped and cleaned up; now the window closes.
        close();
        return;
    }
    if (outcome.Result != TUploadOutcome::Succeeded) {
        TApplication::ShowMessage(outcome.Message, outcome.Result == TUploadOutcome::Cancelled
                                                       ? QMessageBox::Warning
                                                       : QMessageBox::Critical);
    }
}

void TForm1::Timer1Timer(QObject* /*Sender*/)
{
    AdvanceProgress(pb);
}

void TForm1::ComPortRxChar(TComPort* /*Sender*/, int /*Count*/)
{
    RxFlag = true;
}
