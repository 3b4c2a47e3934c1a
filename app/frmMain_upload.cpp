// The upload that Start runs, and what the window shows of it.
#include "app/frmMain.h"

#include "app/Application.h"
#include "base/Languages.h"
#include "upload/TimeLeft.h"
#include "upload/UploadRun.h"
#include "upload/UploadView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <climits>

namespace {

// Progress bars take int ranges; a payload never comes near that, but a bar must not wrap.
int barValue(qint64 value)
{
    return int(qBound<qint64>(0, value, qint64(INT_MAX)));
}

// What the timer animation and the erase wait do to a progress bar on every step: one forward, back to 0 at the
// maximum.
void advanceProgress(QProgressBar* bar)
{
    const int next = qMin(bar->value() + 1, bar->maximum());
    bar->setValue(next >= bar->maximum() ? 0 : next);
}

// The window's controls behind the upload's view. The window outlives every run it starts.
class TFormUploadView : public TUploadView
{
public:
    TFormUploadView(TForm1& form, int language) : f(form), m_language(language) {}

    void ListButtonsEnabled(bool enabled) override
    {
        for (QAbstractButton* button : {f.btnAdd, f.btnDel, f.btnUp, f.btnDown})
            button->setEnabled(enabled);
        // The run took the box's state at Start.
        f.chkEvenVolume->setEnabled(enabled);
    }
    void PortChanged(TComPort* port) override { f.ComPort = port; }
    void ComPortRxChar(TComPort* sender, int count) override { f.ComPortRxChar(sender, count); }
    void ClearRxFlag() override { f.RxFlag = false; }
    void StageChanged(Languages::Stage stage, const QString& text) override
    {
        m_stage = stage;
        m_stageText = text;
        f.lStatus->setCaption(text);
    }
    void StatusCleared() override
    {
        m_stageText.clear();
        f.lStatus->setCaption(QString());
    }
    // While sending, the time the line still needs for the list follows the stage text, in the run's language,
    // as long as the status line shows that stage (a language switch empties it until the next stage).
    void TimeLeftChanged(qint64 seconds) override
    {
        if (m_stage != Languages::Stage::Sending || m_stageText.isEmpty() || !f.lStatus->text().startsWith(m_stageText))
            return;
        const QString left =
            TText::Of(Languages::Message::StatusTimeLeft, QStringList{TimeLeft::ClockText(seconds)}).In(m_language);
        f.lStatus->setCaption(m_stageText + QLatin1Char(' ') + left);
    }
    void CurrentEntry(int index) override { f.lbFiles->setCurrentRow(index); }
    void FileProgress(int count, int sent) override
    {
        f.pbFile->setMinimum(0);
        f.pbFile->setMaximum(count);
        f.pbFile->setValue(sent);
    }
    void SetStepMaximum(qint64 maximum) override { f.pb->setMaximum(barValue(maximum)); }
    void SetStepPosition(qint64 position) override { f.pb->setValue(barValue(position)); }
    void AdvanceStepProgress() override { advanceProgress(f.pb); }
    void EncoderRunning(bool running) override { f.Timer1->setEnabled(running); }
    void PercentChanged(const QString& text) override { f.lPercent->setCaption(text); }
    // Questions speak the language in force when they are asked. While the window ends, none is asked: No.
    bool Ask(const TText& question) override
    {
        return !f.Ending() && TApplication::Ask(question.In(TApplication::Language()));
    }
    // The final box shows what the status line holds when it opens (a language switch empties it).
    void Confirm(const QString& /*text*/) override
    {
        if (!f.Ending())
            TApplication::ShowMessage(f.lStatus->text());
    }

private:
    TForm1& f;
    int m_language; // the run's: its stage texts speak it
    Languages::Stage m_stage = Languages::Stage::Erasing;
    QString m_stageText; // the stage text shown last
};

} // namespace

void TForm1::btnStartClick(QObject* /*Sender*/)
{
    if (m_run) {
        // Start stays enabled during an upload: a second click offers to cancel it.
        m_run->OfferCancel();
        return;
    }

    TUploadJob job;
    for (int i = 0; i < lbFiles->count(); ++i)
        job.Files << lbFiles->item(i)->text();
    job.Port = cbPort->currentText();
    job.Language = btnLang->Tag;

    TUploadSettings settings = m_env.Settings();
    settings.EvenVolume = chkEvenVolume->isChecked();
    if (!PinDetectedPort(job.Port, settings.PortNames))
        return;

    TFormUploadView view(*this, job.Language);
    TUploadRun run(job, settings, view);
    m_run = &run;
    struct TRunning
    {
        TUploadRun*& run;
        ~TRunning() { run = nullptr; }
    } running{m_run};
    const TUploadOutcome outcome = run.Run();
    m_run = nullptr;

    if (m_closeRequested) {
        // The window was closed during the run: it has stopped and cleaned up; now the window closes.
        close();
        return;
    }
    if (outcome.Result == TUploadOutcome::Failed || outcome.Result == TUploadOutcome::Cancelled) {
        TApplication::ShowMessage(outcome.Message.In(btnLang->Tag), outcome.Result == TUploadOutcome::Cancelled
                                                                        ? QMessageBox::Warning
                                                                        : QMessageBox::Critical);
    }
}

void TForm1::Timer1Timer(QObject* /*Sender*/)
{
    advanceProgress(pb);
}

void TForm1::ComPortRxChar(TComPort* /*Sender*/, int /*Count*/)
{
    RxFlag = true;
}
