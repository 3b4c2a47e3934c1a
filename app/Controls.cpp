/*
 * Implements the small widgets the window uses: a button that takes no focus, a timer switched by
 * a bool, a self-sizing plain-text label, a hand-painted progress bar, a raised caption panel and
 * an owner-drawn list. The list installs a private delegate that prepares the painter for each
 * row, calls the list's OnDrawItem and then adds its own focus frame. The list accepts dragged
 * local files: each drag enter and move is checked against OnDropFiles, CanDropFiles and whether
 * any local-file URL is present. A drop counts as accepted only when the handler has grown the
 * list.
 */
#include "app/Controls.h"

#include "base/SystemPath.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QUrl>

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    // A click then leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

TTimer::TTimer(QObject* parent) : QTimer(parent) {}

void TTimer::setEnabled(bool enabled)
{
    // start() on a running timer restarts its interval, so enabling an active timer delays its
    // next tick.
    if (enabled)
        start();
    else
        stop();
}

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TLabel::setCaption(const QString& caption)
{
    setText(caption);
    // The label takes the size of the new text, so a longer caption is not cut off at the width
    // set before.
    adjustSize();
}

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    // paintEvent fills every pixel itself, so Qt need not clear the background before each of the
    // frequent repaints.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TProgressBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect all = rect();
    // The sunken frame: dark above and left, light below and right.
    painter.fillRect(all, pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawLine(all.topLeft(), all.topRight());
    painter.drawLine(all.topLeft(), all.bottomLeft());
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(all.bottomLeft(), all.bottomRight());
    painter.drawLine(all.topRight(), all.bottomRight());
    const QRect inner = all.adjusted(2, 2, -2, -2);
    // Computing the span in 64 bits keeps maximum minus minimum from overflowing int. A range of 0
    // to 0 gives span 0 and leaves the bar empty.
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0 || inner.width() <= 0)
        return;
    // A value outside the range is clamped, so the fill never runs past the frame.
    const qint64 done = qBound<qint64>(0, qint64(value()) - minimum(), span);
    // Multiplying before dividing keeps precision. For example, a bar 249 wide has an inner width
    // of 245, and a value of 40 out of 100 fills 40*245/100 = 98 pixels.
    const int filled = int(done * inner.width() / span);
    if (filled > 0)
        painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()),
                         pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight));
}

TPanel::TPanel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
}

namespace {

// Hands the painting of every row to the list's OnDrawItem, with the surface prepared as the list promises.
class OwnerDrawDelegate : public QStyledItemDelegate
{
public:
    // The delegate is a child of the list, so it is deleted with it.
    explicit OwnerDrawDelegate(TListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TListBox::DrawState state;
        state.selected = option.state & QStyle::State_Selected;
        // A row counts as focused only while the list itself has focus, so the frame disappears
        // when focus moves to another control.
        state.focused = (option.state & QStyle::State_HasFocus) && m_list->hasFocus();
        const QPalette& pal = option.palette;
        // Saving and restoring around the handler keeps its painter changes from leaking into
        // other rows or the focus frame.
        painter->save();
        painter->setFont(m_list->font());
        painter->setBrush(state.selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
        painter->setPen(state.selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        // Without a handler, nothing is drawn over the row.
        if (m_list->OnDrawItem)
            m_list->OnDrawItem(*painter, index.row(), option.rect, state);
        painter->restore();
        if (state.focused) {
            // A dotted frame in the row's text colour, which shows on a selected row as on any other (the
            // styles' own focus frames vanish against the highlight).
            painter->save();
            QPen pen(state.selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text), 0);
            pen.setDashPattern({1.0, 1.0});
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // A pen width of 0 draws one-pixel lines; shrinking the rectangle by one keeps the
            // outline inside the row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows ask for no width of their own: each is as wide as the list, whatever its text.
        Q_UNUSED(option);
        Q_UNUSED(index);
        // Every row is m_itemHeight (16) high; together with setUniformItemSizes, the view can
        // size all rows from one.
        return {0, m_list->ItemHeight()};
    }

private:
    TListBox* m_list;
};

QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    // A null mime object or one without URLs yields an empty list; non-local URLs are skipped.
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths << SystemPath::LocalFile(url);
    }
    return paths;
}

} // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setItemDelegate(new OwnerDrawDelegate(this));
    // Rows are as wide as the list: what does not fit is cut off at the row's right edge.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Drag events arrive at the viewport of the scroll area, so it must accept drops as well.
    viewport()->setAcceptDrops(true);
}

int TListBox::ItemIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // Single selection means at most one index; an empty list or no selection gives -1.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TListBox::setItemIndex(int index)
{
    // An out-of-range index, including any index on an empty list, falls through to clearing.
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        // The current index is cleared as well, so no row keeps the keyboard's current marker.
        setCurrentIndex(QModelIndex());
    }
}

void TListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (OnDropFiles && (!CanDropFiles || CanDropFiles()) && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBox::dragMoveEvent(QDragMoveEvent* event)
{
    // The check is repeated on every move because CanDropFiles can change during a drag, for
    // example when an upload starts.
    if (OnDropFiles && (!CanDropFiles || CanDropFiles()) && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBox::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFiles(event->mimeData());
    const int before = count();
    if (OnDropFiles && !paths.isEmpty())
        OnDropFiles(paths);
    // If the handler added no rows, for example because it rejected every path, the drop is
    // ignored and the source sees it refused.
    if (count() > before)
        event->acceptProposedAction();
    else
        event->ignore();
}
