#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The open-file dialog of the window: one object kept for the window's life. Several existing files can be
// chosen at once; Filter has the form "description|pattern;pattern", its patterns matching names in any
// letter case; InitialDir is where the next use starts, and it follows the user's last choice.
class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QWidget* owner);
    ~TOpenDialog() override;

    QString Filter;
    QString InitialDir;
    QStringList Files; // the chosen files, full paths, in the dialog's order

    // Shows the dialog modally; true when the user confirmed a choice.
    bool Execute();

    // The dialog widget itself (created on first use), so that tests can drive it.
    QFileDialog* Dialog();

private:
    QWidget* m_owner;
    QFileDialog* m_dialog = nullptr;
};
