// The remembered uploads as every platform keeps them; how the file is held and replaced is
// OpenUploads_<platform>.cpp.
#include "serial/OpenUploads.h"

#include "serial/ComPort.h"
#include "serial/OpenUploadsFile.h"
#include "serial/Protocol.h"

#include "base/Errors.h"
#include "base/WorkFile.h"

#include <QMap>

namespace {

using Languages::Message;

// The remembered devices, one line "<zero bytes> <identity>" each; lines that say anything else are passed over.
QMap<QString, int> readState(const QString& file)
{
    QMap<QString, int> state;
    for (const QByteArray& raw : OpenUploadsFile::Read(file).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int zeros = line.section(QLatin1Char(' '), 0, 0).toInt();
        const QString identity = line.section(QLatin1Char(' '), 1);
        if (zeros > 0 && zeros <= 2 && !identity.isEmpty())
            state[identity] = zeros;
    }
    return state;
}

} // namespace

TOpenUploads::TOpenUploads(QString file) : m_file(std::move(file)) {}

int TOpenUploads::ZerosFor(const QString& identity) const
{
    if (m_file.isEmpty() || identity.isEmpty())
        return 0;
    return readState(m_file).value(identity, 0);
}

TText TOpenUploads::Remember(const QString& identity, int zeros) const
{
    if (m_file.isEmpty() || identity.isEmpty())
        return {};
    OpenUploadsFile::TStateLock lock(m_file);
    if (!lock.Held())
        return lock.Problem();
    // A file that is not read is replaced by the rewrite (a folder in its place stays, and is told).
    QMap<QString, int> state = readState(m_file);
    if (state.value(identity, 0) == zeros)
        return {};
    if (zeros > 0)
        state[identity] = qMin(zeros, 2);
    else
        state.remove(identity);
    QByteArray text;
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        text += QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
    const QString failed = OpenUploadsFile::Replace(m_file, text);
    if (!failed.isEmpty()) {
        const TText kind = TWorkFile::KindAt(m_file);
        if (!kind.IsEmpty())
            return TText::Of(Message::StateFileIs, {TText::Plain(m_file), kind});
        return TText::Of(Message::StateFileNotWritten, QStringList{m_file, failed});
    }
    return {};
}

int TOpenUploads::CloseOn(TComPort& port) const
{
    if (m_file.isEmpty() || !port.Connected())
        return 0;
    const QString identity = DeviceIdentity(port.DevicePath(), port.Names().Root());
    const int zeros = ZerosFor(identity);
    int written = 0;
    const char zero = Protocol::ZeroByte;
    while (written < zeros && port.WriteBytes(&zero, 1) == 1)
        ++written;
    if (zeros > 0) {
        const TText problem = Remember(identity, zeros - written);
        if (!problem.IsEmpty())
            qWarning("Ravelon - Uploader: %s", qPrintable(problem.In(Languages::English)));
    }
    return written;
}
