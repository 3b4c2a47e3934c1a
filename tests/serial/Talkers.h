#pragma once

#include "RawPty.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <time.h>
#include <unistd.h>

// A device that talks on its own, on the other side of a pseudo-terminal, played by a thread of the test:
//   - a GPS receiver: a burst of NMEA sentences every second, by Lake Balaton (full of sevens), byte by byte at the
//     pace of its line (a pseudo-terminal has no baud rate, so the talker keeps the pace itself);
//   - a modem: it echoes what it gets, answers each command line with OK or ERROR, and answers the commands another
//     program (ModemManager) sends it, which the port sees as lines nobody asked for.
// What the host sends is kept, so that a test can tell whether the device got an erase command.
class TTalker
{
public:
    enum class Kind
    {
        Gps,
        Modem
    };

    TTalker(Kind kind, int baud) : m_kind(kind), m_baud(baud)
    {
        if (!m_pty.IsValid() || !m_pty.HoldSlave())
            return;
        m_valid = true;
        m_thread = std::thread([this] { run(); });
    }
    ~TTalker()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    TTalker(const TTalker&) = delete;
    TTalker& operator=(const TTalker&) = delete;

    bool IsValid() const { return m_valid; }
    QString SlavePath() const { return m_pty.SlavePath(); }
    // Every byte the host has sent so far.
    QByteArray Received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    // One second of a GPS receiver's sentences, each with its checksum.
    static QByteArray GpsSecond(int second)
    {
        const QByteArray time = QByteArray("1717") + QByteArray::number(27 + second % 30).rightJustified(2, '0');
        QByteArray out;
        for (const QByteArray& body : {"GPGGA," + time + ".00,4657.7717,N,01747.7177,E,1,07,1.27,107.7,M,39.7,M,,",
                                       QByteArray("GPGSA,A,3,07,17,27,07,17,27,77,,,,,,1.77,1.27,1.17"),
                                       "GPRMC," + time + ".00,A,4657.7717,N,01747.7177,E,0.077,,171217,,,A",
                                       QByteArray("GPVTG,,T,,M,0.077,N,0.137,K,A"),
                                       QByteArray("GPGSV,3,1,11,07,77,177,37,17,47,077,27,27,17,307,17,37,07,047,"),
                                       QByteArray("GPGSV,3,2,11,47,27,277,27,57,37,117,37,67,17,217,,77,07,007,"),
                                       QByteArray("GPGLL,4657.7717,N,01747.7177,E,") + time + ".00,A,A"}) {
            char sum = 0;
            for (const char c : body)
                sum ^= c;
            out += '$' + body + '*' + QByteArray::number(uchar(sum), 16).toUpper().rightJustified(2, '0') + "\r\n";
        }
        return out;
    }

private:
    using TClock = std::chrono::steady_clock;

    void run()
    {
        const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / m_baud);
        auto next = TClock::now(); // when the next byte leaves
        auto nextBurst = next;     // the GPS's next second, the modem's next answer to another program
        QByteArray pending;        // bytes to send, one per byte time
        QByteArray line;           // the modem's command line so far
        int burst = 0;
        while (!m_stop) {
            const auto now = TClock::now();
            if (now >= nextBurst) {
                if (m_kind == Kind::Gps) {
                    pending += GpsSecond(burst);
                    nextBurst += std::chrono::seconds(1);
                } else {
                    // Its answers to ModemManager's commands, which this port did not send.
                    pending += burst % 2 ? QByteArray("\r\nOK\r\n") : QByteArray("\r\n+GCAP: +CGSM\r\n\r\nOK\r\n");
                    nextBurst += std::chrono::milliseconds(300);
                }
                ++burst;
            }
            // What the host sent: kept, and, for the modem, echoed and answered.
            char chunk[256];
            const ssize_t n = ::read(m_pty.Master(), chunk, sizeof chunk);
            if (n > 0) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received.append(chunk, n);
                }
                for (ssize_t i = 0; i < n && m_kind == Kind::Modem; ++i) {
                    pending += chunk[i];
                    if (chunk[i] != '\r') {
                        line += chunk[i];
                        continue;
                    }
                    pending += line.toUpper().startsWith("AT") ? QByteArray("\r\nOK\r\n") : QByteArray("\r\nERROR\r\n");
                    line.clear();
                }
            }
            // One byte per byte time, as the line carries them; a line that went idle banks no time. With the
            // host's port closed its input queue fills, and what does not fit is lost, as on a real line.
            if (!pending.isEmpty() && now >= next) {
                [[maybe_unused]] const ssize_t written = ::write(m_pty.Master(), pending.constData(), 1);
                pending.remove(0, 1);
                next += byteTime;
                if (next < now - std::chrono::milliseconds(10))
                    next = now;
            }
            if (pending.isEmpty() && next < now)
                next = now;
            const auto until = pending.isEmpty() ? qMin(now + std::chrono::milliseconds(5), nextBurst) : next;
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - TClock::now()).count();
            if (wait > 0) {
                const timespec ts{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
                pollfd p = {m_pty.Master(), POLLIN, 0};
                ::ppoll(&p, 1, &ts, nullptr);
            }
        }
    }

    Kind m_kind;
    int m_baud;
    TRawPty m_pty;
    bool m_valid = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_received;
};
