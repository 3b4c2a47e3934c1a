// What the window adds about sound and time: the "Even out the volume" box between the list buttons, the list's
// time on the line beside Start (from ffprobe, in the background), and the time left after the sending stage on
// the status line, against the emulator on a line of the device's pace.
#include "tests/support/Media.h"
#include "tests/support/Window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include <cmath>

namespace {

// The value of name=... on an event line.
double field(const QString& line, const QString& name)
{
    const QRegularExpression value(QStringLiteral("\\b%1=(\\S+)").arg(name));
    const QString text = value.match(line).captured(1);
    return text == QLatin1String("-inf") ? -1e9 : text.toDouble();
}

bool makeTone(const QString& path, double seconds, double amplitude = 0.5)
{
    return RunEncoder({"-y", "-f", "lavfi", "-i",
                       QStringLiteral("aevalsrc=%1*sin(2*PI*440*t):s=44100:d=%2").arg(amplitude).arg(seconds), path});
}

} // namespace

class TestSoundWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWindowRig> m_rig;
    TForm1& form() const { return *m_rig->Form(); }

private slots:
    void init()
    {
        m_rig = std::make_unique<TWindowRig>();
        QVERIFY(m_rig->IsValid());
        QVERIFY(m_rig->LinkProber());
    }

    void cleanup() { m_rig.reset(); }

    void evenVolumeBox()
    {
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow(3000, 3000, false));
        TForm1& f = form();
        // Between the list buttons, off, in the window's language; the mouse works it, the keyboard passes it by.
        QCOMPARE(f.chkEvenVolume->geometry(), QRect(72, 200, 177, 25));
        QVERIFY(f.chkEvenVolume->geometry().left() > f.btnDel->geometry().right());
        QVERIFY(f.chkEvenVolume->geometry().right() < f.btnUp->geometry().left());
        QVERIFY(!f.chkEvenVolume->isChecked());
        QCOMPARE(f.chkEvenVolume->text(), QStringLiteral("Hangerő kiegyenlítése"));
        QVERIFY(f.chkEvenVolume->sizeHint().width() <= f.chkEvenVolume->width());
        f.btnLang->click();
        QCOMPARE(f.chkEvenVolume->text(), QStringLiteral("Even out the volume"));
        QVERIFY(f.chkEvenVolume->sizeHint().width() <= f.chkEvenVolume->width());
        QCOMPARE(f.chkEvenVolume->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(f.chkEvenVolume, Qt::LeftButton, {}, QPoint(8, 12));
        QVERIFY(f.chkEvenVolume->isChecked());

        // Checked, a quiet clip reaches the device lifted to about -1 dBFS; the box cannot change during the run.
        const QString quiet = m_rig->Media(QStringLiteral("quiet.wav"));
        QVERIFY(makeTone(quiet, 1.0, 0.02)); // -34 dBFS
        m_rig->SetList({quiet});
        QList<bool> enabledDuring;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            if (f.UploadRunning())
                enabledDuring << f.chkEvenVolume->isEnabled();
        });
        watch.start();
        m_rig->PressStart();
        watch.stop();
        QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Success!")});
        QVERIFY(!enabledDuring.isEmpty() && !enabledDuring.contains(true));
        QVERIFY(f.chkEvenVolume->isEnabled());
        const QString end = m_rig->Device()->EventsStartingWith(QStringLiteral("clip 1 end")).value(0);
        QVERIFY2(field(end, "peak") > -1.6 && field(end, "peak") < -0.5, qPrintable(end));

        // Unchecked, the same clip goes as the conversion always made it.
        QTest::mouseClick(f.chkEvenVolume, Qt::LeftButton, {}, QPoint(8, 12));
        QVERIFY(!f.chkEvenVolume->isChecked());
        m_rig->PressStart();
        QCOMPARE(SavedClips(m_rig->Device()->SaveDir()), QList<QByteArray>{ExpectedPayload(quiet)});

        // Nothing is stored: the next start of the window has the box off.
        QTest::mouseClick(f.chkEvenVolume, Qt::LeftButton, {}, QPoint(8, 12));
        m_rig->CloseWindow();
        QVERIFY(m_rig->ShowWindow());
        QVERIFY(!form().chkEvenVolume->isChecked());
    }

    void lineTimeFollowsTheList()
    {
        TForm1& f = *m_rig->ShowWindow();
        QCOMPARE(f.lLineTime->pos(), QPoint(91, 350));
        QCOMPARE(f.lLineTime->text(), QString());
        // 2 s and 3 s of sound: 220500 samples, with the commands 220507 bytes, 19.1 s at 11520 bytes a second.
        const QString two = m_rig->Media(QStringLiteral("two.wav"));
        const QString three = m_rig->Media(QStringLiteral("three.mp3"));
        QVERIFY(makeTone(two, 2.0));
        QVERIFY(makeTone(three, 3.0));
        const QString about = QStringLiteral("On the line: about 0:20");

        m_rig->SetList({two, three});
        // Nothing is converted and nothing waits: the estimate comes later, from the event loop.
        QCOMPARE(f.lLineTime->text(), QString());
        QTRY_COMPARE(f.lLineTime->text(), about);
        // Beside Start, where no other text stands, and inside the window.
        QVERIFY(f.lLineTime->geometry().left() > f.btnStart->geometry().right());
        QVERIFY(f.rect().contains(f.lLineTime->geometry()));
        QVERIFY(!f.lLineTime->geometry().intersects(f.lPercent->geometry()));

        // A file whose duration cannot be known makes it a lower bound.
        const QString notes = m_rig->Media(QStringLiteral("notes.mp3"));
        QVERIFY(WriteFile(notes, "a shopping list\n"));
        f.lbFiles->addItem(notes);
        QTRY_COMPARE(f.lLineTime->text(), QStringLiteral("On the line: at least 0:20"));
        // Moving a row changes nothing; deleting one does.
        f.lbFiles->setItemIndex(2);
        f.btnUp->click();
        QTRY_COMPARE(f.lLineTime->text(), QStringLiteral("On the line: at least 0:20"));
        f.lbFiles->setItemIndex(0);
        f.btnDel->click();
        // 3 s: 132300 samples, 132305 bytes, 11.5 s.
        QTRY_COMPARE(f.lLineTime->text(), QStringLiteral("On the line: at least 0:12"));
        // The language switch speaks the other language at once.
        f.btnLang->click();
        QCOMPARE(f.lLineTime->text(), QStringLiteral("A vonalon: legalább 0:12"));
        f.btnLang->click();
        // An empty list has no time to tell.
        f.lbFiles->clear();
        QTRY_COMPARE(f.lLineTime->text(), QString());
    }

    void aProbeThatHangsIsLeftBehind()
    {
        TForm1& f = *m_rig->ShowWindow();
        // A pipe named like a sound file: ffprobe waits for a writer that never comes.
        const QString pipe = m_rig->Media(QStringLiteral("pipe.mp3"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString tone = m_rig->Media(QStringLiteral("tone.wav"));
        QVERIFY(makeTone(tone, 2.0));

        m_rig->SetList({pipe});
        QTRY_VERIFY(!ChildProcesses(QStringLiteral("ffprobe")).isEmpty());
        // The window goes on meanwhile: its timers tick, its list takes a new file.
        QElapsedTimer waited;
        waited.start();
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        QTest::qWait(300);
        QVERIFY(ticks >= 10);
        // The list changes: the hanging probe is ended, its answer never counts, and the new list's estimate comes
        // long before the probe's own limit.
        m_rig->SetList({tone});
        QTRY_COMPARE(f.lLineTime->text(), QStringLiteral("On the line: about 0:08"));
        QVERIFY(waited.elapsed() < 8000);
        QTRY_VERIFY(ChildProcesses(QStringLiteral("ffprobe")).isEmpty());
    }

    void statusShowsTheTimeLeft_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("done");
        QTest::newRow("English") << true << "^Data sending to the device\\.\\.\\. \\((\\d+):(\\d\\d) left\\)$"
                                 << "Success!";
        QTest::newRow("Hungarian") << false << "^Adatok küldése az eszközre\\.\\.\\. \\(még (\\d+):(\\d\\d)\\)$"
                                   << "Kész!";
    }

    void statusShowsTheTimeLeft()
    {
        QFETCH(bool, english);
        QFETCH(QString, pattern);
        QFETCH(QString, done);
        // The device reads at the line's pace: a 3-s clip takes 11.5 s.
        QVERIFY(m_rig->StartDevice({QStringLiteral("--pace"), QStringLiteral("11520")}));
        QVERIFY(m_rig->OpenWindow(3000, 30000, english));
        const QString clip = m_rig->Media(QStringLiteral("clip.wav"));
        QVERIFY(makeTone(clip, 3.0));
        m_rig->SetList({clip});
        QStringList shown;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            const QString text = form().lStatus->text();
            if (shown.isEmpty() || shown.last() != text)
                shown << text;
        });
        watch.start(50);
        m_rig->PressStart();
        watch.stop();
        const QRegularExpression timeLeft(pattern);
        QList<int> seconds;
        for (const QString& text : std::as_const(shown)) {
            const QRegularExpressionMatch m = timeLeft.match(text);
            if (m.hasMatch())
                seconds << m.captured(1).toInt() * 60 + m.captured(2).toInt();
        }
        QVERIFY2(seconds.size() >= 3, qPrintable(shown.join(QStringLiteral(" | "))));
        // 132300 samples and 3 command bytes: 11.5 s at first, counting down.
        QCOMPARE(seconds.first(), 11);
        for (qsizetype i = 1; i < seconds.size(); ++i)
            QVERIFY2(seconds.at(i) <= seconds.at(i - 1) + 1, qPrintable(shown.join(QStringLiteral(" | "))));
        QVERIFY(seconds.last() < seconds.first());
        // The final box still shows the last stage alone.
        QCOMPARE(m_rig->Answers.Texts, QStringList{done});
    }

    void aLanguageSwitchEmptiesTheStatusUntilTheNextStage()
    {
        // Two clips at the line's pace: the switch comes while the first is sent.
        QVERIFY(m_rig->StartDevice({QStringLiteral("--pace"), QStringLiteral("11520")}));
        QVERIFY(m_rig->OpenWindow(3000, 30000, true));
        const QString one = m_rig->Media(QStringLiteral("one.wav"));
        const QString two = m_rig->Media(QStringLiteral("two.wav"));
        QVERIFY(makeTone(one, 2.0));
        QVERIFY(makeTone(two, 0.5));
        m_rig->SetList({one, two});
        const QRegularExpression timeLeft(
            QStringLiteral("^Data sending to the device\\.\\.\\. \\(\\d+:\\d\\d left\\)$"));
        bool switched = false;
        QStringList after; // what the status line showed after the switch
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            const QString text = form().lStatus->text();
            if (!switched && timeLeft.match(text).hasMatch()) {
                form().btnLang->click();
                switched = true;
                after << form().lStatus->text();
                return;
            }
            if (switched && after.last() != text)
                after << text;
        });
        watch.start(50);
        m_rig->PressStart();
        watch.stop();
        QVERIFY(switched);
        // Empty while the first clip is sent, whatever the time left does; the second clip's stage brings the
        // text back, in the run's language, with its time left.
        QVERIFY2(after.size() >= 2 && after.first().isEmpty(), qPrintable(after.join(QStringLiteral(" | "))));
        const qsizetype back = after.indexOf(QRegularExpression(QStringLiteral("Data sending to the device.*")));
        QVERIFY2(back > 0, qPrintable(after.join(QStringLiteral(" | "))));
        for (qsizetype i = 0; i < back; ++i)
            QVERIFY2(after.at(i).isEmpty(), qPrintable(after.join(QStringLiteral(" | "))));
        QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Success!")});
    }

    // The time left shown while a 30-s clip goes over a line of the device's pace, against the time the device
    // really took: within 10 % while ten seconds or more are left (below that, the whole seconds shown are
    // coarser than 10 %). This checks the estimate, not the program's speed.
    void timeLeftIsTrueOnTheDevicesLine()
    {
        QVERIFY(m_rig->StartDevice({QStringLiteral("--pace"), QStringLiteral("11520")}));
        QVERIFY(m_rig->OpenWindow(3000, 30000, true));
        const QString clip = m_rig->Media(QStringLiteral("thirty.wav"));
        QVERIFY(makeTone(clip, 30.0));
        m_rig->SetList({clip});
        const QRegularExpression timeLeft(QStringLiteral("\\((\\d+):(\\d\\d) left\\)$"));
        QElapsedTimer clock;
        QList<std::pair<qint64, int>> samples; // (ms, seconds shown)
        qint64 endMs = -1;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            const QRegularExpressionMatch m = timeLeft.match(form().lStatus->text());
            if (m.hasMatch() && endMs < 0)
                samples << std::pair{clock.elapsed(), m.captured(1).toInt() * 60 + m.captured(2).toInt()};
            // The device's last byte: the final zero byte has crossed the line.
            if (endMs < 0 && !m_rig->Device()->EventsStartingWith(QStringLiteral("upload-end")).isEmpty())
                endMs = clock.elapsed();
        });
        clock.start();
        watch.start(250);
        m_rig->PressStart();
        QTRY_VERIFY_WITH_TIMEOUT(endMs >= 0, 10000);
        watch.stop();
        QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Success!")});
        int checked = 0;
        double worst = 0;
        for (const auto& [ms, shown] : std::as_const(samples)) {
            const double truth = double(endMs - ms) / 1000.0;
            if (truth < 10)
                continue;
            const double error = std::abs(double(shown) - truth);
            worst = std::max(worst, error / truth);
            QVERIFY2(error <= 0.10 * truth, qPrintable(QStringLiteral("%1 s into the run: shown %2 s, truly %3 s")
                                                           .arg(ms / 1000.0)
                                                           .arg(shown)
                                                           .arg(truth)));
            ++checked;
        }
        qInfo("%d samples over %.1f s, the worst %.1f %% off", checked, double(endMs) / 1000.0, 100 * worst);
        QVERIFY(checked >= 200);
    }
};

QTEST_MAIN(TestSoundWindow)
#include "tst_sound_window.moc"
