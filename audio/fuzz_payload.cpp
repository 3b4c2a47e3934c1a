// libFuzzer target: the payload transformation leaves no zero byte and changes nothing but zero bytes; and the
// whole preparation, from a WAV file of any content to its payload file, gives exactly the bytes after the header,
// zero bytes made 01, with the progress running forward to the file's size.
#include "audio/Payload.h"
#include "base/Progress.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

class TCheckedProgress : public TProgressSink
{
public:
    void SetMax(qint64 max) override { Max = max; }
    void SetPosition(qint64 position) override
    {
        if (position <= Position || position > Max)
            std::abort();
        Position = position;
    }
    void ProcessMessages() override {}
    qint64 Max = -1;
    qint64 Position = 0;
};

// A folder of its own for the two files of one input, in memory where the system offers it; removed with them.
class TWorkFolder
{
public:
    TWorkFolder()
    {
        m_path = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz_payload.XXXXXX");
        if (!mkdtemp(m_path.data()))
            std::abort();
    }
    ~TWorkFolder()
    {
        ::unlink(File("tmp_0.wav").c_str());
        ::unlink(File("tmp_0.dat").c_str());
        ::rmdir(m_path.c_str());
    }
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != ssize_t(size)) || ::close(fd) != 0)
        std::abort();
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    uint8_t buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(fd);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    Payload::ReplaceZeros(bytes.data(), qint64(bytes.size()));
    for (size_t i = 0; i < size; ++i) {
        const auto out = static_cast<unsigned char>(bytes[i]);
        if (out == 0x00)
            std::abort();
        if (data[i] != 0x00 && out != data[i])
            std::abort();
        if (data[i] == 0x00 && out != 0x01)
            std::abort();
    }

    const TWorkFolder folder;
    const std::string wav = folder.File("tmp_0.wav");
    const std::string dat = folder.File("tmp_0.dat");
    writeFile(wav, data, size);
    TCheckedProgress progress;
    Payload::MakePayload(QString::fromStdString(wav), QString::fromStdString(dat), &progress);
    if (progress.Max != qint64(size) || (size > 44 && progress.Position != qint64(size)))
        std::abort();
    const std::vector<uint8_t> payload = readFile(dat);
    const size_t expected = size > 44 ? size - 44 : 0;
    if (payload.size() != expected)
        std::abort();
    for (size_t k = 0; k < expected; ++k) {
        if (payload[k] != (data[44 + k] == 0x00 ? 0x01 : data[44 + k]))
            std::abort();
    }
    return 0;
}
