/*
 * Test helpers for driving the main window. TMessageBoxAnswerer polls every 20 ms for visible
 * message boxes, records their titles, texts and button captions, and answers questions with Yes
 * or No. TestEnvironment points a form environment at a test folder. DropOnList simulates a drag
 * and drop onto the file list, and WhenRunReaches acts once a condition holds. TWindowRig owns the
 * form and opens it. PressStart relies on the answerer, because the run and its closing box happen
 * inside the click. IdleProblems then reports what the run left behind.
 */
#include "tests/support/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

TMessageBoxAnswerer::TMessageBoxAnswerer(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        // While Hold is set, boxes stay open and are not recorded.
        if (Hold)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            QStringList words;
            for (QAbstractButton* button : box->buttons())
                words << button->text().remove(QLatin1Char('&'));
            Buttons << words.join(QLatin1Char('/'));
            // A box with a Yes button counts as a question. Every other box is recorded in Titles
            // and Texts and closed with OK.
            if (box->button(QMessageBox::Yes)) {
                ++Questions;
                QuestionTexts << box->text();
                box->button(AnswerYes ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                Titles << box->windowTitle();
                Texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    m_poll.start();
}

void TMessageBoxAnswerer::Clear()
{
    Titles.clear();
    Texts.clear();
    QuestionTexts.clear();
    Buttons.clear();
    Questions = 0;
}

TFormEnvironment TestEnvironment(const QString& dir)
{
    TFormEnvironment env;
    env.AppDir = QDir(dir).absolutePath() + QLatin1Char('/');
    env.WorkRoot = QDir(dir).filePath(QStringLiteral("work"));
    env.OpenUploadsFile = QDir(dir).filePath(QStringLiteral("state/open-uploads"));
    // The ports folder lives in the test folder, and the second argument is left empty.
    env.PortNames = TPortNames(QDir(dir).filePath(QStringLiteral("ports")), {});
    return env;
}

bool DropOnList(TForm1& form, const QList<QUrl>& urls, bool* entered)
{
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* viewport = form.lbFiles->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Events are constructed as accepted, so this is cleared first. Otherwise isAccepted would not
    // show whether the viewport accepted the event.
    enter.setAccepted(false);
    QApplication::sendEvent(viewport, &enter);
    if (entered)
        *entered = enter.isAccepted();
    // The drop is sent whatever the enter event's result; the return value reports only whether
    // the drop was accepted.
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(viewport, &event);
    return event.isAccepted();
}

void WhenRunReaches(QTimer& timer, std::function<bool()> ready, std::function<void()> act, int intervalMs)
{
    timer.setInterval(intervalMs);
    // Each call adds a connection, and the timer is its context object. ready and act are copied
    // into the lambda.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&timer, ready, act] {
        if (ready()) {
            // The timer stops before act runs, so act runs once even if it spins the event loop.
            timer.stop();
            act();
        }
    });
    timer.start();
}

TWindowRig::TWindowRig() = default;

TForm1* TWindowRig::ShowWindow(int eraseAckTimeoutMs, int drainTimeoutMs, bool english)
{
    // Any previous form is replaced and destroyed. The timeouts go to Environment.
    m_form = std::make_unique<TForm1>(TFormEnvironment{Environment(eraseAckTimeoutMs, drainTimeoutMs)});
    // One click of the language button switches the new window to English before it is shown.
    if (english)
        m_form->btnLang->click();
    m_form->show();
    return m_form.get();
}

bool TWindowRig::OpenWindow(int eraseAckTimeoutMs, int drainTimeoutMs, bool english)
{
    ShowWindow(eraseAckTimeoutMs, drainTimeoutMs, english);
    // Waits up to 10 s for Start to become enabled, and returns false if that does not happen.
    return QTest::qWaitFor([&] { return m_form->btnStart->isEnabled(); }, 10000);
}

void TWindowRig::CloseWindow()
{
    m_form.reset();
}

void TWindowRig::SetList(const QStringList& paths)
{
    m_form->lbFiles->clear();
    for (const QString& p : paths)
        m_form->lbFiles->addItem(p);
}

void TWindowRig::PressStart()
{
    // The answerer's records are cleared so they belong to this press only.
    Answers.Clear();
    // The run happens inside the click and ends with its message box, which the timer answers.
    QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
    // The box is answered from inside the run; let the last answer's events settle.
    QTest::qWait(30);
}

// Returns an empty string when the window is idle; otherwise it lists each leftover, joined by ";
// ".
QString TWindowRig::IdleProblems(const QString& devicePath) const
{
    QStringList problems;
    if (m_form->UploadRunning())
        problems << QStringLiteral("the upload is still running");
    if (m_form->ComPort)
        problems << QStringLiteral("ComPort still holds a port object");
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(m_form->btnAdd), static_cast<QAbstractButton*>(m_form->btnDel),
          static_cast<QAbstractButton*>(m_form->btnUp), static_cast<QAbstractButton*>(m_form->btnDown)}) {
        if (!b->isEnabled())
            problems << b->objectName() + QStringLiteral(" is disabled");
    }
    const QStringList work = WorkFolders();
    if (!work.isEmpty())
        problems << QStringLiteral("work folders left: ") + work.join(QLatin1Char(' '));
    // The descriptor check runs only when a device path is given.
    if (!devicePath.isEmpty() && OpenDescriptorsOn(devicePath) > 0)
        problems << QStringLiteral("a descriptor is still open on ") + devicePath;
    const QStringList encoders = ChildProcesses(QStringLiteral("ffmpeg"));
    if (!encoders.isEmpty())
        problems << QStringLiteral("encoder processes left: ") + encoders.join(QLatin1Char(' '));
    return problems.join(QStringLiteral("; "));
}
