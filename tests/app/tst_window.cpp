/*
 * Checks the main window TForm1 against its design: the frame, each named control's class, place,
 * enablement, visibility and tab focus, the starting settings of bars, timers, list and buttons,
 * the language button, label sizing, and how errors thrown inside handlers reach the user. Each
 * test function, and each data row, gets a new TForm1 built in init from TestEnvironment over one
 * temporary folder, and cleanup destroys it. Most checks read widgets through the form's public
 * members, so these tests depend on those member names. main builds a TApplication and calls
 * Initialize before QTest runs the slots in declaration order.
 */
#include "app/Application.h"
#include "app/OpenDialog.h"
#include "app/frmMain.h"
#include "base/Errors.h"
#include "tests/support/Window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The temporary folder lives as long as the test object, so every form built in init is given the
// same folder path.
class TestWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by unique_ptr so that cleanup can destroy the window before init builds the next one.
    std::unique_ptr<TForm1> m_form;

private slots:
    // QTest calls init before every test function and every data row, so no row sees changes left
    // by another.
    void init() { m_form = std::make_unique<TForm1>(TestEnvironment(m_dir.path())); }
    void cleanup() { m_form.reset(); }

    // Equal minimum and maximum sizes fix the window at 321x377. The title stored in TApplication
    // differs from the window's own caption, and the error boxes below use the TApplication one.
    void window()
    {
        TForm1& f = *m_form;
        QCOMPARE(f.objectName(), QStringLiteral("Form1"));
        QCOMPARE(f.windowTitle(), QStringLiteral("Ravelon Sound Uploader"));
        QCOMPARE(f.size(), QSize(321, 377));
        QCOMPARE(f.minimumSize(), QSize(321, 377));
        QCOMPARE(f.maximumSize(), QSize(321, 377));
        QCOMPARE(f.pos(), QPoint(252, 154));
        const Qt::WindowFlags flags = f.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.font().pixelSize(), 11);
        QVERIFY(!f.windowIcon().isNull());
        QCOMPARE(TApplication::Title(), QStringLiteral("Ravelon - Uploader"));
    }

    // One row per named control: its class name, checked with inherits, its geometry, and its
    // starting enablement, visibility and tab focus.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry"); // labels: only the place; they size themselves to their text
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("takesFocus");

        QTest::newRow("btnLang") << "btnLang"
                                 << "TSpeedButton" << QRect(8, 8, 105, 25) << true << true << false;
        QTest::newRow("lDetect") << "lDetect"
                                 << "TLabel" << QRect(144, 16, 0, 0) << true << true << false;
        QTest::newRow("lbFiles") << "lbFiles"
                                 << "TListBox" << QRect(8, 40, 305, 153) << true << true << true;
        // The busy panel starts hidden but enabled, at a place that overlaps the lower part of the
        // list.
        QTest::newRow("pWait") << "pWait"
                               << "TPanel" << QRect(40, 152, 225, 41) << true << false << false;
        QTest::newRow("btnAdd") << "btnAdd"
                                << "TSpeedButton" << QRect(8, 200, 25, 25) << true << true << false;
        QTest::newRow("btnDel") << "btnDel"
                                << "TSpeedButton" << QRect(40, 200, 25, 25) << true << true << false;
        QTest::newRow("btnUp") << "btnUp"
                               << "TSpeedButton" << QRect(256, 200, 25, 25) << true << true << false;
        QTest::newRow("btnDown") << "btnDown"
                                 << "TSpeedButton" << QRect(288, 200, 25, 25) << true << true << false;
        QTest::newRow("lTargetPort") << "lTargetPort"
                                     << "TLabel" << QRect(8, 232, 0, 0) << true << true << false;
        // The port box and Start both begin disabled and are the only focusable controls besides
        // the list.
        QTest::newRow("cbPort") << "cbPort"
                                << "QComboBox" << QRect(8, 248, 145, 21) << false << true << true;
        QTest::newRow("lStatus") << "lStatus"
                                 << "TLabel" << QRect(8, 280, 0, 0) << true << true << false;
        QTest::newRow("pbFile") << "pbFile"
                                << "TProgressBar" << QRect(8, 297, 305, 15) << true << true << false;
        QTest::newRow("pb") << "pb"
                            << "TProgressBar" << QRect(8, 320, 249, 15) << true << true << false;
        QTest::newRow("lPercent") << "lPercent"
                                  << "TLabel" << QRect(264, 320, 0, 0) << true << true << false;
        QTest::newRow("btnStart") << "btnStart"
                                  << "QPushButton" << QRect(8, 344, 75, 25) << false << true << true;
        // Beyond the design: "Even out the volume" between the list buttons, the list's time on the line beside
        // Start.
        QTest::newRow("chkEvenVolume") << "chkEvenVolume"
                                       << "QCheckBox" << QRect(72, 200, 177, 25) << true << true << false;
        QTest::newRow("lLineTime") << "lLineTime"
                                   << "TLabel" << QRect(91, 350, 0, 0) << true << true << false;
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QFETCH(bool, takesFocus);

        auto* w = m_form->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY(w->inherits(kind.toLatin1()));
        // A zero width marks a label, whose size follows its text, so only its top-left corner is
        // compared.
        if (geometry.width() > 0)
            QCOMPARE(w->geometry(), geometry);
        else
            QCOMPARE(w->pos(), geometry.topLeft());
        QCOMPARE(w->isEnabled(), enabled);
        // isVisibleTo is asked relative to the form, which is never shown, so the answer depends
        // only on the widget's own hidden state and that of its parents.
        QCOMPARE(w->isVisibleTo(m_form.get()), visible);
        // Only the TabFocus bit counts: a widget that takes focus from clicks alone is still false
        // here.
        QCOMPARE(bool(w->focusPolicy() & Qt::TabFocus), takesFocus);
        // No caption carries a keyboard accelerator.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QVERIFY(!b->text().contains(QLatin1Char('&')));
    }

    void kindSettings()
    {
        TForm1& f = *m_form;
        // Both bars run from 0 to 100, start empty and show no percentage text.
        for (QProgressBar* bar : {f.pb, f.pbFile}) {
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 100);
            QCOMPARE(bar->value(), 0);
            QVERIFY(!bar->isTextVisible());
        }
        QVERIFY(f.cbPort->isEditable());
        QCOMPARE(f.lbFiles->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(f.lbFiles->ItemHeight(), 16);
        QCOMPARE(f.lbFiles->count(), 0);
        QVERIFY(!f.btnStart->isDefault());
        QVERIFY(!f.btnStart->autoDefault());
        // Timer1 starts stopped at 20 ms and Timer2 starts running at 100 ms with Tag 0.
        QCOMPARE(f.Timer1->interval(), 20);
        QVERIFY(!f.Timer1->Enabled());
        QCOMPARE(f.Timer2->interval(), 100);
        QVERIFY(f.Timer2->Enabled());
        QCOMPARE(f.Timer2->Tag, 0);
        QCOMPARE(f.lDetect->text(), QStringLiteral("..."));
        QCOMPARE(f.pWait->text(), QStringLiteral("..."));
        QCOMPARE(f.lPercent->text(), QStringLiteral("0%"));
        QCOMPARE(f.OD->InitialDir, QDir::homePath());
        QVERIFY(f.ComPort == nullptr);
        QVERIFY(!f.RxFlag);
        for (TSpeedButton* b : {f.btnAdd, f.btnDel, f.btnUp, f.btnDown}) {
            QVERIFY(!b->icon().isNull());
            QCOMPARE(b->iconSize(), QSize(20, 20));
            QVERIFY(b->text().isEmpty());
            // A disabled button shows its picture greyed: the disabled pixmap differs from the normal one.
            const QImage normal = b->icon().pixmap(20, 20, QIcon::Normal).toImage();
            const QImage disabled = b->icon().pixmap(20, 20, QIcon::Disabled).toImage();
            QVERIFY(normal != disabled);
        }
        // The busy panel lies above the list when it is shown.
        const QObjectList& children = f.children();
        // Siblings paint in the order of the children list, so a later index puts the panel on top
        // of the list.
        QVERIFY(children.indexOf(f.pWait) > children.indexOf(f.lbFiles));
    }

    void progressBarsFillFromTheLeft_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("highlighted"); // columns of the bar's inside in the highlight colour
        QTest::newRow("empty") << 100 << 0 << 0;
        // The full bar highlights 245 columns of the middle row; at 50 of 100 it highlights 122,
        // which is half of 245 rounded down.
        QTest::newRow("half") << 100 << 50 << 122;
        QTest::newRow("full") << 100 << 100 << 245;
        QTest::newRow("range 0 to 0 is an empty bar, not a busy indicator") << 0 << 0 << 0;
    }

    void progressBarsFillFromTheLeft()
    {
        QFETCH(int, max);
        QFETCH(int, value);
        QProgressBar* bar = m_form->pb;
        bar->setRange(0, max);
        bar->setValue(value);
        // grab paints the bar into a pixmap without showing the window.
        const QImage image = bar->grab().toImage();
        const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
        int highlighted = 0;
        for (int x = 0; x < image.width(); ++x)
            highlighted += image.pixel(x, image.height() / 2) == highlight ? 1 : 0;
        QTEST(highlighted, "highlighted");
    }

    void tabOrder()
    {
        TForm1& f = *m_form;
        QList<QWidget*> order;
        QWidget* w = f.btnStart;
        // Walks the focus chain once around, from Start back to Start, and keeps only the widgets
        // that a Tab press could stop on.
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(&f) && w->window() == &f &&
                w != &f)
                order << w;
            w = w->nextInFocusChain();
        } while (w != f.btnStart);
        QCOMPARE(order.size(), 3);
        QCOMPARE(order.at(0), static_cast<QWidget*>(f.btnStart));
        // An editable combo box may take focus through its own line edit, so either the box or a
        // child of it is accepted.
        QVERIFY(order.at(1) == f.cbPort || order.at(1)->parentWidget() == f.cbPort);
        QCOMPARE(order.at(2), static_cast<QWidget*>(f.lbFiles));
    }

    void startupTexts()
    {
        TForm1& f = *m_form;
        // Tag 0 is the Hungarian state: the labels are Hungarian, and the language button names
        // the other language in English.
        QCOMPARE(f.btnLang->Tag, 0);
        QCOMPARE(f.lTargetPort->text(), QStringLiteral("Soros port:"));
        QCOMPARE(f.btnStart->text(), QStringLiteral("Indítás"));
        QCOMPARE(f.btnLang->text(), QStringLiteral("Change language"));
        QCOMPARE(f.lStatus->text(), QString());
        QCOMPARE(f.OD->Filter, QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"));
        QCOMPARE(f.chkEvenVolume->text(), QStringLiteral("Hangerő kiegyenlítése"));
        QVERIFY(!f.chkEvenVolume->isChecked());
        QCOMPARE(f.lLineTime->text(), QString());
    }

    void languageClicks_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("lang");
        const QString hu = QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi");
        const QString en = QStringLiteral("Media files: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi");
        QTest::newRow("one click: English") << 1 << 1 << en << "Serial port:"
                                            << "Start"
                                            << "Válts nyelvet";
        QTest::newRow("two clicks: Hungarian") << 2 << 0 << hu << "Soros port:"
                                               << "Indítás"
                                               << "Change language";
        QTest::newRow("three clicks: English") << 3 << 1 << en << "Serial port:"
                                               << "Start"
                                               << "Válts nyelvet";
    }

    // Each click toggles Tag between 0 and 1, so one or three clicks end in English and two clicks
    // end back in Hungarian.
    void languageClicks()
    {
        QFETCH(int, clicks);
        QFETCH(int, state);
        TForm1& f = *m_form;
        // The status text is set beforehand so that the check below proves a switch clears it.
        f.lStatus->setCaption(QStringLiteral("something"));
        f.lDetect->setCaption(QStringLiteral("Tonalix detected on COM3!"));
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(f.btnLang, Qt::LeftButton);
        QCOMPARE(f.btnLang->Tag, state);
        QTEST(f.OD->Filter, "filter");
        QTEST(f.lTargetPort->text(), "port");
        QTEST(f.btnStart->text(), "start");
        QTEST(f.btnLang->text(), "lang");
        QCOMPARE(f.lStatus->text(), QString());
        // The detection result keeps its wording.
        QCOMPARE(f.lDetect->text(), QStringLiteral("Tonalix detected on COM3!"));
    }

    void labelsSizeToTheirText()
    {
        TForm1& f = *m_form;
        // The status label starts empty and narrow; new text must widen it while its corner stays
        // at (8, 280).
        const int narrow = f.lStatus->width();
        f.lStatus->setCaption(QStringLiteral("Adatok küldése az eszközre..."));
        QVERIFY(f.lStatus->width() > narrow);
        QCOMPARE(f.lStatus->pos(), QPoint(8, 280));
    }

    void escapedErrorIsShownAndTheProgramGoesOn()
    {
        // Collects the title and text of each message box shown while it exists, which the checks
        // below read through Titles and Texts.
        TMessageBoxAnswerer answers;
        // A handler that fails, run from the event loop the way the window runs its handlers.
        QTimer::singleShot(0, this, [] {
            TApplication::Guarded([] { throw EFOpenError("/nowhere/tmp_0.wav", "No such file or directory"); });
        });
        QTRY_COMPARE(answers.Texts.size(), 1);
        QCOMPARE(answers.Titles, QStringList{QStringLiteral("Ravelon - Uploader")});
        // The message joins the quoted file name and the system reason into one sentence.
        QCOMPARE(answers.Texts.first(),
                 QStringLiteral("Cannot open file \"/nowhere/tmp_0.wav\". No such file or directory"));
        // The window still works.
        QTest::mouseClick(m_form->btnLang, Qt::LeftButton);
        // A single click after the error still turns Tag from 0 to 1, which shows the window still
        // handles input.
        QCOMPARE(m_form->btnLang->Tag, 1);
    }

    void paintErrorOpensNoBox()
    {
        TMessageBoxAnswerer answers;
        // Paint errors go to the warning log, not a box; if the expected warning never arrives,
        // QTest fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("painting failed: .*tmp_0.wav")));
        QTimer::singleShot(0, this, [] {
            TApplication::GuardedPaint([] { throw EFOpenError("/nowhere/tmp_0.wav", "No such file or directory"); });
        });
        // Gives the zero-time timer a chance to run before the check that no box was shown.
        QTest::qWait(100);
        QVERIFY(answers.Texts.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // TApplication is built before Initialize is called and before the test object, so the window
    // tests run inside it.
    TApplication app(argc, argv);
    TApplication::Initialize();
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
