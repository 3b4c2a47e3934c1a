/*
 * Sets up the device side of the line. TPty opens a raw pseudo-terminal pair whose master the
 * emulator uses, and MakeFolders creates the ports folder. TPortLink publishes the slave's path
 * there as a symbolic link and later removes it only if it still points there. TPty::open returns
 * an error text and closes what it opened on any failure.
 */
#include "emulator/Pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::string TPty::open()
{
    // Closing first lets open() be called again on the same object without leaking the previous
    // pair.
    close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return systemError("cannot open a pseudo-terminal");
    char name[256];
    // The slave cannot be opened until grantpt and unlockpt succeed; its path is taken from
    // ptsname_r.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        const std::string error = systemError("cannot prepare the pseudo-terminal");
        close();
        return error;
    }
    m_slavePath = name;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);

    // The line discipline is shared by both ends: raw, 8 bits, no echo, no translation of any byte.
    termios tio{};
    if (tcgetattr(m_master, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        // A read returns as soon as one byte is there, with no inter-byte timer.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(m_master, TCSANOW, &tio);
    }

    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        const std::string error = systemError("cannot open " + m_slavePath);
        close();
        return error;
    }
    const int flags = ::fcntl(m_master, F_GETFL);
    // Reads and writes on the master then return at once instead of waiting.
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        const std::string error = systemError("cannot make the pseudo-terminal non-blocking");
        close();
        return error;
    }
    return {};
}

void TPty::close()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Resetting to -1 means a later close() or the destructor closes nothing twice.
    m_master = -1;
    m_slave = -1;
}

std::string MakeFolders(const std::string& path)
{
    if (path.empty())
        return "empty folder name";
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash and creates each prefix in turn: "/tmp/a/b"
        // makes "/tmp", then "/tmp/a", then the whole path when find returns npos.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty() || partial == "/")
            continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return systemError("cannot create the folder " + partial);
    }
    struct stat st
    {};
    // EEXIST also comes back when a file holds the name, so this final stat is what proves there
    // is a folder.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "\"" + path + "\" is not a folder";
    return {};
}

std::string TPortLink::create(const std::string& dir, const std::string& name, const std::string& target)
{
    remove();
    if (std::string error = MakeFolders(dir); !error.empty())
        return error;
    const std::string path = dir + "/" + name;
    struct stat st
    {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return "\"" + path + "\" exists and is not a link; remove it or choose another --port";

    // The link is made under a hidden per-process name and renamed over the path, so the name
    // switches from any stale link to the new one without disappearing.
    const std::string temporary = dir + "/." + name + "." + std::to_string(::getpid()) + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        return systemError("cannot create a link in " + dir);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = systemError("cannot create the link " + path);
        ::unlink(temporary.c_str());
        return error;
    }
    m_path = path;
    m_target = target;
    return {};
}

void TPortLink::remove()
{
    if (m_path.empty())
        return;
    char buffer[4096];
    const ssize_t n = ::readlink(m_path.c_str(), buffer, sizeof buffer - 1);
    // readlink adds no terminating NUL, so only the n bytes it returned are compared.
    if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == m_target)
        ::unlink(m_path.c_str());
    m_path.clear();
    m_target.clear();
}
