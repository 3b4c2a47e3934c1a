// The upload list's handlers: adding, deleting, moving and drawing rows.
#include "app/frmMain.h"

#include "app/OpenDialog.h"
#include "base/SystemPath.h"
#include "list/RowText.h"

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
    // A name's bytes that are not UTF-8 show as "\xNN".
    return RowText::Text(Index, SystemPath::Readable(lbFiles->item(Index)->text()), lbFiles->fontMetrics());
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
