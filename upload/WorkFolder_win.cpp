#include "upload/WorkFolder.h"

#include "base/Errors.h"
#include "base/WinError.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <memory>

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

// The work folders live under %LOCALAPPDATA%\Ravelon Uploader: the program's own folder may be read-only (Program
// Files). The root carries an access list of its own that admits this user alone, as a folder of mode 0700 would.

namespace {

const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

template <typename T> struct TLocalFree
{
    void operator()(T* p) const { ::LocalFree(p); }
};

// The security identifier of the user this process runs as.
std::unique_ptr<BYTE[]> currentUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD bytes = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    auto buffer = std::make_unique<BYTE[]>(bytes);
    const bool ok = bytes > 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), bytes, &bytes);
    ::CloseHandle(token);
    if (!ok)
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
    const DWORD length = ::GetLengthSid(sid);
    auto copy = std::make_unique<BYTE[]>(length);
    ::CopySid(length, copy.get(), sid);
    return copy;
}

// "O:<user>D:P(A;OICI;FA;;;<user>)": owned by this user, full access for this user, inherited by everything inside,
// and nothing from above.
QString privateSddl(PSID user)
{
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(user, &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return QStringLiteral("O:%1D:P(A;OICI;FA;;;%1)").arg(sid);
}

// Whether the program runs under wine, which keeps no access lists: a folder given one reads back as wine makes it
// from the Unix mode (the user and SYSTEM full, Everyone read), and no access list can be made private there. Wine
// is told by the function its ntdll exports and Windows' does not. There the folder's Unix mode protects it, and the
// access list is not asked for.
bool accessListsUnkept()
{
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Whether the folder is a folder (not a link or junction), owned by this user, whose access list admits nobody else
// and takes nothing from its parent.
bool isPrivateFolder(const QString& path, PSID user)
{
    const DWORD attributes = ::GetFileAttributesW(wide(native(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    if (accessListsUnkept())
        return true;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide(native(path)), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl, nullptr,
                                &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, TLocalFree<void>> hold(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!owner || !::EqualSid(owner, user) || !dacl ||
        !::GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED))
        return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            return false;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        const PSID grantee = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        if (!::EqualSid(grantee, user))
            return false;
    }
    return true;
}

// Closes a folder of this user to everyone else.
bool makePrivate(const QString& path, PSID user)
{
    const QString sddl = privateSddl(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.isEmpty() ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    std::unique_ptr<void, TLocalFree<void>> hold(descriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return false;
    std::wstring name = native(path).toStdWString();
    return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                       PROTECTED_DACL_SECURITY_INFORMATION,
                                   user, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// Makes a folder that admits this user alone. False with the system's code when it could not (it exists already:
// ERROR_ALREADY_EXISTS).
bool createPrivateFolder(const QString& path, PSID user, DWORD& error)
{
    const QString sddl = privateSddl(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.isEmpty() ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), SDDL_REVISION_1, &descriptor, nullptr)) {
        error = ::GetLastError();
        return false;
    }
    std::unique_ptr<void, TLocalFree<void>> hold(descriptor);
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    if (::CreateDirectoryW(wide(native(path)), &security))
        return true;
    error = ::GetLastError();
    return false;
}

// Removes a work folder: its entries (files and links themselves, never what a link or junction leads to), then the
// folder.
void removeFolder(const QString& folder)
{
    const QString dir = native(folder);
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(wide(dir + QStringLiteral("\\*")), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const QString name = QString::fromWCharArray(entry.cFileName);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString path = dir + QLatin1Char('\\') + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                ::SetFileAttributesW(wide(path), entry.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
            // A folder inside is a link or junction (the program makes none): only the link itself goes.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ::RemoveDirectoryW(wide(path));
            else
                ::DeleteFileW(wide(path));
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(wide(dir));
}

bool processAlive(DWORD pid)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // it exists, as another user's
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

// The process that made the folder "run-<pid>-XXXXXX" has ended. A process number in use again by another
// process keeps the folder: it is removed at a later start.
bool leftBehind(const QString& name)
{
    bool ok = false;
    const qulonglong pid = name.section(QLatin1Char('-'), 1, 1).toULongLong(&ok);
    return ok && pid > 0 && pid <= 0xFFFFFFFFull && !processAlive(DWORD(pid));
}

int removeLeftovers(const QString& root, PSID user)
{
    int removed = 0;
    const QDir dir(root);
    for (const QString& name : dir.entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden)) {
        const QString folder = dir.filePath(name);
        if (isPrivateFolder(folder, user) && leftBehind(name)) {
            removeFolder(folder);
            ++removed;
        }
    }
    return removed;
}

QString knownLocalAppData()
{
    wchar_t* path = nullptr;
    QString result;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return result;
}

} // namespace

QString TWorkFolder::DefaultRoot()
{
    // %LOCALAPPDATA% as this process has it (a test sets its own); the system's word for it otherwise.
    QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    if (local.isEmpty() || QDir::isRelativePath(local))
        local = knownLocalAppData();
    if (local.isEmpty())
        local = QDir(QDir::homePath()).filePath(QStringLiteral("AppData/Local"));
    return QDir(local).filePath(QStringLiteral("Ravelon Uploader"));
}

TWorkFolder::TWorkFolder(const QString& root) : m_root(QDir::cleanPath(QDir(root).absolutePath()))
{
    const std::unique_ptr<BYTE[]> userStore = currentUser();
    if (!userStore)
        throw Exception(Languages::Message::WorkFolderFailed, {native(m_root), windowsErrorText(::GetLastError())});
    const PSID user = userStore.get();
    QDir().mkpath(QFileInfo(m_root).path());
    // Another run that ends removes the root when it is empty: a root that goes between its making and the
    // folder's is made again.
    for (int attempt = 0;; ++attempt) {
        DWORD err = 0;
        if (!createPrivateFolder(m_root, user, err) && err != ERROR_ALREADY_EXISTS)
            throw Exception(Languages::Message::WorkFolderFailed, {native(m_root), windowsErrorText(err)});
        const DWORD attributes = ::GetFileAttributesW(wide(native(m_root)));
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            err = ::GetLastError();
            if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && attempt < 3)
                continue;
            throw Exception(Languages::Message::WorkFolderFailed, {native(m_root), windowsErrorText(err)});
        }
        // The root is this user's own folder and nobody else's: not a link or junction, not someone else's folder.
        // A folder of this user that others may enter is closed to them.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            throw Exception(Languages::Message::WorkFolderNotPrivate, {native(m_root)});
        if (!isPrivateFolder(m_root, user) && !(makePrivate(m_root, user) && isPrivateFolder(m_root, user)))
            throw Exception(Languages::Message::WorkFolderNotPrivate, {native(m_root)});

        removeLeftovers(m_root, user);

        // A name nobody can foresee, made exclusively: a folder planted under that name is never used.
        for (int tries = 0; tries < 100; ++tries) {
            static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
            QString suffix;
            for (int i = 0; i < 8; ++i)
                suffix += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
            const QString folder = QStringLiteral("%1/run-%2-%3").arg(m_root).arg(::GetCurrentProcessId()).arg(suffix);
            if (createPrivateFolder(folder, user, err)) {
                m_path = folder + QLatin1Char('/');
                return;
            }
            if (err != ERROR_ALREADY_EXISTS)
                break;
        }
        if ((err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) || attempt >= 3)
            throw Exception(Languages::Message::WorkFolderFailed, {native(m_root), windowsErrorText(err)});
    }
}

TWorkFolder::~TWorkFolder()
{
    removeFolder(m_path.chopped(1));
    // The root goes too when no other run uses it: nothing of the program stays behind.
    ::RemoveDirectoryW(wide(native(m_root)));
}

int TWorkFolder::RemoveLeftovers(const QString& root)
{
    if (root.isEmpty())
        return 0;
    const DWORD attributes = ::GetFileAttributesW(wide(native(root)));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    const std::unique_ptr<BYTE[]> user = currentUser();
    if (!user || !isPrivateFolder(root, user.get()))
        return 0;
    const int removed = removeLeftovers(root, user.get());
    // The root goes when nothing is left in it.
    ::RemoveDirectoryW(wide(native(root)));
    return removed;
}

bool TWorkFolder::Contains(const QString& root, const QString& file)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QString canonicalFile = QFileInfo(file).canonicalFilePath();
    if (canonicalFile.isEmpty())
        canonicalFile = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    // A work folder of a copy whose work root is elsewhere: "Ravelon Uploader/run-.../<file>".
    const QStringList parts = canonicalFile.split(QLatin1Char('/'));
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        if (parts[i].startsWith(QLatin1String("run-"), Qt::CaseInsensitive) &&
            parts[i - 1].compare(QLatin1String("Ravelon Uploader"), Qt::CaseInsensitive) == 0)
            return true;
    }
    // Windows compares file names without regard to case.
    return !canonicalRoot.isEmpty() && canonicalFile.startsWith(canonicalRoot + QLatin1Char('/'), Qt::CaseInsensitive);
}
