#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The open-file dialog of the window: one object kept for the window's life. Several existing files can be
// chosen at once; Filter has the form "description|pattern;pattern" (more entries may follow, each again
// "|description|patterns"), its patterns matching names in any letter case. The first use starts in
// InitialDir; each later use starts with FileName, the first file chosen the time before.
class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QWidget* owner);
    ~TOpenDialog() override;

    QString Filter;
    QString InitialDir;
    QString FileName;  // the first file of the last confirmed choice, full path; empty before the first
    QStringList Files; // the chosen files, full paths, in the dialog's order

    // Shows the dialog modally, with the Filter of this moment; true when the user confirmed a choice.
    bool Execute();

    // The dialog widget itself (created on first use), so that tests can drive it. After a change of Qt's
    // translation a dialog that is not shown is made anew, so that all of it speaks the new language: the dialog
    // puts its labels into the new words itself, but not the texts its places and file list have already taken.
    QFileDialog* Dialog();

    // The Filter in the form the dialog takes: "description (pattern pattern)" per entry.
    static QStringList NameFilters(const QString& filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_owner;
    QFileDialog* m_dialog = nullptr;
    bool m_stale = false; // Qt's translation has changed since m_dialog was made
};
