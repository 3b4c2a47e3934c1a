#include "serial/Detection.h"

#include "base/Delay.h"
#include "base/Errors.h"
#include "serial/ComPort.h"
#include "serial/Protocol.h"

namespace Detection {

TPortScan ScanPorts(TComPort& port)
{
    TPortScan scan;
    try {
        for (int n = FirstPortNumber; n <= LastPortNumber; ++n) {
            const QString name = QStringLiteral("COM%1").arg(n);
            try {
                port.Port = name;
                port.BaudRate = br115200;
                port.Open();
                if (port.Connected())
                    scan.Found << name;
                port.Close();
            } catch (const EComPort&) {
                // Not there, held by another program or not configurable: not listed, no message.
                port.Close();
            }
        }
    } catch (...) {
        port.Close();
        scan.Error = std::current_exception();
    }
    return scan;
}

bool ProbeDevice(TComPort& port, const QString& name)
{
    try {
        port.Port = name;
        port.BaudRate = br115200;
        port.AsyncIO = false;
        port.Open();
        if (!port.Connected())
            return false;
        const char probe = Protocol::ProbeByte;
        port.WriteBytes(&probe, 1);
        Delay(Protocol::ProbeAnswerWindowMs);
        QByteArray reply;
        port.ReadAvailable(reply, Protocol::ProbeReadMax);
        return Protocol::IsProbeReply(reply.constData(), int(reply.size()));
    } catch (...) {
        return false;
    }
}

} // namespace Detection
