#pragma once

#include "app/frmMain.h"
#include "tests/support/Workbench.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

// Answers every message box the program shows, as soon as it shows: OK, or Yes / No to a question (the question
// whether to cancel an upload). Keeps the captions and texts of the boxes it closed, and the words on their
// buttons.
class TMessageBoxAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit TMessageBoxAnswerer(QObject* parent = nullptr);

    QStringList Titles;
    QStringList Texts;
    QStringList QuestionTexts;
    // Per box, in the order shown: its buttons' texts without the mnemonic mark, joined by "/" ("Igen/Nem").
    QStringList Buttons;
    int Questions = 0;
    bool AnswerYes = true;
    bool Hold = false; // while set, boxes stay open unanswered
    void Clear();

private:
    QTimer m_poll;
};

// The window's environment for a test in folder dir: coder/ in dir, work folders in dir/work, the state file in
// dir/state, ports in dir/ports, and none of the machine's own serial ports.
TFormEnvironment TestEnvironment(const QString& dir);

// A drag from a file manager that enters the window's list and is dropped on it; true when the list took the drop.
// entered (when given) tells whether the list took the drag as it entered.
bool DropOnList(TForm1& form, const QList<QUrl>& urls, bool* entered = nullptr);

// Calls act once, from the event loop a run keeps processing, when ready() first holds; timer looks every
// intervalMs until then.
void WhenRunReaches(QTimer& timer, std::function<bool()> ready, std::function<void()> act, int intervalMs = 20);

// The real window on a workbench of its own (program folder with coder/ffmpeg, the device emulator as COM1 in its
// ports folder), every message box answered as it shows and its text kept.
class TWindowRig : public TWorkbench
{
public:
    TWindowRig();

    // Creates and shows the window (English texts unless told otherwise) and waits until it has found the device.
    bool OpenWindow(int eraseAckTimeoutMs = 3000, int drainTimeoutMs = 3000, bool english = true);
    // Only creates and shows the window, without waiting for detection.
    TForm1* ShowWindow(int eraseAckTimeoutMs = 3000, int drainTimeoutMs = 3000, bool english = true);
    TForm1* Form() const { return m_form.get(); }
    void CloseWindow();

    void SetList(const QStringList& paths);

    // Presses Start and returns when the run is over and its message box answered. Answers.Texts then holds
    // the texts of the boxes the run showed; Answers.AnswerYes answers the question "Cancel the upload?".
    void PressStart();
    TMessageBoxAnswerer Answers;

    // What is wrong with the window after a run, or an empty text: a run still in progress, a port object still
    // held, a descriptor still open on devicePath (when given), a list button disabled, a work folder left, an
    // encoder process left.
    QString IdleProblems(const QString& devicePath = QString()) const;

private:
    std::unique_ptr<TForm1> m_form; // goes before the workbench's devices and folders, as members go before bases
};
