#include "base/Delay.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void Delay(int milliseconds)
{
    QDeadlineTimer deadline(qMax(0, milliseconds), Qt::PreciseTimer);
    // Events are handled at least once, even for a zero wait.
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    do {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            loop.processEvents(QEventLoop::AllEvents);
            break;
        }
        wake.start(int(left));
        if (loop.exec() != 0) {
            // The application is quitting and nested event loops return at once: sleep instead of spinning.
            QThread::msleep(quint64(qMin<qint64>(left, 10)));
        }
        wake.stop();
    } while (!deadline.hasExpired());
}
