// The window speaks one language at a time: its message boxes, Qt's own buttons and the open dialog follow the
// language button, and a message is put into words in the language in force when it is shown.
#include "app/Application.h"
#include "app/OpenDialog.h"
#include "app/frmMain.h"
#include "base/Languages.h"
#include "serial/ComPort.h"
#include "tests/support/Media.h"
#include "tests/support/Sentences.h"
#include "tests/support/Window.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

using Languages::English;
using Languages::Hungarian;

class TestLanguagesWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWindowRig> m_rig;

    // Valid only between init and cleanup, while m_rig exists.
    TForm1& form() const { return *m_rig->Form(); }

    // One click is made only when the button's Tag is not yet the wanted language; the QCOMPARE
    // fails the test when that click did not reach it.
    void switchTo(int language)
    {
        if (form().btnLang->Tag != language)
            QTest::mouseClick(form().btnLang, Qt::LeftButton);
        QCOMPARE(form().btnLang->Tag, language);
    }

    static QString foreignIn(const QString& text, int language)
    {
        // Joined into one string so a failure message can print it; the tests require it to be
        // empty.
        return Sentences::Foreign(text, language).join(QStringLiteral(" | "));
    }

private slots:
    void init()
    {
        // A fresh rig for each test, so no window state carries over from the one before.
        m_rig = std::make_unique<TWindowRig>();
        QVERIFY(m_rig->IsValid());
    }

    void cleanup() { m_rig.reset(); }

    // A file the encoder cannot read: the box explains it in the window's language only (the encoder's own last
    // line stays as it gives it); after one click on the language button, in the other.
    void failedConversionSpeaksTheWindowsLanguage()
    {
        // The text written below makes the .mp3 file one the encoder cannot read, so the run fails
        // in conversion.
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow(5000, 5000, false));
        const QString bad = m_rig->Media(QStringLiteral("not-sound.mp3"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no sound at all\n");
        file.close();
        m_rig->SetList({bad});

        // Hungarian first, then English, which takes exactly one click from switchTo.
        for (const int language : {Hungarian, English}) {
            switchTo(language);
            m_rig->PressStart();
            // Exactly one box is expected for the failed file.
            QCOMPARE(m_rig->Answers.Texts.size(), 1);
            const QString text = m_rig->Answers.Texts.first();
            QVERIFY2(foreignIn(text, language).isEmpty(), qPrintable(text + "\n  holds: " + foreignIn(text, language)));
            // The opening names the file in the language's own quotation marks; the encoder's last
            // line may follow.
            const QString opening =
                language == Hungarian ? QStringLiteral("A(z) „%1” nem alakítható át: a kódoló hibával állt le").arg(bad)
                                      : QStringLiteral("Cannot convert \"%1\": the encoder failed").arg(bad);
            QVERIFY2(text.startsWith(opening), qPrintable(text));
            // Both advice sentences must appear in the language of the run.
            for (const Languages::Message part :
                 {Languages::Message::AdviceCheckMedia, Languages::Message::NothingSent})
                QVERIFY2(text.contains(Languages::MessageText(language, part)), qPrintable(text));
            QCOMPARE(m_rig->Answers.Buttons, QStringList{QStringLiteral("OK")});
            // Each round must leave the rig idle before the next language is tried.
            QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
        }
    }

    void cancelQuestionSpeaksTheWindowsLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("Hungarian") << Hungarian << "Igen/Nem";
        // The English row reaches English through one click in switchTo, since the window starts
        // in Hungarian here.
        QTest::newRow("English after a click") << English << "Yes/No";
    }

    // Start pressed again while the device is erasing: the question, its buttons and the box that says the upload
    // was cancelled, all in the window's language.
    void cancelQuestionSpeaksTheWindowsLanguage()
    {
        QFETCH(int, language);
        QVERIFY(m_rig->StartDevice({"--ack", "none"}));
        QVERIFY(m_rig->OpenWindow(30000, 5000, false));
        switchTo(language);
        // One clip of three bytes is enough to make the device erase.
        m_rig->SetList(m_rig->WriteClips({Hex("10 20 30")}));
        // The cancel question is answered yes, so the upload is cancelled.
        m_rig->Answers.AnswerYes = true;
        // Only bytes received after this point are searched, so an erase command from before
        // cannot trigger the second click.
        const qsizetype before = m_rig->Device()->Received().size();
        QTimer again;
        // Start is clicked again once the run is going and the device has received '\x43',
        // Protocol's erase command.
        WhenRunReaches(
            again, [&] { return form().UploadRunning() && m_rig->Device()->Received().mid(before).contains('\x43'); },
            [&] { form().btnStart->click(); });
        m_rig->PressStart();

        QCOMPARE(m_rig->Answers.Questions, 1);
        QCOMPARE(m_rig->Answers.QuestionTexts,
                 QStringList{Languages::MessageText(language, Languages::Message::CancelQuestion)});
        QFETCH(QString, buttons);
        // Buttons lists each box's buttons in order: the question's pair, then the OK of the box
        // saying the upload was cancelled.
        QCOMPARE(m_rig->Answers.Buttons, (QStringList{buttons, QStringLiteral("OK")}));
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        const QString cancelled = m_rig->Answers.Texts.first();
        QVERIFY2(cancelled.contains(Languages::MessageText(language, Languages::Message::CancelledAfterErase)),
                 qPrintable(cancelled));
        // The cancelled message must hold nothing of the other language.
        QVERIFY2(foreignIn(cancelled, language).isEmpty(), qPrintable(foreignIn(cancelled, language)));
        QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
    }

    // The open dialog's own labels and buttons, its places and its file list's header, in the language of the
    // window at the time it opens: Hungarian, then English after one click, then Hungarian again.
    void openDialogSpeaksTheWindowsLanguage()
    {
        m_rig->ShowWindow(3000, 3000, false);
        struct TWords
        {
            QString LookIn, FileName, FileType, Accept, Reject, Title, Place, Column;
        };
        // Expected texts are in the order of TWords' fields: LookIn, FileName, FileType, Accept,
        // Reject, Title, Place, Column.
        const TWords hungarian{"Keresés itt:", "Fájl neve:", "Fájlok típusa:", "Megnyitás",
                               "Mégse",        "Megnyitás",  "Számítógép",     "Név"};
        const TWords english{"Look in:", "File name:", "Files of type:", "Open", "Cancel", "Open", "Computer", "Name"};
        for (const int language : {Hungarian, English, Hungarian}) {
            switchTo(language);
            TWords seen;
            bool looked = false;
            // Queued before the click and run while the dialog opened by btnAdd is shown;
            // rejecting it lets the click return.
            QTimer::singleShot(0, this, [&] {
                QFileDialog* dialog = form().OD->Dialog();
                const auto label = [&](const char* name) {
                    auto* l = dialog->findChild<QLabel*>(QLatin1String(name));
                    // A missing label reads "(none)", so the comparison fails with a readable
                    // value rather than an empty one.
                    return l ? l->text().remove(u'&') : QStringLiteral("(none)");
                };
                seen.LookIn = label("lookInLabel");
                seen.FileName = label("fileNameLabel");
                seen.FileType = label("fileTypeLabel");
                auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                if (box) {
                    for (QAbstractButton* button : box->buttons()) {
                        const QString words = button->text().remove(u'&');
                        // Buttons are told apart by role, not by text, so the Accept and Reject
                        // comparisons do not depend on their order in the box.
                        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                            seen.Accept = words;
                        else if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                            seen.Reject = words;
                    }
                }
                seen.Title = dialog->windowTitle();
                // The first place in the sidebar and the first column of the file list stand for
                // the dialog's places and header.
                if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
                    seen.Place = places->model()->index(0, 0).data().toString();
                if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
                    seen.Column = list->model()->headerData(0, Qt::Horizontal).toString();
                // Only true when the lambda really ran while the dialog was on screen.
                looked = dialog->isVisible();
                // Rejecting adds no file, which the count of lbFiles checks below.
                dialog->reject();
            });
            QTest::mouseClick(form().btnAdd, Qt::LeftButton);
            QVERIFY(looked);
            const TWords& expected = language == Hungarian ? hungarian : english;
            QCOMPARE(seen.LookIn, expected.LookIn);
            QCOMPARE(seen.FileName, expected.FileName);
            QCOMPARE(seen.FileType, expected.FileType);
            QCOMPARE(seen.Accept, expected.Accept);
            QCOMPARE(seen.Reject, expected.Reject);
            QCOMPARE(seen.Title, expected.Title);
            QCOMPARE(seen.Place, expected.Place);
            QCOMPARE(seen.Column, expected.Column);
            // The rejected dialog must have left the list empty.
            QCOMPARE(form().lbFiles->count(), 0);
        }
    }

    void messageFollowsTheLanguageWhenShown_data()
    {
        QTest::addColumn<int>("raisedIn");
        QTest::addColumn<int>("shownIn");
        QTest::newRow("raised in Hungarian, shown in English") << Hungarian << English;
        QTest::newRow("raised in English, shown in Hungarian") << English << Hungarian;
    }

    // An error raised while the window spoke one language and reported after a switch (as the port listing
    // reports its error once it is done) is shown in the language in force, buttons included.
    void messageFollowsTheLanguageWhenShown()
    {
        QFETCH(int, raisedIn);
        QFETCH(int, shownIn);
        // The third argument chooses the starting language, as the QCOMPARE after it checks.
        m_rig->ShowWindow(3000, 3000, raisedIn == English);
        QCOMPARE(form().btnLang->Tag, raisedIn);
        std::exception_ptr error;
        QString english;
        QString hungarian;
        try {
            // COM42 is expected to fail to open; the exception is kept, together with its text in
            // both languages, for reporting after the switch.
            TComPort port(&form(), form().Environment().PortNames);
            port.Port = QStringLiteral("COM42");
            port.Open();
        } catch (const EComPortOpen& e) {
            error = std::current_exception();
            english = e.MessageIn(English);
            hungarian = e.MessageIn(Hungarian);
        }
        QVERIFY(error);
        // One click moves the window to the other language before the error is shown.
        QTest::mouseClick(form().btnLang, Qt::LeftButton);
        QCOMPARE(form().btnLang->Tag, shownIn);

        // Cleared so only the box raised by HandleException is counted.
        m_rig->Answers.Clear();
        // Run from the event loop, as a late report would be; QTRY_COMPARE waits for the box.
        QTimer::singleShot(0, this, [error] { TApplication::HandleException(error); });
        QTRY_COMPARE(m_rig->Answers.Texts.size(), 1);
        const QString shown = m_rig->Answers.Texts.first();
        // The shown text must match the language in force now, not the one the error was raised
        // in.
        QCOMPARE(shown, shownIn == English ? english : hungarian);
        QVERIFY2(shown.contains(QStringLiteral("COM42")), qPrintable(shown));
        QVERIFY2(foreignIn(shown, shownIn).isEmpty(), qPrintable(foreignIn(shown, shownIn)));
        QCOMPARE(m_rig->Answers.Titles, QStringList{QStringLiteral("Ravelon - Uploader")});
        QCOMPARE(m_rig->Answers.Buttons, QStringList{QStringLiteral("OK")});

        // A question asked now has the buttons of that language too.
        m_rig->Answers.AnswerYes = false;
        // With AnswerYes false the question is answered no; the last buttons recorded are the
        // question's.
        QTimer::singleShot(0, this, [] { TApplication::Ask(QStringLiteral("?")); });
        QTRY_COMPARE(m_rig->Answers.Questions, 1);
        QCOMPARE(m_rig->Answers.Buttons.last(),
                 shownIn == English ? QStringLiteral("Yes/No") : QStringLiteral("Igen/Nem"));
    }
};

int main(int argc, char** argv)
{
    // Initialize runs before any test; with quit-on-last-window off, a rig closing its window
    // between tests does not end the application.
    TApplication app(argc, argv);
    TApplication::Initialize();
    TApplication::setQuitOnLastWindowClosed(false);
    TestLanguagesWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_languages_window.moc"
