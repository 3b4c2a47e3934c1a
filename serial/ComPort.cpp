// What the port layer of every platform shares; the port itself is ComPort_<platform>.cpp.
#include "serial/ComPort.h"

#include <utility>

EComPortOpen::EComPortOpen(const TText& message, TPortReason reason, TPortHolder holder)
    : EComPortExt(message), Reason(reason), Holder(std::move(holder))
{}

int BaudRateValue(TBaudRate rate)
{
    switch (rate) {
    case br9600:
        return 9600;
    case br19200:
        return 19200;
    case br38400:
        return 38400;
    case br57600:
        return 57600;
    case br115200:
        return 115200;
    }
    return 9600;
}
