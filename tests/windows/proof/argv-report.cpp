// Reports its arguments as Windows splits its command line (CommandLineToArgvW, as ffmpeg does), one per line on
// standard error, each in hexadecimal UTF-8. Or, on request: --sleep MS waits; --child MS starts a copy of itself
// that waits MS, then waits as long itself; --exit N ends with status N; --crash crashes.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc >= 3 && std::wstring(argv[1]) == L"--sleep") {
        Sleep(DWORD(_wtoi(argv[2])));
        return 0;
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"--child") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" --sleep " + argv[2];
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return 3;
        std::fprintf(stderr, "child %lu\n", process.dwProcessId);
        std::fflush(stderr);
        Sleep(DWORD(_wtoi(argv[2])));
        return 0;
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"--exit")
        return _wtoi(argv[2]);
    if (argc >= 2 && std::wstring(argv[1]) == L"--crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        char utf8[4096];
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, nullptr, nullptr);
        for (int k = 0; k + 1 < n; ++k)
            std::fprintf(stderr, "%02x", static_cast<unsigned char>(utf8[k]));
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "end %d\n", argc - 1);
    return 0;
}
