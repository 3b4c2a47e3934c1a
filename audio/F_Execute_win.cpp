#include "audio/F_Execute.h"

#include "audio/WinCommandLine.h"
#include "base/Cancel.h"
#include "base/WinError.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QWinEventNotifier>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

// While the application is quitting, the wait blocks on the process in steps of this length, so that a
// cancellation that arrives meanwhile is still seen.
constexpr DWORD QuittingWaitStepMs = 50;

// An exit code from this range is an exception status: the program crashed (an access violation is 0xC0000005).
constexpr DWORD FirstCrashStatus = 0xC0000000;

void keepTail(QByteArray& tail, const char* data, qsizetype size)
{
    tail.append(data, size);
    if (tail.size() > ExecErrorOutputLimit)
        tail.remove(0, tail.size() - ExecErrorOutputLimit);
}

class THandle
{
public:
    THandle() = default;
    explicit THandle(HANDLE h) : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return m_h; }
    HANDLE* Out() { return &m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    void Reset()
    {
        if (m_h)
            ::CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h = nullptr;
};

TText startFailure(const QString& program, DWORD err)
{
    using Languages::Message;
    const QFileInfo info(program);
    if (!info.exists())
        return TText::Of(Message::ExecFileMissing);
    if (info.isDir())
        return TText::Of(Message::ExecIsFolder);
    switch (err) {
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_INVALID_EXE_SIGNATURE:
        return TText::Of(Message::ExecNotExecutable);
    default:
        return TText::Plain(windowsErrorText(err));
    }
}

// The end of what the program writes to its standard error, read by a thread of its own until the pipe closes.
class TErrorReader
{
public:
    explicit TErrorReader(HANDLE pipe) : m_pipe(pipe), m_thread([this] { run(); }) {}
    ~TErrorReader()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits until every writer of the pipe has gone (the job's processes have ended) and hands over the text.
    QByteArray Finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        return m_tail;
    }

private:
    void run()
    {
        char chunk[4096];
        DWORD n = 0;
        while (::ReadFile(m_pipe.Get(), chunk, sizeof chunk, &n, nullptr) && n > 0) {
            std::lock_guard lock(m_mutex);
            keepTail(m_tail, chunk, n);
        }
    }

    THandle m_pipe;
    std::mutex m_mutex;
    QByteArray m_tail;
    std::thread m_thread;
};

// The program's standard output, read by a thread of its own and handed to the caller's TExecOutput as it comes
// (the caller's thread meanwhile only waits in the event loop). When the caller cannot keep it, reading stops and
// the refused event is set, so that the waiting thread ends the program.
class TOutputReader
{
public:
    TOutputReader(HANDLE pipe, TExecOutput* output)
        : m_pipe(pipe), m_output(output), m_refusedEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_thread([this] { run(); })
    {}
    ~TOutputReader() { Finish(); }
    HANDLE RefusedEvent() const { return m_refusedEvent.Get(); }
    bool Refused() const { return m_refused; }
    // Waits until every writer of the pipe has gone, or reading has stopped.
    void Finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        char chunk[65536];
        DWORD n = 0;
        while (::ReadFile(m_pipe.Get(), chunk, sizeof chunk, &n, nullptr) && n > 0) {
            if (!m_output->Take(chunk, n)) {
                m_refused = true;
                ::SetEvent(m_refusedEvent.Get());
                return;
            }
        }
    }

    THandle m_pipe;
    TExecOutput* m_output;
    THandle m_refusedEvent;
    std::atomic<bool> m_refused = false;
    std::thread m_thread;
};

} // namespace

