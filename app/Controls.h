#pragma once

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include <functional>

// The small control kinds the window is built from. Each adds only what the window relies on beyond the
// Qt widget it stands on: the general-purpose integer Tag, self-sizing captions, owner-drawn rows.

// A flat-faced button with a picture or a caption that never takes the keyboard focus.
class TSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent);
    int Tag = 0;
};

// A timer with the general-purpose integer Tag.
class TTimer : public QTimer
{
    Q_OBJECT
public:
    explicit TTimer(QObject* parent);
    int Tag = 0;
    void setEnabled(bool enabled);
    bool Enabled() const { return isActive(); }
};

// A label that sizes itself to its caption, as the window's labels do.
class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);
    void setCaption(const QString& caption);
    QString Caption() const { return text(); }
};

// A smooth progress bar: a sunken frame filled from the left in the highlight colour, drawn directly. It is
// repainted on every change of its position (the encoder animation alone makes 50 a second), so it keeps its
// painting cheap; a range of 0 to 0 shows an empty bar.
class TProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The raised panel with a centred caption.
class TPanel : public QLabel
{
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);
    void setCaption(const QString& caption) { setText(caption); }
    QString Caption() const { return text(); }
};

// A single-selection list of strings whose rows, all of one fixed height, are painted by OnDrawItem.
// Before OnDrawItem runs the painter holds the row's font, background brush and text pen (the highlight
// colours for the selected row); afterwards the list draws the focus rectangle on the focused row.
class TListBox : public QListWidget
{
    Q_OBJECT
public:
    struct DrawState
    {
        bool selected = false;
        bool focused = false;
    };
    using DrawItemHandler = std::function<void(QPainter& canvas, int index, const QRect& rect, DrawState state)>;

    explicit TListBox(QWidget* parent);
    int ItemHeight() const { return m_itemHeight; }
    DrawItemHandler OnDrawItem;

    // The index of the selected row, -1 when no row is selected. Setting it selects that row and makes it
    // the current one; -1, or an index that is not a row, leaves no row selected.
    int ItemIndex() const;
    void setItemIndex(int index);

    // Files dropped onto the list from a file manager, as local paths in the order of the drop. The drop
    // counts as taken only when the handler has added rows to the list; otherwise it is refused.
    std::function<void(const QStringList& paths)> OnDropFiles;
    // Whether the list takes drops now; a drag over the list shows the refusal when it does not.
    std::function<bool()> CanDropFiles;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int m_itemHeight = 16;
};
