#pragma once

#include "base/Text.h"

#include <QByteArray>
#include <QString>

// How the state file of TOpenUploads is held, read and replaced on each platform (OpenUploads_<platform>.cpp).
namespace OpenUploadsFile {

// How long a rewrite waits for another copy of the program to let go of the lock.
constexpr int LockWaitMs = 3000;
constexpr int LockStepMs = 10;

// Holds the lock file beside the state file while the state is read and rewritten. The lock file is opened only
// as a regular file (never through a link, never waiting on a pipe), and its lock is awaited a few seconds at most.
// The folder of the state file is made when it is missing.
class TStateLock
{
public:
    explicit TStateLock(const QString& file);
    ~TStateLock();
    TStateLock(const TStateLock&) = delete;
    TStateLock& operator=(const TStateLock&) = delete;

    bool Held() const { return m_handle != -1; }
    const TText& Problem() const { return m_problem; }

private:
    void release();

    QString m_path;
    qintptr m_handle = -1; // the open lock file (a descriptor, or the system's handle)
    TText m_problem;
};

// The state file's content, at most TOpenUploads::MaxFileBytes of it; empty when it is missing or is not read
// (TOpenUploads::Problem tells why). It is opened without waiting.
QByteArray Read(const QString& file);

// Writes text to a new file that then takes the file's name, never through a link. The system's description of
// what failed; empty when it is written.
QString Replace(const QString& file, const QByteArray& text);

} // namespace OpenUploadsFile
