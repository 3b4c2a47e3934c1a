#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QUrl;

// Paths as the system has them: bytes. A name that is not UTF-8 (an old archive, a Windows share in Latin-2) must
// reach the encoder and the file system exactly as it is, and Qt's own conversions would turn its odd bytes into
// U+FFFD. Here every byte that is not part of a UTF-8 sequence stands in the text as the lone surrogate U+DC80 +
// (byte - 0x80), and goes back to that byte; everything else is plain UTF-8 both ways. A name that is UTF-8 is the
// same text as Qt makes of it.
namespace SystemPath {

// The system's bytes as text; every byte of them comes back from Bytes.
QString FromBytes(const QByteArray& bytes);
// The text's bytes for the system: the inverse of FromBytes.
QByteArray Bytes(const QString& path);

// The text with every byte that FromBytes could not read as UTF-8 shown as "\xNN", for a reader.
QString Readable(const QString& path);

// The user's home folder: $HOME when it is an absolute path, else the folder the password database gives this
// user (never "/" for want of HOME).
QString Home();

// The current folder, as the system's bytes (see FromBytes); empty when it cannot be told.
QString CurrentFolder();
// path made absolute against the current folder, without resolving links; "." and ".." are folded.
QString Absolute(const QString& path);

// Whether path leads to a regular file (through links).
bool IsFile(const QString& path);

// The path that a name decoded by Qt stands for. Qt reads a file name's bytes as UTF-8 and puts U+FFFD for what is
// not; such a name leads nowhere. Each part of it that does not exist is looked up in its folder's listing of
// bytes: the one entry that Qt would have shown the same way is taken. A path that exists, or whose part matches no
// entry or several, comes back as it is.
QString Resolve(const QString& path);

// The program's arguments after its name, as the system gave them: on POSIX systems each argument's bytes (see
// FromBytes), on Windows the UTF-16 command line.
QStringList ProgramArguments(int argc, char** argv);

// The file a local file URL names (a file dropped from a file manager), kept as the system has the name.
QString LocalFile(const QUrl& url);

} // namespace SystemPath
