/*
 * Runs one TDelivery on its own thread against copies of the port, settings and list. Its progress
 * goes to a TDeviceView sized from the list's payloads. m_mutex guards the handover between Cancel
 * on the main thread and run: a request made before the token exists is kept in m_cancelAsked.
 * Outcome and elapsed time are stored under the same lock when run returns.
 */
#include "cli/DeliveryThread.h"

#include "base/Cancel.h"
#include "upload/Delivery.h"

#include <QElapsedTimer>
#include <QMutexLocker>

TDeliveryThread::TDeliveryThread(QString port, TUploadSettings settings, int language, TPreparedList list)
    : m_port(std::move(port)), m_settings(std::move(settings)), m_language(language), m_list(std::move(list)),
      m_view(m_port, m_list.Sizes)
{
    // Until run has stored its outcome, Outcome reads as failed.
    m_outcome.Result = TUploadOutcome::Failed;
}

TDeliveryThread::~TDeliveryThread()
{
    // The thread must not be destroyed while run still uses its members.
    wait();
}

void TDeliveryThread::Cancel()
{
    QMutexLocker lock(&m_mutex);
    // Kept so that a cancel made before run has set up its token still takes effect.
    m_cancelAsked = true;
    // The token is requested on the delivery's own thread, where its waits listen to it; an event posted to it
    // is dropped should the token go first.
    if (m_cancel)
        QMetaObject::invokeMethod(
            m_cancel, [token = m_cancel] { token->Request(); }, Qt::QueuedConnection);
}

TUploadOutcome TDeliveryThread::Outcome() const
{
    QMutexLocker lock(&m_mutex);
    return m_outcome;
}

qint64 TDeliveryThread::ElapsedMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_elapsedMs;
}

void TDeliveryThread::run()
{
    QElapsedTimer elapsed;
    elapsed.start();
    TCancelToken cancel;
    {
        QMutexLocker lock(&m_mutex);
        m_cancel = &cancel;
        if (m_cancelAsked)
            cancel.Request();
    }
    TUploadOutcome outcome;
    {
        // The delivery lives only within this block, so it ends before the token it refers to is
        // cleared.
        TDelivery delivery(m_port, m_settings, m_language, m_view, cancel);
        outcome = delivery.Run(m_list);
    }
    QMutexLocker lock(&m_mutex);
    // Cleared under the lock, so Cancel cannot post to the token once it leaves run's stack.
    m_cancel = nullptr;
    m_outcome = outcome;
    m_elapsedMs = elapsed.elapsed();
}
