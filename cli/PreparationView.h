#pragma once

#include "cli/QuietView.h"

#include <QString>
#include <QStringList>
#include <QTimer>

class TConsole;

// The preparation of the list as the command line shows it: on a terminal one line updated in place (the stage,
// the entry i of n, its file); otherwise a line for each new stage and the same line a few times a minute.
class TPreparationView : public TQuietView
{
public:
    TPreparationView(TConsole& console, int language, QStringList files);
    ~TPreparationView() override;

    void StageChanged(Languages::Stage stage, const QString& text) override;
    void CurrentEntry(int index) override;

    // The preparation has ended: the live line goes.
    void Finish();

private:
    QString line() const;
    void show();

    TConsole& m_console;
    int m_language;
    QStringList m_files;
    QString m_stageText;
    QString m_printedStage;
    Languages::Stage m_stage = Languages::Stage::Coding;
    int m_entry = -1;
    QTimer m_periodic; // plain lines a few times a minute
};
