#pragma once

#include <QObject>

// Lets the user stop a long operation: the operation checks Requested() at its own safe points, and waits
// that sleep in the event loop (an encoder run, a blocked write) end early on Cancelled().
class TCancelToken : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool Requested() const { return m_requested; }
    void Request()
    {
        if (m_requested)
            return;
        m_requested = true;
        emit Cancelled();
    }
    void Reset() { m_requested = false; }

signals:
    void Cancelled();

private:
    bool m_requested = false;
};
