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
                    scan.Troubles << TPortTrouble{name, e.Reason, e.Holder, port.Names().DevicePath(name)};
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

namespace {

// What the port sent during the next ms milliseconds (and had sent before, not yet read).
QByteArray collect(TComPort& port, int ms)
{
    Delay(ms);
    QByteArray all;
    QByteArray chunk;
    while (port.ReadAvailable(chunk, Protocol::ProbeReadMax) > 0 && all.size() < Protocol::ProbeReadMax)
        all += chunk;
    return all;
}

} // namespace

TExchange Exchange(TComPort& port, int probes)
{
    TExchange result;
    QByteArray before;
    while (port.ReadAvailable(before, Protocol::ProbeReadMax) > 0) {
    }
    // A device that talks on its own (a GPS receiver, a modem answering another program) may put a "7" into any
    // answer window: it is not the Tonalix, however it answers.
    const auto quiet = [&] {
        result.Unprompted = collect(port, Protocol::ProbeQuietMs);
        if (result.Unprompted.isEmpty())
            return true;
        result.Answer = TAnswer::Talks;
        return false;
    };
    if (!quiet())
        return result;
    for (int i = 0; i < probes; ++i) {
        const char probe = Protocol::ProbeByte;
        port.WriteBytes(&probe, 1);
        Delay(Protocol::ProbeAnswerWindowMs);
        port.ReadAvailable(result.Reply, Protocol::ProbeReadMax);
        if (result.Reply.isEmpty()) {
            result.Answer = TAnswer::Silent;
            return result;
        }
        if (!Protocol::IsProbeReply(result.Reply.constData(), int(result.Reply.size()))) {
            result.Answer = TAnswer::Other;
            return result;
        }
        if (!quiet())
            return result;
    }
    result.Answer = TAnswer::Tonalix;
    return result;
}

TProbe Probe(TComPort& port, const QString& name, const TOpenUploads* uploads)
{
    TProbe result;
    result.Trouble.Port = name;
    result.Trouble.Reason = TPortReason::NoSuchPort;
    result.Trouble.Device = name.isEmpty() ? QString() : port.Names().DevicePath(name);
    try {
        port.Port = name;
        port.BaudRate = br115200;
        port.AsyncIO = false;
        port.Open();
        if (!port.Connected())
            return result;
        // From here on the port is there: whatever goes wrong, it did not answer as the device.
        result.Trouble.Reason = TPortReason::NoTonalix;
        result.Trouble.Device = port.DevicePath();
        if (uploads)
            uploads->CloseOn(port);
        result.Exchange = Exchange(port, 1);
        result.Found = result.Exchange.IsTonalix();
        if (result.Found) {
            // The adapter's by-id name follows it to whatever number the system gives it; without one, the device
            // file the name led to (a link of the ports folder stays the user's own name for the device).
            const QString identity = TOpenUploads::DeviceIdentity(port.DevicePath(), port.Names().Root());
            result.Identity = identity.startsWith(QLatin1String("/dev/serial/")) ? identity : port.DevicePath();
        }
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
