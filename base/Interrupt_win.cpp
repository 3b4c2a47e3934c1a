#include "base/Interrupt.h"

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <mutex>

#include <windows.h>

// Ctrl-C, Ctrl-Break and the console's closing, logging off or shutting down while the command line runs. Windows
// calls the handler on a thread of its own: the first event is handed to the event loop as Interrupted, and later
// ones get the system's usual effect (the program ends). When the console window is closed, Windows ends the
// program as soon as the handler returns (and at the latest after a few seconds): the handler then holds on until
// the program has cancelled and let go of its interrupt handling, so that the device is left as a cancel leaves it.

namespace {

std::mutex instanceMutex;
std::function<void()> post; // hands the event to the TInterrupt's thread; empty when none exists
std::atomic<bool> happened = false;
HANDLE released = nullptr; // set when the TInterrupt goes: the program has finished its cancel

// How long a closing console waits for the cancel; Windows allows about 5 s before it ends the program anyway.
constexpr DWORD CloseWaitMs = 4500;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    HANDLE wait = nullptr;
    {
        std::lock_guard lock(instanceMutex);
        if (!post || happened.exchange(true))
            return FALSE; // the system's usual effect
        post();
        if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
            wait = released;
    }
    if (wait)
        ::WaitForSingleObject(wait, CloseWaitMs);
    return TRUE;
}

} // namespace

TInterrupt::TInterrupt()
{
    std::lock_guard lock(instanceMutex);
    happened = false;
    released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    post = [this] {
        QMetaObject::invokeMethod(
            this, [this] { onSignal(); }, Qt::QueuedConnection);
    };
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TInterrupt::~TInterrupt()
{
    std::lock_guard lock(instanceMutex);
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    post = nullptr;
    if (released) {
        // A closing console's handler may still wait on it: it is set, and left to the system at exit.
        ::SetEvent(released);
        released = nullptr;
    }
}

void TInterrupt::onSignal()
{
    if (m_happened)
        return;
    m_happened = true;
    emit Interrupted();
}

void TInterrupt::IgnoreClosedOutput()
{
    // Windows has no signal for a closed pipe: a write to it fails with ERROR_NO_DATA, which the console's writer
    // takes as the end of that output.
}
