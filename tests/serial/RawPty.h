#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal made by the test itself: the port layer opens its slave side, the test plays the other end
// on the master. Bytes the test never reads stay in the master's queue, so a slave writer eventually blocks.
class TRawPty
{
public:
    TRawPty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        m_slavePath = QString::fromLocal8Bit(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~TRawPty()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        CloseMaster();
    }
    TRawPty(const TRawPty&) = delete;
    TRawPty& operator=(const TRawPty&) = delete;

    bool IsValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    const QString& SlavePath() const { return m_slavePath; }
    int Master() const { return m_master; }

    // Keeps a descriptor of the slave side open, as the device emulator does: the master can then send while the
    // port is closed, and what it sends waits in the slave's input queue.
    bool HoldSlave()
    {
        m_slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_slave < 0)
            return false;
        // Raw, as a device's line is: nothing echoed back.
        termios t = {};
        if (::tcgetattr(m_slave, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        return ::tcsetattr(m_slave, TCSANOW, &t) == 0;
    }

    // Fills the slave's output queue (needs HoldSlave) with byte until the system takes no more, as if the device
    // had stopped reading; returns how many bytes it took.
    qsizetype FillSlaveQueue(char byte)
    {
        qsizetype count = 0;
        for (;;) {
            const ssize_t n = ::write(m_slave, &byte, 1);
            if (n == 1)
                ++count;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return count;
        }
    }

    void CloseMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Writes all of data to the master, letting the event loop run while the slave side catches up.
    bool Write(const QByteArray& data, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }

    // What the slave side has sent so far (reads until the queue is empty).
    QByteArray ReadNow()
    {
        QByteArray result;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0)
                result.append(chunk, n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        return result;
    }

    // Reads until count bytes have come or the time is up.
    QByteArray Read(qsizetype count, int timeoutMs = 10000)
    {
        QByteArray result;
        QDeadlineTimer deadline(timeoutMs);
        while (result.size() < count && !deadline.hasExpired()) {
            result += ReadNow();
            if (result.size() < count) {
                pollfd p = {m_master, POLLIN, 0};
                ::poll(&p, 1, 20);
            }
        }
        return result;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// Checks files as another, ordinary user while it lives (the file-system user id, this thread only), so that
// rows about permissions mean the same under CI's root.
class TOrdinaryUser
{
public:
    TOrdinaryUser() = default;
    TOrdinaryUser(const TOrdinaryUser&) = delete;
    TOrdinaryUser& operator=(const TOrdinaryUser&) = delete;
    bool Become()
    {
        if (::geteuid() != 0)
            return true; // already an ordinary user
        ::setfsuid(65534);
        m_changed = ::setfsuid(-1) == 65534;
        return m_changed;
    }
    ~TOrdinaryUser()
    {
        if (m_changed)
            ::setfsuid(0);
    }

private:
    bool m_changed = false;
};

// Another program holding a device: the flock tool (util-linux) keeps an exclusive lock on it while it runs. With
// --no-fork it becomes the sleeping command itself, so that killing it leaves no process behind.
class TLockHolder
{
public:
    // Starts the holder and returns once it holds the lock, or false after 10 s. The holder runs program (sleep
    // by default; any copy of it under another name).
    bool Hold(const QString& device, const QString& program = QStringLiteral("sleep"))
    {
        m_holder.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), device, program, QStringLiteral("600")});
        if (!m_holder.waitForStarted())
            return false;
        const int probe = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            return false;
        const QDeadlineTimer deadline(10000);
        bool held = false;
        while (!held && !deadline.hasExpired()) {
            if (::flock(probe, LOCK_EX | LOCK_NB) == 0) {
                ::flock(probe, LOCK_UN);
                QTest::qWait(10);
            } else {
                held = true;
            }
        }
        ::close(probe);
        return held;
    }
    // The holder's process number (it holds the device open).
    qint64 Pid() const { return m_holder.processId(); }
    ~TLockHolder()
    {
        m_holder.kill();
        m_holder.waitForFinished();
    }

private:
    QProcess m_holder;
};
