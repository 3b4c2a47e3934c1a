#include "serial/OpenUploads.h"

#include "serial/OpenUploadsFile.h"

#include "base/Errors.h"
#include "base/WinError.h"
#include "base/WorkFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <windows.h>

// The state file on Windows: %LOCALAPPDATA%\Ravelon Uploader\open-uploads, its lock a byte-range lock on the file
// beside it, which ends with the process however it ends.

namespace {

using Languages::Message;

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// What keeps the state file from being read, naming it; empty when nothing does (a missing file counts as none).
TText readProblem(const QString& file, DWORD attributes, qint64 size)
{
    const TText kind = TWorkFile::KindAt(file);
    if (!kind.IsEmpty() || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TText::Of(Message::StateFileIs, {TText::Plain(file), kind});
    if (size > TOpenUploads::MaxFileBytes)
        return TText::Of(Message::StateFileTooLarge, QStringList{file, QString::number(size)});
    return {};
}

// A file opened as a regular file only: never through a link, never a device or a pipe. INVALID_HANDLE_VALUE with
// the system's error otherwise (ERROR_INVALID_FUNCTION for what is no regular file).
HANDLE openRegular(const QString& path, DWORD access, DWORD disposition)
{
    HANDLE handle = ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

} // namespace

namespace OpenUploadsFile {

TStateLock::TStateLock(const QString& file) : m_path(file + QStringLiteral(".lock"))
{
    const QString folder = QFileInfo(file).path();
    if (!QDir().mkpath(folder)) {
        m_problem = TText::Of(Message::StateFileNotWritten,
                              {TText::Plain(file), TText::Of(Message::FolderNotMade,
                                                             QStringList{folder, windowsErrorText(::GetLastError())})});
        return;
    }
    HANDLE handle = openRegular(m_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        const TText kind = TWorkFile::KindAt(m_path);
        m_problem = kind.IsEmpty() ? TText::Of(Message::StateFileNotWritten, QStringList{m_path, windowsErrorText(err)})
                                   : TText::Of(Message::StateFileIs, {TText::Plain(m_path), kind});
        return;
    }
    m_handle = qintptr(handle);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        OVERLAPPED at = {};
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return;
        if (::GetLastError() != ERROR_LOCK_VIOLATION || waited.elapsed() >= LockWaitMs) {
            m_problem = TText::Of(Message::StateLockBusy, QStringList{m_path});
            release();
            return;
        }
        QThread::msleep(LockStepMs);
    }
}

TStateLock::~TStateLock()
{
    release();
}

void TStateLock::release()
{
    // Closing the handle lets go of its lock.
    if (m_handle != -1)
        ::CloseHandle(HANDLE(m_handle));
    m_handle = -1;
}

QByteArray Read(const QString& file)
{
    HANDLE handle = openRegular(file, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(handle, &size) || size.QuadPart > TOpenUploads::MaxFileBytes) {
        ::CloseHandle(handle);
        return {};
    }
    QByteArray content(TOpenUploads::MaxFileBytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        DWORD n = 0;
        if (!::ReadFile(handle, content.data() + got, DWORD(content.size() - got), &n, nullptr) || n == 0)
            break;
        got += n;
    }
    ::CloseHandle(handle);
    content.truncate(got);
    return content;
}

QString Replace(const QString& file, const QByteArray& text)
{
    const QString temporary = file + QStringLiteral(".new");
    TWorkFile out;
    if (!out.Create(temporary, nullptr))
        return out.ErrorText();
    const bool written = out.Write(text.constData(), text.size()) && out.Sync();
    const QString writeError = out.ErrorText();
    out.Close();
    if (!written) {
        TWorkFile::Remove(temporary);
        return writeError;
    }
    // MoveFileEx replaces a file or a link that has the name (the link itself, not what it leads to); a folder there
    // stays, and the move fails.
    if (!::MoveFileExW(wide(temporary).c_str(), wide(file).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        TWorkFile::Remove(temporary);
        return windowsErrorText(err);
    }
    return {};
}

} // namespace OpenUploadsFile

QString TOpenUploads::DefaultFile()
{
    // %LOCALAPPDATA%, as this process has it (a test sets its own), else the system's word for it: the user's own,
    // not roaming with the profile (a port's state belongs to this computer). The work folders live there too.
    QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    if (local.isEmpty() || QDir::isRelativePath(local))
        local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (local.isEmpty())
        return {};
    return QDir(local).filePath(QStringLiteral("Ravelon Uploader/open-uploads"));
}

QString TOpenUploads::DeviceIdentity(const QString& devicePath, [[maybe_unused]] const TSystemRoot& root)
{
    // A COM port keeps its name for one adapter (Windows remembers adapters by their serial number or their USB
    // socket).
    return devicePath;
}

TText TOpenUploads::Problem() const
{
    if (m_file.isEmpty())
        return {};
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (::GetFileAttributesExW(wide(m_file).c_str(), GetFileExInfoStandard, &data)) {
        const qint64 size = (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        const TText problem = readProblem(m_file, data.dwFileAttributes, size);
        if (!problem.IsEmpty())
            return problem;
    }
    const QString lock = m_file + QStringLiteral(".lock");
    if (::GetFileAttributesExW(wide(lock).c_str(), GetFileExInfoStandard, &data)) {
        const TText problem = readProblem(lock, data.dwFileAttributes, 0);
        if (!problem.IsEmpty())
            return problem;
    }
    return {};
}
