// Writes a file to a serial port through the port layer, one byte per write as the upload does, so that the port
// tests can stop this process (SIGSTOP) in the middle of a write and let it go on (SIGCONT).
//   comport_writer PORT FILE
// Prints "writing" once the port is open, then "wrote N" with the bytes the port took, and when a write fails
// "error MESSAGE" and "since-last-byte-ms T" (the time since the last byte the port took). Exits with 0 when every
// byte was taken, 1 when a write failed, 2 on wrong use.
#include "base/Errors.h"
#include "serial/ComPort.h"
#include "serial/PortNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: comport_writer PORT FILE\n");
        return 2;
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "comport_writer: cannot read %s\n", qPrintable(args.at(2)));
        return 2;
    }
    const QByteArray payload = file.readAll();

    TComPort port(nullptr, TPortNames());
    port.Port = args.at(1);
    port.BaudRate = br115200;
    qsizetype written = 0;
    QElapsedTimer sinceLastByte;
    int status = 0;
    try {
        port.Open();
        std::printf("writing\n");
        std::fflush(stdout);
        sinceLastByte.start();
        for (char byte : payload) {
            if (port.WriteBytes(&byte, 1) != 1)
                break;
            ++written;
            sinceLastByte.restart();
        }
        port.Close();
    } catch (const EComPortExt& e) {
        std::printf("error %s\nsince-last-byte-ms %lld\n", qPrintable(e.Message()),
                    sinceLastByte.isValid() ? static_cast<long long>(sinceLastByte.elapsed()) : -1LL);
        status = 1;
    }
    std::printf("wrote %lld\n", static_cast<long long>(written));
    return status != 0 ? status : written == payload.size() ? 0 : 1;
}
