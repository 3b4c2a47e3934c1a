// ExecAndWait on POSIX systems: posix_spawn with an argument vector of bytes, pipes for the program's output, and
// the program's end seen through its process descriptor, all in the event loop.
#include "audio/F_Execute.h"

#include "base/Cancel.h"
#include "base/Errors.h"
#include "base/SystemPath.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// While the application is quitting, the wait blocks on the program in steps of this length, so that a
// cancellation that arrives meanwhile is still seen.
constexpr int QuittingWaitStepMs = 50;
// Without a process descriptor (an old kernel), the end of the program is looked for this often.
constexpr int EndCheckMs = 20;
// At most this much of the program's output is read per wake-up, so that the window stays live.
constexpr qint64 ReadPerWake = 1024 * 1024;

void keepTail(QByteArray& tail, const char* more, qint64 size)
{
    tail.append(more, size);
    if (tail.size() > ExecErrorOutputLimit)
        tail.remove(0, tail.size() - ExecErrorOutputLimit);
}

// A descriptor closed when it goes out of scope.
class TFd
{
public:
    TFd() = default;
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A pipe whose ends stay clear of the standard descriptors 0 to 2 (they are the child's), closed on exec.
bool makePipe(TFd& readEnd, TFd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int& fd : fds) {
        if (fd <= STDERR_FILENO) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fd);
            fd = moved;
        }
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    if (fds[0] < 0 || fds[1] < 0)
        return false;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

int processDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

TText startFailure(const QString& program, int err)
{
    using Languages::Message;
    // A bare name is looked up in PATH; only a path can be examined here.
    if (!program.contains(u'/'))
        return TText::Plain(systemErrorText(err));
    const QByteArray path = SystemPath::Bytes(program);
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return errno == ENOENT ? TText::Of(Message::ExecFileMissing) : TText::Plain(systemErrorText(errno));
    if (S_ISDIR(info.st_mode))
        return TText::Of(Message::ExecIsFolder);
    if (::access(path.constData(), X_OK) != 0 || !S_ISREG(info.st_mode))
        return TText::Of(Message::ExecNotExecutable);
    return TText::Plain(systemErrorText(err));
}

// One program run: its descriptors and how it ended.
class TChild
{
public:
    TChild(TExecResult& result, TExecOutput* output) : m_result(result), m_output(output) {}
    ~TChild()
    {
        // Never left running or unreaped, whatever ended the wait.
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap(true);
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Starts the program; false with the reason in the result when it cannot be started.
    bool Start(const QString& program, const QStringList& parameters);

    bool Ended() const { return m_reaped; }
    int ErrorFd() const { return m_errRead.Get(); }
    int OutputFd() const { return m_outRead.Get(); }
    int EndFd() const { return m_pidfd.Get(); }

    // Reads what the program wrote on standard error; false once it has closed it.
    bool ReadError();
    // Hands what the program wrote on standard output to the caller; false once it has closed it (or the caller
    // could not keep it, in which case the program is killed).
    bool ReadOutput();
    // Looks whether the program has ended (without blocking), and reaps it if so.
    bool CheckEnd() { return reap(false); }
    void Kill()
    {
        if (m_pid > 0 && !m_reaped)
            ::kill(m_pid, SIGKILL);
    }
    // Waits for the end (after Kill, or once the process descriptor said so).
    void WaitEnd() { reap(true); }
    // After the end: whatever is still in the pipes.
    void Drain()
    {
        while (m_errRead.Get() >= 0 && ReadError()) {
            if (m_lastRead <= 0)
                break;
        }
        while (m_outRead.Get() >= 0 && ReadOutput()) {
            if (m_lastRead <= 0)
                break;
        }
    }
    int Status() const { return m_status; }

private:
    bool reap(bool block)
    {
        if (m_reaped)
            return true;
        for (;;) {
            const pid_t got = ::waitpid(m_pid, &m_status, block ? 0 : WNOHANG);
            if (got == m_pid) {
                m_reaped = true;
                return true;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // Reaped elsewhere (a SIGCHLD handler of someone else): counts as ended, how is unknown.
                m_reaped = true;
                m_status = 0xff00;
                return true;
            }
            return false;
        }
    }
    // Reads once what is there, at most ReadPerWake; false at the end of the stream.
    bool readFrom(TFd& fd, const std::function<bool(const char*, qint64)>& take)
    {
        char chunk[64 * 1024];
        qint64 total = 0;
        m_lastRead = 0;
        while (total < ReadPerWake) {
            const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
            if (n > 0) {
                total += n;
                m_lastRead += n;
                if (!take(chunk, n))
                    return false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            fd.Close(); // the end of the stream, or an error of the pipe itself
            return false;
        }
        return true;
    }

    TExecResult& m_result;
    TExecOutput* m_output;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
    qint64 m_lastRead = 0;
    TFd m_errRead;
    TFd m_outRead;
    TFd m_pidfd;
};

bool TChild::Start(const QString& program, const QStringList& parameters)
{
    std::vector<QByteArray> words;
    words.push_back(SystemPath::Bytes(program));
    for (const QString& parameter : parameters)
        words.push_back(SystemPath::Bytes(parameter));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    TFd errWrite, outWrite;
    if (!makePipe(m_errRead, errWrite) || (m_output && !makePipe(m_outRead, outWrite))) {
        m_result.Error = TText::Plain(systemErrorText(errno));
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The pipes first (they lie above 2), then the input from nowhere, and the output nowhere unless it is taken.
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
    if (m_output)
        posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The program gets the signals as a program normally has them: this one ignores SIGPIPE (a closed output must
    // not end an upload), which the program would otherwise inherit.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const int err = program.contains(u'/')
                        ? ::posix_spawn(&m_pid, argv.front(), &actions, &attributes, argv.data(), environ)
                        : ::posix_spawnp(&m_pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        m_pid = -1;
        m_result.Error = startFailure(program, err);
        return false;
    }
    m_pidfd.Reset(processDescriptor(m_pid));
    return true;
}

bool TChild::ReadError()
{
    return readFrom(m_errRead, [this](const char* data, qint64 size) {
        keepTail(m_result.ErrorOutput, data, size);
        return true;
    });
}

bool TChild::ReadOutput()
{
    const bool open = readFrom(m_outRead, [this](const char* data, qint64 size) {
        if (m_result.OutputRefused)
            return true;
        if (!m_output->Take(data, size)) {
            m_result.OutputRefused = true;
            Kill();
        }
        return true;
    });
    return open;
}

// Waits for the end without the event loop (the application is quitting), a step at a time.
void waitWithoutEvents(TChild& child, const TCancelToken* cancel)
{
    while (!child.Ended()) {
        if (cancel && cancel->Requested())
            return;
        pollfd fds[3];
        nfds_t count = 0;
        for (int fd : {child.ErrorFd(), child.OutputFd(), child.EndFd()}) {
            if (fd >= 0)
                fds[count++] = {fd, POLLIN, 0};
        }
        ::poll(fds, count, QuittingWaitStepMs);
        if (child.ErrorFd() >= 0)
            child.ReadError();
        if (child.OutputFd() >= 0)
            child.ReadOutput();
        child.CheckEnd();
    }
}

} // namespace

TExecResult ExecAndWait([[maybe_unused]] QObject* owner, const QString& program, const QStringList& parameters,
                        const TCancelToken* cancel, TExecOutput* output)
{
    TExecResult result;
    if (cancel && cancel->Requested()) {
        result.Cancelled = true;
        result.Error = TText::Of(Languages::Message::ExecCancelledBeforeStart);
        return result;
    }

    TChild child(result, output);
    if (!child.Start(program, parameters))
        return result;
    result.Started = true;

    {
        QEventLoop loop;
        QSocketNotifier errors(child.ErrorFd(), QSocketNotifier::Read);
        QObject::connect(&errors, &QSocketNotifier::activated, &loop, [&] {
            if (!child.ReadError())
                errors.setEnabled(false);
        });
        std::unique_ptr<QSocketNotifier> out;
        if (child.OutputFd() >= 0) {
            out = std::make_unique<QSocketNotifier>(child.OutputFd(), QSocketNotifier::Read);
            QObject::connect(out.get(), &QSocketNotifier::activated, &loop, [&] {
                if (!child.ReadOutput())
                    out->setEnabled(false);
            });
        }
        // The end: the process descriptor becomes readable; without one, a look every few milliseconds.
        std::unique_ptr<QSocketNotifier> end;
        QTimer look;
        if (child.EndFd() >= 0) {
            end = std::make_unique<QSocketNotifier>(child.EndFd(), QSocketNotifier::Read);
            QObject::connect(end.get(), &QSocketNotifier::activated, &loop, [&] {
                end->setEnabled(false);
                child.WaitEnd();
                loop.quit();
            });
        } else {
            look.setInterval(EndCheckMs);
            QObject::connect(&look, &QTimer::timeout, &loop, [&] {
                if (child.CheckEnd())
                    loop.quit();
            });
            look.start();
        }
        if (cancel)
            QObject::connect(cancel, &TCancelToken::Cancelled, &loop, &QEventLoop::quit);

        while (!child.Ended() && !(cancel && cancel->Requested())) {
            if (loop.exec() != 0) {
                // The application is quitting, so a nested event loop returns at once: block on the program
                // instead, in short steps, rather than spin.
                waitWithoutEvents(child, cancel);
            }
        }
    }

    if (!child.Ended()) {
        // Cancelled: SIGKILL cannot be ignored; waiting for the end also reaps the process, so no zombie stays.
        child.Kill();
        child.WaitEnd();
        result.Cancelled = true;
        result.Error = TText::Of(Languages::Message::ExecCancelledAndStopped);
        return result;
    }
    child.Drain();

    const int status = child.Status();
    if (WIFSIGNALED(status)) {
        result.Crashed = true;
        result.Error = TText::Of(Languages::Message::ExecCrashed);
    } else {
        result.ExitCode = WEXITSTATUS(status);
        if (result.ExitCode != 0)
            result.Error = TText::Of(Languages::Message::ExecExitCode, QStringList{QString::number(result.ExitCode)});
    }
    return result;
}
