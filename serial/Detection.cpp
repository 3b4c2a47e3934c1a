#include "serial/Detection.h"

#include "base/Delay.h"
#include "base/Errors.h"
#include "serial/ComPort.h"
#include "serial/OpenUploads.h"
#include "serial/Protocol.h"

#include <new>

namespace Detection {

TPortScan ScanPorts(TComPort& port)
{
    TPortScan scan;
    port.WriteLockFile = false;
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
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        port.Close();
        scan.Error = std::current_exception();
    }
    return scan;
}

QString DetectedText(const QString& port)
{
    return QStringLiteral("Tonalix detected on ") + port + QStringLiteral("!");
}

QString ReplyText(const QByteArray& reply)
{
    QString bytes = QString::fromLatin1(reply.left(16).toHex(' ').toUpper());
    if (reply.size() > 16)
        bytes += QStringLiteral(" …");
    return bytes;
}

bool AnswersAsDevice(TComPort& port, int tries, QByteArray* reply)
{
    QByteArray answer;
    for (int i = 0; i < tries; ++i) {
        QByteArray before;
        while (port.ReadAvailable(before, Protocol::ProbeReadMax) > 0) {
        }
        const char probe = Protocol::ProbeByte;
        port.WriteBytes(&probe, 1);
        Delay(Protocol::ProbeAnswerWindowMs);
        port.ReadAvailable(answer, Protocol::ProbeReadMax);
        if (Protocol::IsProbeReply(answer.constData(), int(answer.size())))
            break;
    }
    if (reply)
        *reply = answer;
    return Protocol::IsProbeReply(answer.constData(), int(answer.size()));
}

TProbe Probe(TComPort& port, const QString& name, const TOpenUploads* uploads)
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
        if (uploads)
            uploads->CloseOn(port);
        result.Found = AnswersAsDevice(port, 1, &result.Reply);
    } catch (const EComPortOpen& e) {
        result.Trouble.Reason = e.Reason;
        result.Trouble.Holder = e.Holder;
    } catch (const std::bad_alloc&) {
        throw; // not a port that failed: the program cannot go on
    } catch (...) {
        // Whatever else went wrong on this port, it did not answer as the device.
    }
    return result;
}

} // namespace Detection
