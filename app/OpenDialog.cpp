#include "app/OpenDialog.h"

#include "app/DialogState.h"
#include "base/SystemPath.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {

// Qt's file dialog shows a name that is not UTF-8 with U+FFFD in place of its odd bytes, and refuses it as missing
// when it is chosen. A name that leads nowhere as Qt has it, but to a file when it is taken back to its bytes (see
// SystemPath::Resolve), is accepted; everything else is left to the dialog.
class TFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        bool resolved = false;
        for (const QString& file : files) {
            if (QFileInfo::exists(file))
                continue;
            if (!SystemPath::IsFile(SystemPath::Resolve(file))) {
                resolved = false;
                break;
            }
            resolved = true;
        }
        if (resolved)
            QDialog::accept();
        else
            QFileDialog::accept();
    }
};

} // namespace

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), m_owner(owner)
{
    KeepDialogStateOffDisk();
}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog && event->type() == QEvent::LanguageChange)
        m_stale = true;
    return QObject::eventFilter(watched, event);
}

QFileDialog* TOpenDialog::Dialog()
{
    if (m_dialog && m_stale && !m_dialog->isVisible()) {
        delete m_dialog;
        m_dialog = nullptr;
    }
    if (!m_dialog) {
        m_stale = false;
        m_dialog = new TFileDialog(m_owner);
        m_dialog->installEventFilter(this);
        // Qt's own dialog, so that it looks and behaves the same on every desktop. Only the description of a
        // filter entry is shown; the patterns after it stay out of sight, as they are part of the description.
        m_dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
        m_dialog->setFileMode(QFileDialog::ExistingFiles);
        m_dialog->setSizeGripEnabled(true);
    }
    return m_dialog;
}

QStringList TOpenDialog::NameFilters(const QString& filter)
{
    // The dialog reads the patterns of an entry from the last pair of parentheses, separated by spaces.
    // Its name matching ignores letter case, so "*.wav" offers CLIP.WAV too.
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        patterns.removeAll(QString());
        if (patterns.isEmpty())
            continue;
        result << parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

bool TOpenDialog::Execute()
{
    QFileDialog* dialog = Dialog();
    dialog->setNameFilters(NameFilters(Filter));
    const QFileInfo last(FileName);
    if (!FileName.isEmpty() && last.absoluteDir().exists()) {
        dialog->setDirectory(last.absolutePath());
        dialog->selectFile(last.fileName());
    } else {
        dialog->setDirectory(InitialDir);
        dialog->selectFile(QString());
    }
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // The dialog shows a name that is not UTF-8 with U+FFFD in place of its odd bytes, and hands it back so: each is
    // taken back to the name of bytes it stands for.
    Files.clear();
    for (const QString& file : dialog->selectedFiles())
        Files << SystemPath::Resolve(file);
    if (Files.isEmpty())
        return false;
    FileName = Files.first();
    return true;
}
