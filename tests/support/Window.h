#pragma once

#include "app/frmMain.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers every message box the program shows, as soon as it shows: OK, or Yes / No to a question (the question
// whether to cancel an upload). Keeps the captions and texts of the boxes it closed.
class TMessageBoxAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit TMessageBoxAnswerer(QObject* parent = nullptr);

    QStringList Titles;
    QStringList Texts;
    int Questions = 0;
    bool AnswerYes = true;
    void Clear();

private:
    QTimer m_poll;
};

// The window's environment for a test in folder dir: temporary files and coder/ in dir, ports in dir/ports, and
// none of the machine's own serial ports.
TFormEnvironment TestEnvironment(const QString& dir);
