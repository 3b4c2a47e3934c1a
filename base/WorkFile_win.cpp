#include "base/WorkFile.h"

#include "base/Errors.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

// The work file on Windows: opened with CreateFileW, never through a reparse point (a link or a junction), then
// held by a C runtime descriptor. Errors are kept as the C runtime's error numbers (ENOSPC ...), so that every
// platform tells them alike.

namespace {

using Languages::Message;

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The C runtime's error number for a Windows error code.
int errorNumber(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EIO;
    }
}

// What is at path, from its attributes: a folder, a link (a reparse point), a device; empty for a regular file or
// nothing at all.
TText kindOfAttributes(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return TText::Of(Message::KindLink);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return TText::Of(Message::KindFolder);
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return TText::Of(Message::KindDevice);
    return {};
}

void tell(TText* why, const TText& text)
{
    if (why)
        *why = text;
}

// A descriptor for the handle, which it then owns; -1 (the handle closed) when the runtime has none to give.
int adopt(HANDLE handle, int flags)
{
    const int fd = ::_open_osfhandle(intptr_t(handle), flags);
    if (fd < 0)
        ::CloseHandle(handle);
    return fd;
}

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

TWorkFile::~TWorkFile()
{
    Close();
}

TWorkFile::TWorkFile(TWorkFile&& other) noexcept : m_fd(other.m_fd), m_error(other.m_error)
{
    other.m_fd = -1;
}

TWorkFile& TWorkFile::operator=(TWorkFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

void TWorkFile::Close()
{
    if (m_fd >= 0)
        ::_close(m_fd);
    m_fd = -1;
}

bool TWorkFile::Create(const QString& path, TText* why)
{
    Close();
    const std::wstring name = wide(path);
    // A few rounds: what has the name is removed (the entry itself, never what a link leads to) and the name tried
    // again; something else may take it meanwhile.
    for (int round = 0; round < 3; ++round) {
        HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            m_fd = adopt(handle, _O_BINARY | _O_RDWR);
            m_error = m_fd >= 0 ? 0 : EMFILE;
            if (m_fd >= 0)
                return true;
            break;
        }
        m_error = errorNumber(::GetLastError());
        if (m_error != EEXIST)
            break;
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            m_error = EISDIR;
            break;
        }
        if (!Remove(path)) {
            m_error = errorNumber(::GetLastError());
            break;
        }
    }
    tell(why, TText::Plain(systemErrorText(m_error)));
    return false;
}

