// The upload list's handlers: adding, deleting, moving and drawing rows.
#include "app/frmMain.h"

#include "app/OpenDialog.h"
#include "audio/ListDuration.h"
#include "base/SystemPath.h"
#include "base/Text.h"
#include "list/RowText.h"
#include "upload/TimeLeft.h"

#include <QDir>
#include <QPainter>

void TForm1::btnAddClick(QObject* /*Sender*/)
{
    if (!OD->Execute())
        return;
    // The dialog accepts existing files only; their kind is not examined.
    for (const QString& file : OD->Files)
        lbFiles->addItem(file);
}

void TForm1::lbFilesDrawItem(QPainter& Canvas, int Index, const QRect& Rect, TListBox::DrawState /*State*/)
{
    if (Index < 0 || Index >= lbFiles->count())
        return;
    const QString text = lbFilesRowText(Index);
    Canvas.fillRect(Rect, Canvas.brush());
    Canvas.save();
    Canvas.setClipRect(Rect, Qt::IntersectClip);
    Canvas.drawText(QRect(QPoint(Rect.left() + 2, Rect.top() + 1), Rect.bottomRight()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    Canvas.restore();
}

QString TForm1::lbFilesRowText(int Index) const
{
    if (Index < 0 || Index >= lbFiles->count())
        return QString();
    // A name's bytes that are not UTF-8 show as "\xNN"; the path as the system writes it (C:\Sounds\a.wav).
    return RowText::Text(Index, QDir::toNativeSeparators(SystemPath::Readable(lbFiles->item(Index)->text())),
                         lbFiles->fontMetrics());
}

void TForm1::btnDelClick(QObject* /*Sender*/)
{
    const int selected = lbFiles->ItemIndex();
    if (selected < 0 || selected >= lbFiles->count())
        return;
    delete lbFiles->takeItem(selected);
    lbFiles->setItemIndex(-1);
}

void TForm1::btnUpClick(QObject* /*Sender*/)
{
    const int selected = lbFiles->ItemIndex();
    if (selected - 1 < 0 || selected >= lbFiles->count())
        return;
    lbFiles->insertItem(selected - 1, lbFiles->takeItem(selected));
    lbFiles->setItemIndex(selected - 1);
}

void TForm1::btnDownClick(QObject* /*Sender*/)
{
    const int selected = lbFiles->ItemIndex();
    if (selected < 0 || selected + 1 >= lbFiles->count())
        return;
    lbFiles->insertItem(selected + 1, lbFiles->takeItem(selected));
    lbFiles->setItemIndex(selected + 1);
}

void TForm1::lbFilesDropFiles(const QStringList& Paths)
{
    // The list is not edited while an upload runs.
    if (UploadRunning())
        return;
    for (const QString& path : Paths) {
        if (SystemPath::IsFile(path))
            lbFiles->addItem(SystemPath::Absolute(path));
    }
}

void TForm1::listChanged()
{
    // The estimate of the list before is no longer true; the new one comes when every file has been probed.
    m_listFiles = -1;
    showLineTime();
    QStringList files;
    for (int i = 0; i < lbFiles->count(); ++i)
        files << lbFiles->item(i)->text();
    m_listDuration->Measure(files);
}

void TForm1::showLineTime()
{
    // Nothing to tell for an empty list, nor when no file's duration is known.
    if (m_listFiles <= 0 || m_listUnknown >= m_listFiles) {
        lLineTime->setCaption(QString());
        return;
    }
    const QString time = TimeLeft::ClockText(TimeLeft::ListLineSeconds(m_listSeconds, m_listFiles));
    const auto kind = m_listUnknown > 0 ? Languages::Message::LineTimeAtLeast : Languages::Message::LineTimeAbout;
    lLineTime->setCaption(TText::Of(kind, QStringList{time}).In(btnLang->Tag));
}
