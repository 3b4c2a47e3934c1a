// What the port layer of every platform shares; the port itself is ComPort_<platform>.cpp.
#include "serial/ComPort.h"

#include <utility>

EComPortOpen::EComPortOpen(const TText& message, TPortReason reason, TPortHolder holder)
    : EComPortExt(message), Reason(reason), Holder(std::move(holder))
{}
