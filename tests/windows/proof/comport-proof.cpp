// The Win32 port layer under wine, against tonalix-emulator on pseudo-terminals that wine maps to COM ports:
//   COM1: the device (paced like the 115200-baud line), COM2: a device that stops reading, COM3: a device that
//   vanishes, COM4: a port the system lists whose device is missing.
//   comport-proof <rx log of COM1> <rx log of COM2 is not needed> ...   (see tests/windows/run-proof)
#include "base/Cancel.h"
#include "base/Delay.h"
#include "proof.h"
#include "serial/ComPort.h"
#include "serial/PortFriendlyNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace {

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.left(16).toHex(' '));
}

// Writes until the port layer raises; returns its message (empty if it never did) and how long the last write took.
QString writeUntilRaised(TComPort& port, int limit, qint64& lastWriteMs, int& written)
{
    const char chunk[64] = {1};
    written = 0;
    QElapsedTimer clock;
    try {
        while (written < limit) {
            clock.start();
            written += port.WriteBytes(chunk, sizeof chunk);
            lastWriteMs = clock.elapsed();
        }
    } catch (const EComPortExt& e) {
        lastWriteMs = clock.elapsed();
        return e.MessageIn(1);
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2) {
        std::printf("usage: comport-proof <COM1 rx log>\n");
        return 2;
    }
    const QString rxLog = a[1];
    const TPortNames names = TPortNames::FromEnvironment(app.applicationDirPath());

    // Names and the system's list.
    check(names.DevicePath(QStringLiteral("COM12")) == QStringLiteral("\\\\.\\COM12") &&
              names.DevicePath(QStringLiteral("COM0")).isEmpty() && names.DevicePath(QStringLiteral("LPT1")).isEmpty(),
          "port names lead to \\\\.\\COMn");
    check(names.SystemDevices() == QStringList({"COM1", "COM2", "COM3", "COM4"}), "the system lists the mapped ports",
          names.SystemDevices().join(u' '));
    const auto friendly = PortFriendlyNames::Read();
    std::printf("NOTE friendly names: %d (%s)\n", int(friendly.size()),
                qPrintable(QStringList(friendly.values()).join(u',')));

    // Enumeration: COM1 to COM99 on one object, as the port list does it.
    {
        TComPort port(nullptr, names);
        QStringList found;
        QStringList gone;
        for (int n = 1; n <= 99; ++n) {
            port.Port = QStringLiteral("COM%1").arg(n);
            port.BaudRate = br115200;
            try {
                port.Open();
                if (port.Connected())
                    found << port.Port;
                port.Close();
            } catch (const EComPortOpen& e) {
                port.Close();
                if (e.Reason == TPortReason::Gone)
                    gone << port.Port;
            }
        }
        check(found == QStringList({"COM1", "COM2", "COM3"}), "enumeration finds the ports that open",
              found.join(u' '));
        std::printf("NOTE ports that had gone: %s\n", qPrintable(gone.join(u' ')));
    }

    // Exclusive access: a second opener is refused.
    {
        TComPort first(nullptr, names), second(nullptr, names);
        first.Port = second.Port = QStringLiteral("COM1");
        first.Open();
        QString refused;
        try {
            second.Open();
        } catch (const EComPortOpen& e) {
            refused = e.MessageIn(1);
        }
        std::printf("%s second opener of COM1 %s\n", refused.isEmpty() ? "NOTE" : "PASS",
                    refused.isEmpty() ? "was let in (wine shares a COM port)" : qPrintable(refused));
        second.Close();
        first.Close();
    }

    // The probe in plain mode: 56 out, 37 back within 50 ms.
    QByteArray sent;
    {
        TComPort port(nullptr, names);
        port.Port = QStringLiteral("COM1");
        port.BaudRate = br115200;
        port.AsyncIO = false;
        port.Open();
        const char probe = 0x56;
        port.WriteBytes(&probe, 1);
        sent += probe;
        Delay(50);
        QByteArray reply;
        port.ReadAvailable(reply, 1024);
        check(!reply.isEmpty() && reply[0] == 0x37, "the probe gets 37", hex(reply));
        port.Close();
    }

    // An upload in asynchronous mode: 43, the device's answer through OnRxChar, then a payload one byte per write
    // and in pieces, the zero bytes; the device gets every byte.
    {
        TComPort port(nullptr, names);
        port.Port = QStringLiteral("COM1");
        port.BaudRate = br115200;
        int rxCalls = 0;
        port.OnRxChar = [&](TComPort*, int count) { rxCalls += count > 0; };
        port.Open();
        const char erase = 0x43;
        port.WriteBytes(&erase, 1);
        sent += erase;
        QElapsedTimer wait;
        wait.start();
        while (rxCalls == 0 && wait.elapsed() < 5000)
            Delay(100);
        check(rxCalls > 0, "the erase command's answer arrives through OnRxChar",
              QStringLiteral("%1 ms").arg(wait.elapsed()));

        QByteArray payload;
        for (int i = 0; i < 30000; ++i)
            payload += char(1 + i % 255);
        const char data = 0x44, zero = 0x00;
        QElapsedTimer clock;
        clock.start();
        port.WriteBytes(&data, 1);
        for (int i = 0; i < 10000; ++i)
            port.WriteBytes(payload.constData() + i, 1);
        const qint64 singleMs = clock.elapsed();
        for (int i = 10000; i < payload.size(); i += 256)
            port.WriteBytes(payload.constData() + i, qMin<int>(256, int(payload.size()) - i));
        port.WriteBytes(&zero, 1);
        port.WriteBytes(&zero, 1);
        sent += data + payload + zero + zero;
        std::printf("NOTE 10000 one-byte writes took %lld ms (%.0f bytes/s); the whole upload %lld ms\n", singleMs,
                    10000.0 * 1000 / qMax<qint64>(1, singleMs), clock.elapsed());
        port.Close();
        check(!port.Connected(), "Close releases the port");

        // The emulator writes what it read as it reads it; the line is paced, so give it the time it needs.
        QByteArray got;
        for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
            Delay(100);
            QFile log(rxLog);
            if (log.open(QIODevice::ReadOnly))
                got = log.readAll();
        }
        check(got == sent, "the device received every byte, in order",
              QStringLiteral("%1 of %2 bytes").arg(got.size()).arg(sent.size()));
    }

    // A device that stops reading: the write fails once the line has taken nothing for 4 s.
    {
        TComPort port(nullptr, names);
        port.Port = QStringLiteral("COM2");
        port.Open();
        qint64 lastMs = 0;
        int written = 0;
        const QString error = writeUntilRaised(port, 10'000'000, lastMs, written);
        check(error.contains(QStringLiteral("timed out")) && lastMs >= 3500 && lastMs < 12000,
              "a line that takes nothing for 4 s fails the write",
              QStringLiteral("after %1 bytes, the last write waited %2 ms: %3").arg(written).arg(lastMs).arg(error));
        port.Close();
    }
    {
        TComPort port(nullptr, names);
        port.Port = QStringLiteral("COM2");
        port.Open();
        TCancelToken cancel;
        port.SetCancelToken(&cancel);
        QTimer::singleShot(1000, &cancel, [&] { cancel.Request(); });
        qint64 lastMs = 0;
        int written = 0;
        const QString error = writeUntilRaised(port, 10'000'000, lastMs, written);
        check(error.contains(QStringLiteral("cancelled")) && lastMs < 3500, "a cancel ends a waiting write",
              QStringLiteral("the last write waited %1 ms: %2").arg(lastMs).arg(error));
        port.Close();
    }

    // A device that vanishes while it is written to: the write fails, it is never taken as sent.
    {
        TComPort port(nullptr, names);
        port.Port = QStringLiteral("COM3");
        port.Open();
        qint64 lastMs = 0;
        int written = 0;
        const QString error = writeUntilRaised(port, 1'000'000, lastMs, written);
        check(!error.isEmpty(), "a device that vanishes fails the write",
              QStringLiteral("after %1 bytes (lost %2): %3").arg(written).arg(port.Lost()).arg(error));
        port.Close();
    }

    // A port the system lists whose device is missing (under wine: a COM port mapped to a path that leads nowhere).
    {
        TComPort port(nullptr, names);
        port.Port = QStringLiteral("COM4");
        QString message;
        bool raised = false;
        try {
            port.Open();
        } catch (const EComPortOpen& e) {
            message = e.MessageIn(1);
            raised = true;
        }
        check(raised && !port.Connected(), "opening a port whose device is missing fails, the port closed", message);
    }
    std::printf("%d failed\n", failures);
    return failures;
}
