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
            } catch (const EComPortOpen& e) {
                // Not there, held by another program or not configurable: not listed, no message; why is kept.
                port.Close();
                if (e.Reason != TPortReason::NoSuchPort)
                    scan.Troubles << TPortTrouble{name, e.Reason, e.Holder};
            } catch (const EComPort&) {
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
    return Probe(port, name).Found;
}

TProbe Probe(TComPort& port, const QString& name)
{
    TProbe result;
    result.Trouble.Port = name;
    result.Trouble.Reason = TPortReason::NoSuchPort;
    try {
        port.Port = name;
        port.BaudRate = br115200;
        port.AsyncIO = false;
        port.Open();
        if (!port.Connected())
            return result;
        // From here on the port is there: whatever goes wrong, it did not answer as the device.
        result.Trouble.Reason = TPortReason::NoTonalix;
        const char probe = Protocol::ProbeByte;
        port.WriteBytes(&probe, 1);
        Delay(Protocol::ProbeAnswerWindowMs);
        QByteArray reply;
        port.ReadAvailable(reply, Protocol::ProbeReadMax);
        result.Found = Protocol::IsProbeReply(reply.constData(), int(reply.size()));
    } catch (const EComPortOpen& e) {
        result.Trouble.Reason = e.Reason;
        result.Trouble.Holder = e.Holder;
    } catch (...) {
    }
    return result;
}

} // namespace Detection
