/*
 * Qt Test suite for the main window's file list (lbFiles): its Del, Up and Down buttons, how rows
 * are labelled, shortened and drawn, adding files through the open dialog, and adding them by
 * dropping. initTestCase creates the media files once in a temporary folder, and init builds a new
 * TForm1 before each test function and each data row, so every test starts with an empty list. A
 * click on btnAdd returns only after the dialog has closed, so each dialog test first arms
 * whenDialogShows with the action to take, and then clicks. The helpers in the anonymous namespace
 * find the dialog's own child widgets by object name to type names and read what it lists.
 */
#include "app/Application.h"
#include "app/OpenDialog.h"
#include "app/frmMain.h"
#include "base/SystemPath.h"
#include "tests/support/Window.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Runs action on the open dialog as soon as it is on screen; the action closes it (accept or reject).
void whenDialogShows(QFileDialog* dialog, std::function<void(QFileDialog*)> action)
{
    // Polls every 10 ms. The timer has no parent, so it lives on after this function returns, and
    // it deletes itself with deleteLater once it has acted.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, dialog, action] {
        // Ticks before the dialog is on screen do nothing, so the action never runs against a
        // dialog that is not yet visible.
        if (!dialog->isVisible())
            return;
        // Stopped before the action runs, because the action can spin nested event loops (accept,
        // a message box), and another tick during those would run the action a second time.
        timer->stop();
        timer->deleteLater();
        action(dialog);
        // An action that leaves the dialog open, for example after the dialog refused a name, must
        // not hang the test, so the dialog is rejected here and the click can return.
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

void accept(QFileDialog* dialog)
{
    // Calls the dialog's accept slot in this thread as if Open were pressed, so the dialog still
    // checks the typed names before it closes.
    QMetaObject::invokeMethod(dialog, "accept");
}

// Chooses files by typing their names, quoted, into the dialog's name field, as a user may.
void chooseTyped(QFileDialog* dialog, const QStringList& names)
{
    // fileNameEdit is the name field of Qt's own dialog widget. If it is not found, QVERIFY marks
    // the test failed and leaves this helper without accepting, and the caller in whenDialogShows
    // then rejects the dialog.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    // For example, {"a.wav", "b.wav"} becomes "\"a.wav\" \"b.wav\"", the quoted form the dialog
    // splits into several names.
    edit->setText(QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
    accept(dialog);
}

// The names the dialog lists in the folder it shows.
QStringList shownNames(QFileDialog* dialog)
{
    QStringList names;
    // An empty list comes back when the dialog has no such view or no model yet.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return names;
    // The model covers the whole file system. Only the children of the view's root index are the
    // entries of the folder on show.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    return names;
}

QString samePath(const QString& path)
{
    // absolutePath gives a form with no redundant ".", ".." or doubled separators, so folder
    // comparisons do not fail on spelling alone.
    return QDir(path).absolutePath();
}

} // namespace

// Test class. The temporary folder and the media path are shared by every test, while the window
// is rebuilt for each one.
class TestListWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the "media" folder inside m_dir, set in initTestCase.
    QString m_media;
    // The window under test. init creates it and cleanup destroys it.
    std::unique_ptr<TForm1> m_form;

    // Joins the media folder and a relative name, for example "sub/c.wav".
    QString media(const QString& name) const { return m_media + QLatin1Char('/') + name; }

    // The stored item texts, which are the raw paths. The shown "INn: ..." form comes from
    // lbFilesRowText instead.
    QStringList rows() const
    {
        QStringList items;
        for (int i = 0; i < m_form->lbFiles->count(); ++i)
            items << m_form->lbFiles->item(i)->text();
        return items;
    }

    // Rows selected as the list's own selection model holds them.
    QList<int> selectedRows() const
    {
        QList<int> selected;
        for (const QModelIndex& index : m_form->lbFiles->selectionModel()->selectedIndexes())
            selected << index.row();
        return selected;
    }

    // Adds rows directly, bypassing the dialog. No row is selected afterwards.
    void fill(const QStringList& items) { m_form->lbFiles->addItems(items); }

private slots:
    void initTestCase()
    {
        // If the temporary folder could not be made, every later path would be wrong, so the whole
        // suite stops here.
        QVERIFY(m_dir.isValid());
        m_media = m_dir.filePath(QStringLiteral("media"));
        // mkpath creates "media" and "media/sub" in one call.
        QVERIFY(QDir().mkpath(m_media + QStringLiteral("/sub")));
        // Each file holds only four bytes. The content is never examined: notes.txt is there to be
        // filtered out, and sub/c.wav serves the folder-memory test.
        for (const char* name : {"CLIP.WAV", "Song.Mp3", "notes.txt", "a.wav", "b.avi", "sub/c.wav"}) {
            QFile file(media(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        }
    }

    // Each test builds its window on the temporary folder.
    void init() { m_form = std::make_unique<TForm1>(TestEnvironment(m_dir.path())); }
    void cleanup() { m_form.reset(); }

    // Columns: the starting rows, the row to select (-1 for none), the button to press, the
    // expected rows, and the rows expected to be selected afterwards.
    void commands_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("selectedAfter");

        const QStringList abc{"/m/a.wav", "/m/b.wav", "/m/c.wav"};
        const QList<int> none;
        // For each command, no selection or an empty list must leave the list as it was.
        for (const char* command : {"del", "up", "down"}) {
            QTest::addRow("%s with no selection", command) << abc << -1 << command << abc << none;
            QTest::addRow("%s on empty list", command) << QStringList() << -1 << command << QStringList() << none;
        }
        // At the ends, a move does nothing, but the selection stays on its row.
        QTest::newRow("up on first row") << abc << 0 << "up" << abc << QList<int>{0};
        QTest::newRow("down on last row") << abc << 2 << "down" << abc << QList<int>{2};
        // After a delete, no row is selected.
        QTest::newRow("del first") << abc << 0 << "del" << QStringList{"/m/b.wav", "/m/c.wav"} << none;
        QTest::newRow("del middle") << abc << 1 << "del" << QStringList{"/m/a.wav", "/m/c.wav"} << none;
        QTest::newRow("del last") << abc << 2 << "del" << QStringList{"/m/a.wav", "/m/b.wav"} << none;
        QTest::newRow("del only row") << QStringList{"/m/a.wav"} << 0 << "del" << QStringList() << none;
        // The moved row keeps the selection: b goes up from row 1 to row 0, and so does the
        // selection.
        QTest::newRow("up middle") << abc << 1 << "up" << QStringList{"/m/b.wav", "/m/a.wav", "/m/c.wav"}
                                   << QList<int>{0};
        QTest::newRow("up last") << abc << 2 << "up" << QStringList{"/m/a.wav", "/m/c.wav", "/m/b.wav"}
                                 << QList<int>{1};
        QTest::newRow("down first") << abc << 0 << "down" << QStringList{"/m/b.wav", "/m/a.wav", "/m/c.wav"}
                                    << QList<int>{1};
        QTest::newRow("down middle") << abc << 1 << "down" << QStringList{"/m/a.wav", "/m/c.wav", "/m/b.wav"}
                                     << QList<int>{2};

        // The same path twice: the command works on the selected occurrence.
        const QStringList dup{"/m/a.wav", "/m/b.wav", "/m/a.wav", "/m/c.wav"};
        // With dup and row 2 selected, "up" swaps rows 1 and 2, giving a, a, b, c, and the
        // selection moves to row 1. A command that looked the path up by name would act on row 0
        // instead.
        QTest::newRow("del second of duplicates")
            << dup << 2 << "del" << QStringList{"/m/a.wav", "/m/b.wav", "/m/c.wav"} << none;
        QTest::newRow("up second of duplicates")
            << dup << 2 << "up" << QStringList{"/m/a.wav", "/m/a.wav", "/m/b.wav", "/m/c.wav"} << QList<int>{1};
        QTest::newRow("down first of duplicates")
            << dup << 0 << "down" << QStringList{"/m/b.wav", "/m/a.wav", "/m/a.wav", "/m/c.wav"} << QList<int>{1};
    }

    void commands()
    {
        QFETCH(QStringList, before);
        QFETCH(int, selected);
        QFETCH(QString, command);
        fill(before);
        // ClearAndSelect makes the row both current and selected.
        if (selected >= 0)
            m_form->lbFiles->setCurrentRow(selected, QItemSelectionModel::ClearAndSelect);
        // Confirms the starting selection before the button acts.
        QCOMPARE(selectedRows().size(), selected >= 0 ? 1 : 0);

        if (command == QLatin1String("del"))
            m_form->btnDel->click();
        else if (command == QLatin1String("up"))
            m_form->btnUp->click();
        else
            m_form->btnDown->click();

        QTEST(rows(), "after");
        QTEST(selectedRows(), "selectedAfter");
        // ItemIndex must agree with the selection model: the first selected row, or -1 when none
        // is selected, which is what value(0, -1) gives for an empty list.
        QCOMPARE(m_form->lbFiles->ItemIndex(), selectedRows().value(0, -1));
    }

    // A current row that is not selected (as a list shows after it gets the focus) is no selection.
    void commandsNeedASelectedRow()
    {
        const QStringList abc{"/m/a.wav", "/m/b.wav", "/m/c.wav"};
        fill(abc);
        // NoUpdate moves the current row without selecting it.
        m_form->lbFiles->setCurrentRow(1, QItemSelectionModel::NoUpdate);
        QVERIFY(selectedRows().isEmpty());
        m_form->btnDel->click();
        m_form->btnUp->click();
        m_form->btnDown->click();
        // None of the three buttons may change the list.
        QCOMPARE(rows(), abc);
    }

    // Row labels are numbered by position and must follow each change. Deleting b leaves a, c, d;
    // up on d gives a, d, c, and the selection follows d to row 1.
    void rowNumbersFollowDeleteAndMove()
    {
        fill({"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav"});
        m_form->lbFiles->setCurrentRow(1);
        m_form->btnDel->click();
        QCOMPARE(m_form->lbFilesRowText(0), QStringLiteral("IN1: /m/a.wav"));
        QCOMPARE(m_form->lbFilesRowText(1), QStringLiteral("IN2: /m/c.wav"));
        QCOMPARE(m_form->lbFilesRowText(2), QStringLiteral("IN3: /m/d.wav"));

        m_form->lbFiles->setCurrentRow(2);
        m_form->btnUp->click();
        QCOMPARE(m_form->lbFilesRowText(1), QStringLiteral("IN2: /m/d.wav"));
        QCOMPARE(m_form->lbFilesRowText(2), QStringLiteral("IN3: /m/c.wav"));

        // The selection is on d at row 1, so "down" moves it back, giving a, c, d.
        m_form->btnDown->click();
        QCOMPARE(m_form->lbFilesRowText(1), QStringLiteral("IN2: /m/c.wav"));
        QCOMPARE(m_form->lbFilesRowText(2), QStringLiteral("IN3: /m/d.wav"));
        // A row past the end has an empty text.
        QCOMPARE(m_form->lbFilesRowText(3), QString());
    }

    // Shortening in the list's own font: the path part of a long row fits in 250 pixels.
    void longPathsAreShortenedInTheListFont()
    {
        const QString folders = QStringLiteral("/home/ann/Music/Recordings from the old studio/Session one/Take two");
        const QString path = folders + QStringLiteral("/name.wav");
        // A name of 80 'W's is wider than 250 pixels by itself, so no shortened form of its path
        // can fit.
        const QString wideName = QString(80, QLatin1Char('W')) + QStringLiteral(".wav");
        fill({path, QStringLiteral("/m/") + wideName});
        const QFontMetrics metrics = m_form->lbFiles->fontMetrics();
        // Both texts must really be too wide in this font, or the test would prove nothing.
        QVERIFY(metrics.horizontalAdvance(path) > 250);
        QVERIFY(metrics.horizontalAdvance(wideName) > 250);

        const QString text = m_form->lbFilesRowText(0);
        QVERIFY2(text.startsWith(QStringLiteral("IN1: /.../")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("/name.wav")), qPrintable(text));
        // Drops the five-character "IN1: " prefix.
        const QString shown = text.mid(5);
        QVERIFY(metrics.horizontalAdvance(shown) <= 250);
        // It is the first form that fits: the form with one folder more did not.
        const QString tail = shown.mid(4); // what follows "/..."
        // The test steps back one folder from where the shown tail starts. If shown is "/.../Take
        // two/name.wav", previous is "/.../Session one/Take two/name.wav", and previous must be
        // too wide.
        const int at = path.lastIndexOf(tail);
        QVERIFY(at > 0);
        const int before = path.lastIndexOf(QLatin1Char('/'), at - 1);
        const QString previous = before > 0 ? QStringLiteral("/...") + path.mid(before) : path;
        QVERIFY2(metrics.horizontalAdvance(previous) > 250, qPrintable(previous));

        // When even the name cannot fit, the row shows the bare name, with no folders and no
        // "/..." marker.
        QCOMPARE(m_form->lbFilesRowText(1), QStringLiteral("IN2: ") + wideName);
    }

    // Drawing fills the whole row, starts the text 2 right and 1 below the row's corner and keeps within it.
    void drawItemFillsAndClips()
    {
        fill({QStringLiteral("/m/") + QString(80, QLatin1Char('W')) + QStringLiteral(".wav")});
        QImage image(320, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The row is drawn at an offset inside a larger white image, so any painting outside it
        // can be detected.
        const QRect rect(10, 12, 200, 16);
        {
            QPainter painter(&image);
            painter.setFont(m_form->lbFiles->font());
            // The red brush is the background the item is expected to fill, and the black pen is
            // for the text.
            painter.setBrush(QColor(Qt::red));
            painter.setPen(QColor(Qt::black));
            // The empty last argument draws the row in no particular state.
            m_form->lbFilesDrawItem(painter, 0, rect, {});
        }
        const QRgb red = QColor(Qt::red).rgb();
        const QRgb white = QColor(Qt::white).rgb();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Every pixel outside the rectangle must still be white, which shows the drawing
                // is clipped to the row.
                if (!rect.contains(x, y)) {
                    QVERIFY2(pixel == white, qPrintable(QStringLiteral("painted outside at %1,%2").arg(x).arg(y)));
                } else if (x < rect.left() + 2 || y == rect.top()) {
                    QVERIFY2(pixel == red, qPrintable(QStringLiteral("no background at %1,%2").arg(x).arg(y)));
                } else if (pixel != red) {
                    ++inked;
                }
            }
        }
        QVERIFY(inked > 0);
        // The text runs to the right edge: the wide name is cut off there, not shortened further.
        bool inkAtRightEdge = false;
        // Ink in the rectangle's last column means the text was cut at the edge rather than
        // shortened to leave a gap.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            inkAtRightEdge = inkAtRightEdge || image.pixel(rect.right(), y) != red;
        QVERIFY(inkAtRightEdge);
    }

    void rowsAreSixteenHighAndListWide()
    {
        // A 200-character name is far wider than the list, which tests that rows do not grow to
        // fit their text.
        fill({QStringLiteral("/m/") + QString(200, QLatin1Char('W')) + QStringLiteral(".wav"), "/m/b.wav"});
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        const QRect first = m_form->lbFiles->visualItemRect(m_form->lbFiles->item(0));
        const QRect second = m_form->lbFiles->visualItemRect(m_form->lbFiles->item(1));
        // Rows are exactly 16 pixels high and follow one another with no gap.
        QCOMPARE(first.height(), 16);
        QCOMPARE(second.top(), first.bottom() + 1);
        // Row width equals the viewport width, which is why no horizontal scroll bar may appear.
        QCOMPARE(first.width(), m_form->lbFiles->viewport()->width());
        QVERIFY(!m_form->lbFiles->horizontalScrollBar()->isVisible());
    }

    // The row with the keyboard focus has a dotted frame, the selected row too, while the list has the focus.
    void focusedRowHasAFrame()
    {
        fill({"/m/a.wav", "/m/b.wav", "/m/c.wav"});
        m_form->show();
        // Focus only reaches a widget in the active window, so the test waits for activation
        // first.
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        m_form->lbFiles->setFocus();
        QTRY_VERIFY(m_form->lbFiles->hasFocus());
        m_form->lbFiles->setCurrentRow(1);

        const QRect row = m_form->lbFiles->visualItemRect(m_form->lbFiles->item(1));
        // The frame is expected in the palette's HighlightedText colour.
        const QColor frame = m_form->lbFiles->palette().color(QPalette::HighlightedText);
        auto framedPixelsOnTopEdge = [&] {
            // A fresh grab each time, so the image shows the list as it is after the focus change.
            const QImage image = m_form->lbFiles->viewport()->grab().toImage();
            int framed = 0;
            for (int x = row.left(); x <= row.right(); ++x)
                framed += image.pixelColor(x, row.top()) == frame ? 1 : 0;
            return framed;
        };
        // A dotted line colours roughly every other pixel, so more than a third of the top edge
        // counts as framed.
        QVERIFY2(framedPixelsOnTopEdge() > row.width() / 3, qPrintable(QString::number(framedPixelsOnTopEdge())));

        m_form->lbFiles->clearFocus();
        QTRY_VERIFY(!m_form->lbFiles->hasFocus());
        // Without focus, the frame must be gone entirely.
        QCOMPARE(framedPixelsOnTopEdge(), 0);
    }

    void cancellingTheDialogChangesNothing()
    {
        fill({media(QStringLiteral("a.wav"))});
        m_form->lbFiles->setCurrentRow(0);
        whenDialogShows(m_form->OD->Dialog(), [](QFileDialog* dialog) { dialog->reject(); });
        m_form->btnAdd->click();
        QCOMPARE(rows(), QStringList{media(QStringLiteral("a.wav"))});
        // The existing row and its selection are untouched by the cancelled dialog.
        QCOMPARE(selectedRows(), QList<int>{0});
    }

    void choosingSeveralFilesAppendsAllInOrder()
    {
        fill({media(QStringLiteral("a.wav"))});
        // The folder is set inside the dialog, so the typed names resolve in m_media.
        whenDialogShows(m_form->OD->Dialog(), [this](QFileDialog* dialog) {
            dialog->setDirectory(m_media);
            // notes.txt is not offered, but a user may type it: the kind of a file is not examined.
            chooseTyped(dialog, {"Song.Mp3", "a.wav", "notes.txt", "CLIP.WAV"});
        });
        m_form->btnAdd->click();
        // Rows are appended in typed order after the existing one, and a.wav is added again even
        // though it is already listed.
        QCOMPARE(rows(), (QStringList{media("a.wav"), media("Song.Mp3"), media("a.wav"), media("notes.txt"),
                                      media("CLIP.WAV")}));
        // Rows added this way are not selected.
        QVERIFY(selectedRows().isEmpty());
    }

    void aMissingFileIsNotAccepted()
    {
        QStringList seenAfterAccept;
        bool stillOpen = false;
        whenDialogShows(m_form->OD->Dialog(), [&](QFileDialog* dialog) {
            dialog->setDirectory(m_media);
            // The dialog refuses the name with a message box of its own; close it and give up.
            QTimer::singleShot(50, dialog, [] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->inherits("QMessageBox") && w->isVisible())
                        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
                }
            });
            chooseTyped(dialog, {"missing.wav"});
            // A dialog still visible after accept shows that the name was refused.
            stillOpen = dialog->isVisible();
            dialog->reject();
        });
        m_form->btnAdd->click();
        QVERIFY(stillOpen);
        QCOMPARE(rows(), QStringList());
    }

    void dialogFilter_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("description");
        // Clicks on btnLang switch the language, and two clicks bring back the first one.
        QTest::newRow("hungarian at start") << 0 << QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)");
        QTest::newRow("english after one click") << 1 << QStringLiteral("Media files: (*.wav;*.mp*;*.avi)");
        QTest::newRow("hungarian after two clicks") << 2 << QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)");
    }

    // The dialog shows the description of the current language and offers media files in any letter case.
    void dialogFilter()
    {
        QFETCH(int, clicks);
        // An earlier opening with the start-up filter: the new one takes effect at the next opening.
        whenDialogShows(m_form->OD->Dialog(), [](QFileDialog* dialog) { dialog->reject(); });
        m_form->btnAdd->click();
        for (int i = 0; i < clicks; ++i)
            m_form->btnLang->click();

        QString shownFilter;
        QStringList names;
        whenDialogShows(m_form->OD->Dialog(), [&](QFileDialog* dialog) {
            dialog->setDirectory(m_media);
            (void)QTest::qWaitFor([&] { return shownNames(dialog).contains(QStringLiteral("Song.Mp3")); }, 10000);
            QTest::qWait(100);
            names = shownNames(dialog);
            // fileTypeCombo is the dialog's filter box. Its current text is the filter
            // description.
            shownFilter = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
            dialog->reject();
        });
        m_form->btnAdd->click();

        QTEST(shownFilter, "description");
        // Upper-case and mixed-case extensions pass the filter and the subfolder is listed, but
        // notes.txt is not.
        for (const char* offered : {"CLIP.WAV", "Song.Mp3", "a.wav", "b.avi", "sub"})
            QVERIFY2(names.contains(QLatin1String(offered)), qPrintable(names.join(QLatin1Char(','))));
        QVERIFY2(!names.contains(QStringLiteral("notes.txt")), qPrintable(names.join(QLatin1Char(','))));
        QVERIFY(rows().isEmpty());
    }

    void nextUseStartsWhereTheLastChoiceWas()
    {
        QString firstFolder;
        whenDialogShows(m_form->OD->Dialog(), [&](QFileDialog* dialog) {
            // The first use starts in the home folder.
            firstFolder = dialog->directory().absolutePath();
            dialog->setDirectory(media(QStringLiteral("sub")));
            chooseTyped(dialog, {"c.wav"});
        });
        m_form->btnAdd->click();
        QCOMPARE(firstFolder, samePath(QDir::homePath()));
        QCOMPARE(rows(), QStringList{media(QStringLiteral("sub/c.wav"))});

        // A cancelled use in another folder does not move the start.
        whenDialogShows(m_form->OD->Dialog(), [&](QFileDialog* dialog) {
            // The dialog is moved elsewhere and then cancelled.
            dialog->setDirectory(m_dir.path());
            dialog->reject();
        });
        m_form->btnAdd->click();

        QString secondFolder;
        QString secondName;
        whenDialogShows(m_form->OD->Dialog(), [&](QFileDialog* dialog) {
            secondFolder = dialog->directory().absolutePath();
            // The name field is prefilled with the last name chosen.
            secondName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            dialog->reject();
        });
        m_form->btnAdd->click();
        QCOMPARE(secondFolder, samePath(media(QStringLiteral("sub"))));
        QCOMPARE(secondName, QStringLiteral("c.wav"));
        // Only the first use added a row.
        QCOMPARE(rows().size(), 1);
    }

    void dropAppendsExistingFilesInOrder()
    {
        fill({media(QStringLiteral("a.wav"))});
        // Skipped: a folder, a file that does not exist, and a remote URL. Kept, in drop order:
        // every existing local file, notes.txt included since the kind of a file is not examined,
        // and a.wav again.
        const bool taken = DropOnList(*m_form, {QUrl::fromLocalFile(media(QStringLiteral("b.avi"))),
                                                QUrl::fromLocalFile(media(QStringLiteral("sub"))),
                                                QUrl::fromLocalFile(media(QStringLiteral("missing.wav"))),
                                                QUrl(QStringLiteral("https://example.com/x.wav")),
                                                QUrl::fromLocalFile(media(QStringLiteral("notes.txt"))),
                                                QUrl::fromLocalFile(media(QStringLiteral("a.wav")))});
        QVERIFY(taken);
        QCOMPARE(rows(), (QStringList{media("a.wav"), media("b.avi"), media("notes.txt"), media("a.wav")}));
        QVERIFY(selectedRows().isEmpty());
    }

    // A name that is not UTF-8 ("hangosbemondás.wav" in Latin-2, from an old archive) stays the file it names, from
    // the dialog and from a drop: the row holds its bytes.
    void namesThatAreNotUtf8AreKept()
    {
        // The name is built as raw bytes and created with ::open, because a QString path would be
        // re-encoded before it reached the file system.
        const QByteArray bytes = QFile::encodeName(m_media) + "/hangosbemond\xE1s.wav";
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        // The expected row text is the QString form of these bytes as SystemPath produces it.
        const QString name = SystemPath::FromBytes(bytes);
        whenDialogShows(m_form->OD->Dialog(), [&](QFileDialog* dialog) {
            dialog->setDirectory(m_media);
            // As the dialog shows it, and hands it back.
            chooseTyped(dialog, {QString::fromUtf8("hangosbemond\xE1s.wav")});
        });
        m_form->btnAdd->click();
        // The URL carries the same byte in percent-encoded form, so the drop has to resolve it
        // back to the same raw name.
        QVERIFY(DropOnList(*m_form, {QUrl::fromEncoded("file://" + QFile::encodeName(m_media).toPercentEncoding("/") +
                                                       "/hangosbemond%E1s.wav")}));
        // The dialog and the drop must produce an identical row.
        QCOMPARE(rows(), (QStringList{name, name}));
        // The stored path must still name the file on disk.
        QVERIFY(SystemPath::IsFile(rows().first()));
        // Shown with its odd byte spelled out.
        QVERIFY2(m_form->lbFilesRowText(0).contains(QStringLiteral("hangosbemond\\xE1s.wav")),
                 qPrintable(m_form->lbFilesRowText(0)));
        // The file is removed through the same raw bytes it was created with.
        QCOMPARE(::unlink(bytes.constData()), 0);
    }

    void dropOfNothingUsableIsRefused()
    {
        const bool taken = DropOnList(*m_form, {QUrl::fromLocalFile(media(QStringLiteral("sub"))),
                                                QUrl::fromLocalFile(media(QStringLiteral("missing.wav")))});
        // When no URL names an existing file, the drop is not taken at all.
        QVERIFY(!taken);
        QVERIFY(rows().isEmpty());
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // TApplication is constructed first, and then its static Initialize runs, before any test
    // creates a window.
    TApplication::Initialize();
    TestListWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_list_window.moc"
