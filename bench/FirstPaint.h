#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

// Ends the application once the watched window has painted for the first time: what the start-up benchmark
// times is the program's start to its window's first paint.
class TQuitOnFirstPaint : public QObject
{
public:
    explicit TQuitOnFirstPaint(QObject* window) : m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint)
            QCoreApplication::quit();
        return false;
    }

private:
    QObject* m_window;
};
