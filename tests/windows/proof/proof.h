#pragma once
// PASS/FAIL lines for the proof programs; the exit status is the number of failures.
#include <QString>
#include <cstdio>

inline int failures = 0;

inline void check(bool ok, const char* name, const QString& detail = {})
{
    if (!ok)
        ++failures;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::fflush(stdout);
}