// The program runs in a job object that ends it (and anything it started) when the job's handle is closed: on a
// cancel, and also when this program itself ends in any way while the encoder runs. It gets no console window; its
// standard input is the null device, its standard output a pipe to the caller's output (the null device when there
// is none), its standard error a pipe, and it inherits these three handles and no other.
TExecResult ExecAndWait([[maybe_unused]] QObject* owner, const QString& program, const QStringList& parameters,
                        const TCancelToken* cancel, TExecOutput* output)
{
    TExecResult result;
    if (cancel && cancel->Requested()) {
        result.Cancelled = true;
        result.Error = TText::Of(Languages::Message::ExecCancelledBeforeStart);
        return result;
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    THandle nullIn(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                 0, nullptr));
    THandle nullOut(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
    THandle errorRead, errorWrite, outputRead, outputWrite;
    if (!nullIn || !nullOut || !::CreatePipe(errorRead.Out(), errorWrite.Out(), &inheritable, 0) ||
        !::SetHandleInformation(errorRead.Get(), HANDLE_FLAG_INHERIT, 0) ||
        (output && (!::CreatePipe(outputRead.Out(), outputWrite.Out(), &inheritable, 1 << 16) ||
                    !::SetHandleInformation(outputRead.Get(), HANDLE_FLAG_INHERIT, 0)))) {
        result.Error = TText::Plain(windowsErrorText(::GetLastError()));
        return result;
    }
    const HANDLE standardOutput = output ? outputWrite.Get() : nullOut.Get();

    THandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
            job.Reset();
    }

    // Only the three standard handles are handed down, so that no other handle of this program (a port, another
    // run's pipe) stays open in the encoder.
    HANDLE inherited[] = {nullIn.Get(), standardOutput, errorWrite.Get()};
    SIZE_T attributeBytes = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<char> attributeStore(attributeBytes);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStore.data());
    const bool haveList = attributeBytes > 0 &&
                          ::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) &&
                          ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                      sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = haveList ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullIn.Get();
    startup.StartupInfo.hStdOutput = standardOutput;
    startup.StartupInfo.hStdError = errorWrite.Get();
    startup.lpAttributeList = haveList ? attributes : nullptr;

    const QString application = QDir::toNativeSeparators(program);
    std::wstring commandLine = WinCommandLine::Build(program, parameters).toStdWString();
    PROCESS_INFORMATION process = {};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                        (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started =
        ::CreateProcessW(reinterpret_cast<const wchar_t*>(application.utf16()), commandLine.data(), nullptr, nullptr,
                         TRUE, flags, nullptr, nullptr, &startup.StartupInfo, &process);
    const DWORD startError = started ? 0 : ::GetLastError();
    if (haveList)
        ::DeleteProcThreadAttributeList(attributes);
    if (!started) {
        result.Error = startFailure(program, startError);
        return result;
    }
    THandle processHandle(process.hProcess);
    THandle thread(process.hThread);
    // Into the job before it runs a single instruction. A system that refuses (a job that allows no nesting) still
    // gets the program ended on a cancel, by its own handle.
    const bool inJob = job && ::AssignProcessToJobObject(job.Get(), processHandle.Get());
    ::ResumeThread(thread.Get());
    thread.Reset();
    result.Started = true;

    // The program has its own copies now: the pipe ends when the program (and whatever it started) has ended.
    nullIn.Reset();
    nullOut.Reset();
    errorWrite.Reset();
    outputWrite.Reset();
    TErrorReader errors(errorRead.Get());
    *errorRead.Out() = nullptr; // the reader owns it
    std::unique_ptr<TOutputReader> out;
    if (output) {
        out = std::make_unique<TOutputReader>(outputRead.Get(), output);
        *outputRead.Out() = nullptr;
    }

    const auto endProgram = [&] {
        if (inJob)
            ::TerminateJobObject(job.Get(), 1);
        else
            ::TerminateProcess(processHandle.Get(), 1);
        ::WaitForSingleObject(processHandle.Get(), INFINITE);
        job.Reset();
    };

    QEventLoop loop;
    QWinEventNotifier ended(processHandle.Get());
    QObject::connect(&ended, &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
    if (cancel)
        QObject::connect(cancel, &TCancelToken::Cancelled, &loop, &QEventLoop::quit);
    std::unique_ptr<QWinEventNotifier> refused;
    if (out) {
        refused = std::make_unique<QWinEventNotifier>(out->RefusedEvent());
        QObject::connect(refused.get(), &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
    }
    while (::WaitForSingleObject(processHandle.Get(), 0) == WAIT_TIMEOUT) {
        if (cancel && cancel->Requested()) {
            endProgram();
            if (out)
                out->Finish();
            result.Cancelled = true;
            result.Error = TText::Of(Languages::Message::ExecCancelledAndStopped);
            result.ErrorOutput = errors.Finish();
            return result;
        }
        if (out && out->Refused()) {
            endProgram();
            out->Finish();
            result.OutputRefused = true;
            result.ErrorOutput = errors.Finish();
            return result;
        }
        if (loop.exec() != 0) {
            // The application is quitting, so a nested event loop returns at once: block on the process
            // instead, in short steps, rather than spin.
            ::WaitForSingleObject(processHandle.Get(), QuittingWaitStepMs);
        }
    }
    ended.setEnabled(false);
    if (refused)
        refused->setEnabled(false);

    DWORD code = 0;
    ::GetExitCodeProcess(processHandle.Get(), &code);
    // Whatever the program left running goes with the job, so that the pipes close.
    job.Reset();
    if (out) {
        out->Finish();
        if (out->Refused()) {
            result.OutputRefused = true;
            result.ErrorOutput = errors.Finish();
            return result;
        }
    }
    result.ErrorOutput = errors.Finish();
    if (code >= FirstCrashStatus) {
        result.Crashed = true;
        result.Error = TText::Of(Languages::Message::ExecCrashed);
    } else {
        result.ExitCode = int(code);
        if (result.ExitCode != 0)
            result.Error = TText::Of(Languages::Message::ExecExitCode, QStringList{QString::number(result.ExitCode)});
    }
    return result;
}
