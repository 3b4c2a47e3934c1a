// The work folder under wine: made under %LOCALAPPDATA%\Ravelon Uploader, admitting this user alone, with a name
// nobody foresees; what ended runs left is removed; nothing stays when the run ends.
#include "base/Errors.h"
#include "proof.h"
#include "upload/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

namespace {

// The folder's access list in words: whether it takes entries from its parent, then each entry's kind, rights and
// whom it names; and who other than this process's user is granted anything.
QString aclSummary(const QString& path, QStringList* others = nullptr)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return QStringLiteral("unreadable");
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    QString text = (control & SE_DACL_PROTECTED) ? QStringLiteral("protected") : QStringLiteral("inherits");
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char userBuffer[256];
    DWORD bytes = 0;
    GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &bytes);
    CloseHandle(token);
    const PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        const auto* header = static_cast<ACE_HEADER*>(ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* sid = nullptr;
        ConvertSidToStringSidW(&allowed->SidStart, &sid);
        const QString name = QString::fromWCharArray(sid);
        LocalFree(sid);
        text += QStringLiteral("; type %1 mask %2 %3").arg(header->AceType).arg(allowed->Mask, 0, 16).arg(name);
        if (others && header->AceType == ACCESS_ALLOWED_ACE_TYPE && allowed->Mask != 0 &&
            !EqualSid(&allowed->SidStart, user))
            *others << name;
    }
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
    QString leftover, living;
    try {
        TWorkFolder first(root);
        leftover = QDir(root).filePath(QStringLiteral("run-4000000-zzzzzzzz"));
        QDir().rename(first.Path().chopped(1), leftover);
        QFile(leftover + QStringLiteral("/tmp_0.wav")).open(QIODevice::WriteOnly);
        QDir().mkpath(first.Path()); // for its destructor
    } catch (const Exception& e) {
        check(false, "the work folder is made", e.Message() + QStringLiteral(" (") + aclSummary(root) + u')');
        return failures;
    }
    {
        TWorkFolder work(root);
        const QString path = work.Path();
        check(path.startsWith(root + QStringLiteral("/run-%1-").arg(GetCurrentProcessId())) && QDir(path).exists(),
              "the work folder is made, named after the process", path);
        std::printf("NOTE root access list: %s; work folder: %s\n", qPrintable(aclSummary(root)),
                    qPrintable(aclSummary(path)));
        QStringList others;
        const QString acl = aclSummary(root, &others);
        check(others.isEmpty(), "the root admits this user alone", acl);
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
