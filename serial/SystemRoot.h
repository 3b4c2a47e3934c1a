#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the port layer reads what the system tells about its ports without privileges: device files, the
// kernel's list of terminals, the folders of UUCP lock files and the process table. The running system by
// default; a scratch folder that stands for "/" in tests.
class TSystemRoot
{
public:
    TSystemRoot() = default; // the running system
    explicit TSystemRoot(QString folder);

    // The place of an absolute system path under this root ("/proc" -> "<root>/proc").
    QString Path(const QString& absolute) const;

    QString TtyClass() const { return Path(QStringLiteral("/sys/class/tty")); }
    QString Proc() const { return Path(QStringLiteral("/proc")); }

    // The folders of UUCP lock files that exist: /run/lock, and /var/lock where it is a folder of its own
    // (on Debian it is a link to /run/lock). Looked up once: the port list asks for every port.
    const QStringList& LockFolders() const;

    bool IsRunningSystem() const { return m_root.isEmpty(); }

private:
    QString m_root; // without a trailing "/"; empty for the running system
    mutable std::optional<QStringList> m_lockFolders;
};
