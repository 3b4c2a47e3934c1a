#include "tests/support/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>

TMessageBoxAnswerer::TMessageBoxAnswerer(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            if (box->button(QMessageBox::Yes)) {
                ++Questions;
                box->button(AnswerYes ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                Titles << box->windowTitle();
                Texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    m_poll.start();
}

void TMessageBoxAnswerer::Clear()
{
    Titles.clear();
    Texts.clear();
    Questions = 0;
}

TFormEnvironment TestEnvironment(const QString& dir)
{
    TFormEnvironment env;
    env.AppDir = QDir(dir).absolutePath() + QLatin1Char('/');
    env.WorkDir = env.AppDir;
    env.PortNames = TPortNames(QDir(dir).filePath(QStringLiteral("ports")), {});
    return env;
}
