// What every platform's ExecAndWait shares: how the end of a program's error output is read.
#include "audio/F_Execute.h"

#include "base/SystemPath.h"

QString TExecResult::LastErrorLine() const
{
    // ffmpeg ends progress lines with a carriage return, so both end a line here.
    qsizetype end = ErrorOutput.size();
    while (end > 0) {
        qsizetype start = end - 1;
        while (start >= 0 && ErrorOutput[start] != '\n' && ErrorOutput[start] != '\r')
            --start;
        const QByteArray line = ErrorOutput.mid(start + 1, end - start - 1).trimmed();
        // The program's words keep the bytes of a file name it quotes, UTF-8 or not.
        if (!line.isEmpty())
            return SystemPath::FromBytes(line);
        end = start;
    }
    return {};
}
