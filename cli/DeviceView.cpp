/*
 * Keeps where one delivery stands. Each method takes m_mutex, because the delivery's thread writes
 * while the main thread reads State. PayloadSent has two sources. FileProgress sets it to the sum
 * of the payloads sent whole, and SetStepPosition adds the progress within the current payload
 * while sending.
 */
#include "cli/DeviceView.h"

#include <QMutexLocker>

TDeviceView::TDeviceView(QString port, QList<qint64> sizes) : m_sizes(std::move(sizes))
{
    m_state.Port = std::move(port);
    m_state.FileCount = int(m_sizes.size());
    for (const qint64 size : std::as_const(m_sizes))
        m_state.PayloadTotal += size;
}

TDeviceState TDeviceView::State() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void TDeviceView::StageChanged(Languages::Stage stage, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_state.HasStage = true;
    m_state.Stage = stage;
    m_state.StageText = text;
}

void TDeviceView::FileProgress(int count, int sent)
{
    QMutexLocker lock(&m_mutex);
    m_state.FileCount = count;
    m_state.FilesSent = sent;
    // The payloads sent whole; the next one starts from nothing.
    qint64 done = 0;
    // With sizes {100, 200, 50} and sent 2, done is 300; a sent larger than the list stops at its
    // end.
    for (int i = 0; i < sent && i < m_sizes.size(); ++i)
        done += m_sizes.at(i);
    m_currentSent = 0;
    m_state.PayloadSent = done;
}

void TDeviceView::SetStepPosition(qint64 position)
{
    QMutexLocker lock(&m_mutex);
    // While sending, the step's position is the payload's bytes handed to the port.
    if (!m_state.HasStage || m_state.Stage != Languages::Stage::Sending)
        return;
    // Only the change since the last position is added: after 300, positions 40 then 90 give 340,
    // then 390.
    m_state.PayloadSent += position - m_currentSent;
    m_currentSent = position;
}

void TDeviceView::PercentChanged(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_state.Percent = text;
}
