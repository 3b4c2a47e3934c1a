#include "app/Controls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

TTimer::TTimer(QObject* parent) : QTimer(parent) {}

void TTimer::setEnabled(bool enabled)
{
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
    adjustSize();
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
    explicit OwnerDrawDelegate(TListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TListBox::DrawState state;
        state.selected = option.state & QStyle::State_Selected;
        state.focused = (option.state & QStyle::State_HasFocus) && m_list->hasFocus();
        const QPalette& pal = option.palette;
        painter->save();
        painter->setFont(m_list->font());
        painter->setBrush(state.selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
        painter->setPen(state.selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        if (m_list->OnDrawItem)
            m_list->OnDrawItem(*painter, index.row(), option.rect, state);
        painter->restore();
        if (state.focused) {
            QStyleOptionFocusRect focus;
            focus.initFrom(m_list);
            focus.rect = option.rect;
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.backgroundColor = state.selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_list->ItemHeight()};
    }

private:
    TListBox* m_list;
};

QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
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
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    viewport()->setAcceptDrops(true);
}

void TListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptFileDrops && OnDropFiles && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptFileDrops && OnDropFiles && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBox::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (!AcceptFileDrops || !OnDropFiles || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    OnDropFiles(paths);
}
