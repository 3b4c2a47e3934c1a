#pragma once

#include "base/Text.h"

#include <QString>

// Which file a name led to when it was made: a later opening of the name can tell whether it still leads there.
struct TFileIdentity
{
    quint64 Device = 0;
    quint64 Inode = 0;
    bool IsKnown() const { return Device != 0 || Inode != 0; }
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// A work file of the program (a converted file, a payload), held by its descriptor from its making to its last use.
// It is made exclusively: whatever has its name already (a link, a named pipe, a device, an old file) is removed
// first, never written through; a folder in its place is refused. It is opened for reading only as a regular file,
// never through a link, and never waits on a pipe. Errors are told as the system tells them.
class TWorkFile
{
public:
    TWorkFile() = default;
    ~TWorkFile(); // Close
    TWorkFile(TWorkFile&& other) noexcept;
    TWorkFile& operator=(TWorkFile&& other) noexcept;
    TWorkFile(const TWorkFile&) = delete;
    TWorkFile& operator=(const TWorkFile&) = delete;

    // Makes the file anew at path, for reading and writing, private to this user. Returns false, with why filled
    // in (the system's description of the cause), when it cannot be made.
    bool Create(const QString& path, TText* why);
    // Opens the regular file at path for reading. Refuses a link, anything that is not a regular file (a folder, a
    // named pipe, a device), and, when expected is known, a file other than that one. Returns false with why.
    bool OpenForReading(const QString& path, TText* why, const TFileIdentity& expected = {});

    bool IsOpen() const { return m_fd >= 0; }
    void Close();

    // Reads up to count bytes at the current position; the bytes read, 0 at the end, -1 on an error (Error()).
    qint64 Read(char* data, qint64 count);
    // Writes all of count bytes at the current position; false on an error (Error()), a short write included.
    bool Write(const char* data, qint64 count);
    // Reads and writes at an offset, leaving the position as it is.
    qint64 ReadAt(qint64 offset, char* data, qint64 count);
    bool WriteAt(qint64 offset, const char* data, qint64 count);
    bool Seek(qint64 position);
    bool Resize(qint64 size);
    // Puts what was written on the disk, so that a disk that fills up shows now.
    bool Sync();
    // The file's size now; -1 on an error.
    qint64 Size() const;
    TFileIdentity Identity() const;

    // The system's error number of the last failed call (ENOSPC ...), 0 when none failed.
    int ErrorNumber() const { return m_error; }
    // The system's description of it ("No space left on device").
    QString ErrorText() const;
    // Whether an error number says that the disk, or the user's share of it, is full.
    static bool IsDiskFull(int errorNumber);

    // What the file system object at path is, when it is not a regular file, in words ("a named pipe", "a folder");
    // an empty text for a regular file or nothing at all. A link is told as a link.
    static TText KindAt(const QString& path);
    // Removes the name at path (a link itself, never what it leads to); true when it is gone.
    static bool Remove(const QString& path);

private:
    int m_fd = -1;
    int m_error = 0;
};
