// The work folder under wine: made under %LOCALAPPDATA%\Ravelon Uploader, admitting this user alone, with a name
// nobody foresees; what ended runs left is removed; nothing stays when the run ends.
#include "proof.h"
#include "upload/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <windows.h>
// After windows.h:
#include <aclapi.h>

namespace {

// How many entries the folder's access list has, and whether it takes nothing from its parent.
QString aclSummary(const QString& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return QStringLiteral("unreadable");
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    const QString text =
        QStringLiteral("%1 entries, %2")
            .arg(dacl ? dacl->AceCount : -1)
            .arg((control & SE_DACL_PROTECTED) ? QStringLiteral("protected") : QStringLiteral("inherits"));
    LocalFree(sd);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    const QString root = TWorkFolder::DefaultRoot();
    check(root == QDir(QDir::fromNativeSeparators(local)).filePath(QStringLiteral("Ravelon Uploader")),
          "the root is under %LOCALAPPDATA%", root);

    // A folder an ended run left behind (its process number is not in use), and one of a living process (this one).
    QDir().mkpath(root);
    QString leftover, living;
    {
        TWorkFolder first(root);
        leftover = QDir(root).filePath(QStringLiteral("run-4000000-zzzzzzzz"));
        QDir().rename(first.Path().chopped(1), leftover);
        QFile(leftover + QStringLiteral("/tmp_0.wav")).open(QIODevice::WriteOnly);
        QDir().mkpath(first.Path()); // for its destructor
    }
    {
        TWorkFolder work(root);
        const QString path = work.Path();
        check(path.startsWith(root + QStringLiteral("/run-%1-").arg(GetCurrentProcessId())) && QDir(path).exists(),
              "the work folder is made, named after the process", path);
        std::printf("NOTE root access list: %s; work folder: %s\n", qPrintable(aclSummary(root)),
                    qPrintable(aclSummary(path)));
        check(aclSummary(root) == QStringLiteral("1 entries, protected"), "the root admits this user alone",
              aclSummary(root));
        check(!QDir(leftover).exists(), "what an ended run left is removed");
        QFile file(path + QStringLiteral("tmp_0.wav"));
        check(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4, "a file can be written in it");
        file.close();
        check(TWorkFolder::Contains(root, path + QStringLiteral("tmp_0.wav")) &&
                  TWorkFolder::Contains(root.toUpper(), path + QStringLiteral("TMP_0.WAV")) &&
                  !TWorkFolder::Contains(root, QDir(local).filePath(QStringLiteral("x.wav"))),
              "Contains tells work files (in any case)");
        living = path;
    }
    check(!QDir(living).exists() && !QDir(root).exists(), "nothing stays when the run ends");
    std::printf("%d failed\n", failures);
    return failures;
}