bool TWorkFile::OpenForReading(const QString& path, TText* why, const TFileIdentity& expected)
{
    Close();
    const std::wstring name = wide(path);
    HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = errorNumber(::GetLastError());
        tell(why, TText::Plain(systemErrorText(m_error)));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(handle, &info)) {
        m_error = errorNumber(::GetLastError());
        ::CloseHandle(handle);
        tell(why, TText::Plain(systemErrorText(m_error)));
        return false;
    }
    const TText kind = kindOfAttributes(info.dwFileAttributes);
    if (!kind.IsEmpty() || ::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        m_error = folder ? EISDIR : EINVAL;
        tell(why, folder ? TText::Plain(systemErrorText(EISDIR))
                         : TText::Of(Message::WorkFileIsNot, {kind.IsEmpty() ? TText::Of(Message::KindDevice) : kind}));
        return false;
    }
    const TFileIdentity found{quint64(info.dwVolumeSerialNumber) + 1,
                              (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if (expected.IsKnown() && found != expected) {
        ::CloseHandle(handle);
        m_error = EEXIST; // another file has taken the name
        tell(why, TText::Of(Message::WorkFileReplaced));
        return false;
    }
    m_fd = adopt(handle, _O_BINARY | _O_RDONLY);
    m_error = m_fd >= 0 ? 0 : EMFILE;
    if (m_fd < 0)
        tell(why, TText::Plain(systemErrorText(m_error)));
    return m_fd >= 0;
}

qint64 TWorkFile::Read(char* data, qint64 count)
{
    DWORD got = 0;
    const DWORD want = DWORD(qMin<qint64>(count, 1 << 30));
    if (!::ReadFile(handleOf(m_fd), data, want, &got, nullptr)) {
        m_error = errorNumber(::GetLastError());
        return -1;
    }
    return qint64(got);
}

bool TWorkFile::Write(const char* data, qint64 count)
{
    while (count > 0) {
        DWORD done = 0;
        const DWORD want = DWORD(qMin<qint64>(count, 1 << 30));
        if (!::WriteFile(handleOf(m_fd), data, want, &done, nullptr) || done == 0) {
            // A write that stores nothing without an error is a full disk as far as anyone can tell.
            const DWORD code = ::GetLastError();
            m_error = done == 0 && code == ERROR_SUCCESS ? ENOSPC : errorNumber(code);
            return false;
        }
        data += done;
        count -= done;
    }
    return true;
}

qint64 TWorkFile::ReadAt(qint64 offset, char* data, qint64 count)
{
    // An explicit offset moves the file's position; it is put back afterwards.
    LARGE_INTEGER here = {};
    const LARGE_INTEGER zero = {};
    if (!::SetFilePointerEx(handleOf(m_fd), zero, &here, FILE_CURRENT) || !Seek(offset)) {
        m_error = errorNumber(::GetLastError());
        return -1;
    }
    const qint64 got = Read(data, count);
    ::SetFilePointerEx(handleOf(m_fd), here, nullptr, FILE_BEGIN);
    return got;
}

bool TWorkFile::WriteAt(qint64 offset, const char* data, qint64 count)
{
    LARGE_INTEGER here = {};
    const LARGE_INTEGER zero = {};
    if (!::SetFilePointerEx(handleOf(m_fd), zero, &here, FILE_CURRENT) || !Seek(offset)) {
        m_error = errorNumber(::GetLastError());
        return false;
    }
    const bool written = Write(data, count);
    ::SetFilePointerEx(handleOf(m_fd), here, nullptr, FILE_BEGIN);
    return written;
}

bool TWorkFile::Seek(qint64 position)
{
    LARGE_INTEGER to = {};
    to.QuadPart = position;
    if (!::SetFilePointerEx(handleOf(m_fd), to, nullptr, FILE_BEGIN)) {
        m_error = errorNumber(::GetLastError());
        return false;
    }
    return true;
}

bool TWorkFile::Resize(qint64 size)
{
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = size;
    if (!::SetFileInformationByHandle(handleOf(m_fd), FileEndOfFileInfo, &end, sizeof end)) {
        m_error = errorNumber(::GetLastError());
        return false;
    }
    return true;
}

bool TWorkFile::Sync()
{
    if (!::FlushFileBuffers(handleOf(m_fd))) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION)
            return true; // nothing there to keep
        m_error = errorNumber(code);
        return false;
    }
    return true;
}

qint64 TWorkFile::Size() const
{
    LARGE_INTEGER size = {};
    if (m_fd < 0 || !::GetFileSizeEx(handleOf(m_fd), &size))
        return -1;
    return qint64(size.QuadPart);
}

TFileIdentity TWorkFile::Identity() const
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (m_fd < 0 || !::GetFileInformationByHandle(handleOf(m_fd), &info))
        return {};
    // The volume's serial number may be 0: one more keeps the identity known.
    return {quint64(info.dwVolumeSerialNumber) + 1, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

QString TWorkFile::ErrorText() const
{
    return systemErrorText(m_error);
}

bool TWorkFile::IsDiskFull(int errorNumber)
{
    return errorNumber == ENOSPC;
}

TText TWorkFile::KindAt(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    return kindOfAttributes(attributes);
}

bool TWorkFile::Remove(const QString& path)
{
    const std::wstring name = wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
    // A link to a folder is removed as a folder entry; the folder it leads to stays.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ::RemoveDirectoryW(name.c_str()) != 0;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(name.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return ::DeleteFileW(name.c_str()) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}
