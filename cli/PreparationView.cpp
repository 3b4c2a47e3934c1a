/*
 * Shows the preparation of the upload list on the console, driven by the upload's StageChanged and
 * CurrentEntry calls. On a live terminal each call redraws one line. Otherwise a line is printed
 * whenever the stage text changes, and a timer repeats the full line every PlainLineIntervalMs.
 * Finish stops the timer and clears the live line.
 */
#include "cli/PreparationView.h"

#include "cli/CliTexts.h"
#include "cli/Console.h"
#include "cli/Progress.h"

#include <QFileInfo>

using CliTexts::TCliText;

TPreparationView::TPreparationView(TConsole& console, int language, QStringList files)
    : m_console(console), m_language(language), m_files(std::move(files))
{
    // Only plain output gets the timer, because the live line is already redrawn on every change.
    if (!m_console.IsLive()) {
        m_periodic.setInterval(Progress::PlainLineIntervalMs);
        QObject::connect(&m_periodic, &QTimer::timeout, [this] { m_console.Line(line()); });
        m_periodic.start();
    }
}

TPreparationView::~TPreparationView() = default;

QString TPreparationView::line() const
{
    QStringList parts{m_stageText};
    // The file part appears only for an entry inside the list; m_entry is -1 before the first file
    // check.
    if (m_entry >= 0 && m_entry < m_files.size()) {
        parts << CliTexts::Text(m_language, TCliText::FileOf,
                                {QString::number(m_entry + 1), QString::number(m_files.size())})
              << QFileInfo(m_files.at(m_entry)).fileName();
    }
    return parts.join(QStringLiteral("  "));
}

void TPreparationView::show()
{
    if (m_console.IsLive()) {
        m_console.Live({line()});
        return;
    }
    // Plain output prints a stage only when its text differs from the last one printed, so
    // repeated calls do not flood a log; the entry shows only in the periodic line.
    if (m_stageText != m_printedStage) {
        m_printedStage = m_stageText;
        m_console.Line(m_stageText);
    }
}

void TPreparationView::StageChanged(Languages::Stage stage, const QString& text)
{
    // The file check runs once per entry, in list order.
    if (stage == Languages::Stage::FileCheck)
        m_entry = m_stage == Languages::Stage::FileCheck ? m_entry + 1 : 0;
    m_stage = stage;
    m_stageText = text;
    show();
}

void TPreparationView::CurrentEntry(int index)
{
    m_entry = index;
    show();
}

void TPreparationView::Finish()
{
    m_periodic.stop();
    m_console.Live({});
}
