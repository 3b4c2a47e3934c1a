// ExecAndWait under wine: arguments reach the program exactly, whatever they hold; ffmpeg.exe converts files with
// awkward names; a cancel ends the program and what it started; a missing program, an exit status and a crash are
// told apart.
//   exec-proof <argv-report.exe> <ffmpeg.exe> <a WAV file> <scratch folder>
#include "audio/F_Execute.h"
#include "audio/WinCommandLine.h"
#include "base/Cancel.h"
#include "proof.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

namespace {

// Splits argv-report's standard error into lines, skips the closing "end N" line and empty lines,
// and decodes each remaining hex line as one argument's UTF-8.
QStringList reported(const TExecResult& r)
{
    QStringList args;
    for (const QByteArray& line : r.ErrorOutput.split('\n')) {
        if (line.startsWith("end ") || line.isEmpty())
            continue;
        args << QString::fromUtf8(QByteArray::fromHex(line));
    }
    return args;
}

// Processes whose program file is named so.
int running(const QString& exeName)
{
    // Counts matches in a snapshot of all processes, comparing szExeFile without case, since
    // Windows file names ignore case.
    int count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (QString::fromWCharArray(entry.szExeFile).compare(exeName, Qt::CaseInsensitive) == 0)
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // The program name plus four arguments are needed; exit status 2 marks wrong usage.
    if (a.size() < 5) {
        std::printf("usage: exec-proof argv-report.exe ffmpeg.exe input.wav scratch\n");
        return 2;
    }
    const QString reporter = a[1], ffmpeg = a[2], wav = a[3];
    const QDir scratch(a[4]);

    // 1. Arguments, one by one, exactly.
    const QStringList nasty = {QStringLiteral("plain"),
                               QStringLiteral("with space"),
                               QString(),
                               QStringLiteral("\"quoted\""),
                               QStringLiteral("in\"side"),
                               QStringLiteral("back\\slash"),
                               QStringLiteral("trailing\\"),
                               QStringLiteral("trailing two\\\\"),
                               QStringLiteral("C:\\dir with space\\"),
                               QStringLiteral("quote after backslashes\\\\\"x"),
                               QStringLiteral("%PATH%"),
                               QStringLiteral("^&|<>()"),
                               QStringLiteral("a & echo injected"),
                               QStringLiteral("it's"),
                               QStringLiteral("tab\there"),
                               QStringLiteral("ékezetes ő ű ✓"),
                               QStringLiteral("\\\\server\\share\\file.wav"),
                               QStringLiteral("-i"),
                               QStringLiteral("%SRC%\" \"%DST%")};
    // Each argument runs alone, so a failure names it; the detail shows what went in, what came
    // back and the form QuoteArgument gives it.
    for (const QString& arg : nasty) {
        const TExecResult r = ExecAndWait(nullptr, reporter, {arg});
        const QStringList got = reported(r);
        check(r.Succeeded() && got == QStringList{arg}, "one argument arrives whole",
              QStringLiteral("[%1] -> [%2] via %3")
                  .arg(arg, got.join(QStringLiteral("] [")))
                  .arg(WinCommandLine::QuoteArgument(arg)));
    }
    {
        // All of them in one command line shows that the quoting of one argument never spills into
        // its neighbour, as a trailing backslash next to the separating space could.
        const TExecResult r = ExecAndWait(nullptr, reporter, nasty);
        check(r.Succeeded() && reported(r) == nasty, "all of them in one line, in order");
    }

    // 2. The encoder with awkward file names, input and output.
    const QStringList names = {QStringLiteral("with space.wav"), QStringLiteral("100% & more ^ (x).wav"),
                               QStringLiteral("it's ékezetes ő.wav"), QStringLiteral("semi;colon,comma=.wav")};
    for (const QString& name : names) {
        const QString in = scratch.filePath(QStringLiteral("in ") + name);
        const QString out = scratch.filePath(QStringLiteral("out ") + name);
        // Old files are removed first so that an earlier output cannot pass the header check
        // below.
        QFile::remove(in);
        QFile::remove(out);
        QFile::copy(wav, in);
        // Asks for 8-bit unsigned PCM at 44100 Hz, mono, overwriting with -y; paths go in native
        // form because a Windows program receives them.
        const TExecResult r = ExecAndWait(
            nullptr, ffmpeg,
            {QStringLiteral("-i"), QDir::toNativeSeparators(in), QStringLiteral("-y"), QStringLiteral("-acodec"),
             QStringLiteral("pcm_u8"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-ac"),
             QStringLiteral("1"), QStringLiteral("-sample_fmt"), QStringLiteral("u8"), QDir::toNativeSeparators(out)});
        QFile result(out);
        QByteArray header;
        if (result.open(QIODevice::ReadOnly))
            header = result.read(44);
        // Reads the 44-byte WAV header: byte 22 is the channel count, byte 34 the bits per sample,
        // bytes 24 to 26 the little-endian sample rate; 44100 is 0x00AC44, so the bytes 0x44,
        // 0xAC, 0x00 give 0x44 | 0xAC << 8 = 44100.
        const bool wave = header.size() == 44 && header.startsWith("RIFF") && header.mid(8, 4) == "WAVE" &&
                          quint8(header[22]) == 1 && quint8(header[34]) == 8 &&
                          (quint8(header[24]) | quint8(header[25]) << 8 | quint8(header[26]) << 16) == 44100;
        check(r.Succeeded() && wave, "ffmpeg.exe converts a file whose name is awkward",
              name + QStringLiteral(": ") + r.Error.In(1) + QStringLiteral(" ") + r.LastErrorLine());
    }

    // 3. A cancel ends the program and the program it started.
    {
        TCancelToken cancel;
        // The job would otherwise last 60 s (argv-report and its --sleep copy each wait 60000 ms),
        // so ending within 10 s shows the cancel ended it.
        QTimer::singleShot(1500, &cancel, [&] { cancel.Request(); });
        QElapsedTimer clock;
        clock.start();
        const TExecResult r =
            ExecAndWait(nullptr, reporter, {QStringLiteral("--child"), QStringLiteral("60000")}, &cancel);
        const qint64 took = clock.elapsed();
        check(r.Cancelled && r.Started && took < 10000, "a cancel ends the wait", QStringLiteral("%1 ms").arg(took));
        // Gives the system half a second to clear ended processes before counting, so neither the
        // parent nor its child may still be listed.
        Sleep(500);
        check(running(QStringLiteral("argv-report.exe")) == 0, "nothing of the job is left running",
              QString::number(running(QStringLiteral("argv-report.exe"))));
    }
    {
        TCancelToken cancel;
        // Requested before the call, so the program must not start at all.
        cancel.Request();
        const TExecResult r = ExecAndWait(nullptr, reporter, {QStringLiteral("x")}, &cancel);
        check(r.Cancelled && !r.Started, "a cancel before the start starts nothing");
    }

    // 4. How it ended.
    {
        // Neither a missing file nor a folder may start, and each must still come back with an
        // error text.
        const TExecResult r = ExecAndWait(nullptr, scratch.filePath(QStringLiteral("no such program.exe")), {});
        check(!r.Started && !r.Error.IsEmpty(), "a missing program does not start", r.Error.In(1));
        const TExecResult folder = ExecAndWait(nullptr, scratch.path(), {});
        check(!folder.Started && !folder.Error.IsEmpty(), "a folder does not start", folder.Error.In(1));
        // With --exit 3, argv-report returns 3: it started, yet Succeeded must be false, so
        // success depends on the exit status.
        const TExecResult exit3 = ExecAndWait(nullptr, reporter, {QStringLiteral("--exit"), QStringLiteral("3")});
        check(exit3.Started && exit3.ExitCode == 3 && !exit3.Succeeded(), "an exit status comes back",
              exit3.Error.In(1));
        // With --crash, argv-report writes through a null pointer; the result must say Crashed
        // rather than show only an odd exit status.
        const TExecResult crash = ExecAndWait(nullptr, reporter, {QStringLiteral("--crash")});
        check(crash.Started && crash.Crashed, "a crash is told as a crash", crash.Error.In(1));
    }
    std::printf("%d failed\n", failures);
    return failures;
}
