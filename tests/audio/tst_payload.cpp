// Payload preparation on real files: the bytes, the progress it reports, and what it does when a file
// cannot be opened, created, read or written.
#include "audio/Payload.h"
#include "base/Errors.h"
#include "base/Progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records what a preparation reported; a test can act on the files between chunks.
class TRecordingSink : public TProgressSink
{
public:
    // Each SetMax call appends here, so a preparation that reports its size once leaves exactly
    // one entry, and one that fails before measuring leaves none.
    QList<qint64> Maxima;
    QList<qint64> Positions;
    int Passes = 0;
    std::function<void()> BetweenChunks;

    void SetMax(qint64 max) override { Maxima << max; }
    // Positions count bytes of the WAV file read so far, header included, so the first entry is 44
    // bytes above the payload bytes it covers.
    void SetPosition(qint64 position) override { Positions << position; }
    void ProcessMessages() override
    {
        // The count is bumped before the hook runs, so inside BetweenChunks the value 1 means the
        // first chunk has just been reported.
        ++Passes;
        if (BetweenChunks)
            BetweenChunks();
    }
};

// The canonical header of an 8-bit mono 44100 Hz PCM WAVE file (its sizes do not matter here).
QByteArray header()
{
    // The hex spells 11 groups of 4 bytes, 44 bytes in all, which is the length expectedPayload
    // strips off.
    return QByteArray::fromHex("52494646"
                               "24000000"
                               "57415645"
                               "666d7420"
                               "10000000"
                               "01000100"
                               "44ac0000"
                               "44ac0000"
                               "01000800"
                               "64617461"
                               "00000000");
}

// Sample bytes in which zeros recur.
QByteArray samples(int count)
{
    QByteArray bytes(count, '\0');
    // Because 37 and 256 share no factor, the values cycle through all 256 bytes and 0 returns
    // only at multiples of 256; for 257 samples, bytes 0 and 256 are zero.
    for (int i = 0; i < count; ++i)
        bytes[i] = char((i * 37) % 256);
    return bytes;
}

// Models the payload independently of the code under test: everything after the 44-byte header,
// with each zero byte turned into 1; a file of 44 bytes or fewer gives an empty payload.
QByteArray expectedPayload(const QByteArray& wav)
{
    QByteArray payload = wav.size() > 44 ? wav.mid(44) : QByteArray();
    return payload.replace('\x00', '\x01');
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Succeeds only when the file opened and every byte was stored; Truncate drops anything a
    // previous row left at that path.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps a missing file from comparing equal to an expected empty payload, so the
    // empty-file rows prove the payload file was actually created.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TFileIdentity identityOf(const QString& path)
{
    // lstat describes a link itself rather than its target, so a planted link never reports the
    // identity of the file it points to; on failure a default identity comes back.
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

qsizetype openDescriptors()
{
    // Linux only: each open descriptor appears as an entry, so equal counts before and after a
    // call show the call closed whatever it opened, even on an error path.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

} // namespace

class TestPayload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void makesPayload_data();
    void makesPayload();
    void replacesAnOldPayload();
    void wavThatCannotBeOpened_data();
    void wavThatCannotBeOpened();
    void payloadThatCannotBeCreated_data();
    void payloadThatCannotBeCreated();
    void plantedNamesAreNeverFollowed_data();
    void plantedNamesAreNeverFollowed();
    void shortWriteLeavesNoPayload();
    void wavThatEndsEarlyLeavesNoPayload();

private:
    // Replaced in init before every test function and every data row; dropping the previous
    // QTemporaryDir removes its folder, so rows never see one another's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_wav;
    QString m_dat;
};

void TestPayload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_wav = m_dir->filePath("tmp_0.wav");
    m_dat = m_dir->filePath("tmp_0.dat");
}

void TestPayload::makesPayload_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<qint64>>("positions");

    // Even an empty file has its size reported once (Maxima holds 0), but with no chunks there are
    // no positions and no passes.
    QTest::newRow("empty file") << QByteArray() << QByteArray() << QList<qint64>{};
    QTest::newRow("shorter than a header (20 bytes)") << header().left(20) << QByteArray() << QList<qint64>{};
    QTest::newRow("header only (44 bytes)") << header() << QByteArray() << QList<qint64>{};
    QTest::newRow("samples 00 80 FF 00 01")
        << header() + QByteArray::fromHex("0080ff0001") << QByteArray::fromHex("0180ff0101") << QList<qint64>{49};
    const QByteArray oneChunk = header() + samples(256);
    // 44 header bytes plus 256 samples: one chunk reported at 300; one sample more spills into a
    // second chunk ending at 301.
    QTest::newRow("300 bytes: one chunk") << oneChunk << expectedPayload(oneChunk) << QList<qint64>{300};
    const QByteArray twoChunks = header() + samples(257);
    QTest::newRow("301 bytes: two chunks") << twoChunks << expectedPayload(twoChunks) << QList<qint64>{300, 301};

    QByteArray everyValue;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value)
            everyValue.append(char(value));
    }
    // 3 × 256 + 7 = 775 sample bytes, 819 with the header: three full chunks reported at 300, 556
    // and 812, then 7 bytes ending at 819.
    everyValue.append(QByteArray::fromHex("00010000fe00ff"));
    const QByteArray manyChunks = header() + everyValue;
    QTest::newRow("every byte value, four chunks")
        << manyChunks << expectedPayload(manyChunks) << QList<qint64>{300, 556, 812, 819};
}

void TestPayload::makesPayload()
{
    QFETCH(QByteArray, wav);
    QFETCH(QByteArray, payload);
    QFETCH(QList<qint64>, positions);
    QVERIFY(writeFile(m_wav, wav));

    TRecordingSink sink;
    const Payload::TPayloadFile made = Payload::MakePayload(m_wav, m_dat, &sink);

    QCOMPARE(readFile(m_dat), payload);
    QCOMPARE(made.Size, payload.size());
    QCOMPARE(made.Digest, Payload::Digest(payload));
    // Re-checked here so that no row, including the one built from every byte value, can slip a
    // zero byte into the payload.
    QVERIFY(!readFile(m_dat).contains('\x00'));
    QCOMPARE(sink.Maxima, QList<qint64>{wav.size()});
    QCOMPARE(sink.Positions, positions);
    // One ProcessMessages per reported position: the sink is given a pass after each chunk and at
    // no other time.
    QCOMPARE(sink.Passes, positions.size());
    // Preparation must only read the converted file, leaving its bytes unchanged.
    QCOMPARE(readFile(m_wav), wav);
}

void TestPayload::replacesAnOldPayload()
{
    const QByteArray wav = header() + samples(257);
    QVERIFY(writeFile(m_wav, wav));
    // The old 1000-byte payload is longer than the 257 bytes made, so a leftover tail would show
    // up if the file were overwritten without being truncated.
    QVERIFY(writeFile(m_dat, QByteArray(1000, 'Z')));
    TRecordingSink sink;
    Payload::MakePayload(m_wav, m_dat, &sink);
    QCOMPARE(readFile(m_dat), expectedPayload(wav));
}

void TestPayload::wavThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("wavName");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "tmp_0.wav"
                             << "No such file or directory";
    QTest::newRow("a folder in its place") << "folder.wav"
                                           << "Is a directory";
}

void TestPayload::wavThatCannotBeOpened()
{
    QFETCH(QString, wavName);
    QFETCH(QString, cause);
    // Made for every row, which works only because init gives each row a fresh folder; the
    // "missing" row names tmp_0.wav, which nothing creates.
    QVERIFY(QDir(m_dir->path()).mkdir("folder.wav"));
    const QString wav = m_dir->filePath(wavName);
    const qsizetype descriptors = openDescriptors();

    TRecordingSink sink;
    try {
        Payload::MakePayload(wav, m_dat, &sink);
        QFAIL("no error raised");
    } catch (const EFOpenError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot open file \"%1\". %2").arg(wav, cause));
    }
    // The failure comes before any payload exists and before the size is reported, and no
    // descriptor stays open.
    QVERIFY(!QFileInfo::exists(m_dat));
    QVERIFY(sink.Maxima.isEmpty());
    QCOMPARE(openDescriptors(), descriptors);
}

void TestPayload::payloadThatCannotBeCreated_data()
{
    QTest::addColumn<QString>("datName");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a folder in its place") << "tmp_0.dat"
                                           << "Is a directory";
    QTest::newRow("folder missing") << "missing/tmp_0.dat"
                                    << "No such file or directory";
    QTest::newRow("folder not writable") << "locked/tmp_0.dat"
                                         << "Permission denied";
}

void TestPayload::payloadThatCannotBeCreated()
{
    QFETCH(QString, datName);
    QFETCH(QString, cause);
    // The superuser can create files in a folder without write permission, so that row could not
    // fail there.
    if (cause == QLatin1String("Permission denied") && geteuid() == 0)
        QSKIP("access rights do not bind the superuser");
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir("tmp_0.dat"));
    QVERIFY(dir.mkdir("locked"));
    // Read and search for the owner only: the folder can be entered but nothing can be created
    // inside it.
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray wav = header() + samples(10);
    QVERIFY(writeFile(m_wav, wav));
    const QString dat = dir.filePath(datName);
    const qsizetype descriptors = openDescriptors();

    try {
        // A null sink is passed here and in the planted-name rows, so preparation must work
        // without progress reporting.
        Payload::MakePayload(m_wav, dat, nullptr);
        QFAIL("no error raised");
    } catch (const EFCreateError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot create file \"%1\". %2").arg(dat, cause));
    }
    QCOMPARE(readFile(m_wav), wav);
    QCOMPARE(openDescriptors(), descriptors);
}

// Whatever has a work file's name is never written through or waited on: a link, a named pipe or a device in
// the payload's place is replaced by the payload; one in the converted file's place is not read, nor is a file
// other than the one the conversion made.
void TestPayload::plantedNamesAreNeverFollowed_data()
{
    QTest::addColumn<QString>("where");   // "wav" or "dat"
    QTest::addColumn<QString>("planted"); // what stands there
    QTest::addColumn<QString>("refusal"); // the end of the message, or empty when the payload is made
    QTest::newRow("payload: a link to the user's file") << "dat"
                                                        << "link" << QString();
    QTest::newRow("payload: a link to /dev/full") << "dat"
                                                  << "full" << QString();
    QTest::newRow("payload: a named pipe") << "dat"
                                           << "fifo" << QString();
    QTest::newRow("converted file: a link") << "wav"
                                            << "link"
                                            << "it is a symbolic link, not a regular file";
    QTest::newRow("converted file: a named pipe") << "wav"
                                                  << "fifo"
                                                  << "it is a named pipe, not a regular file";
    QTest::newRow("converted file: another file") << "wav"
                                                  << "other"
                                                  << "another file has taken its place";
}

void TestPayload::plantedNamesAreNeverFollowed()
{
    QFETCH(QString, where);
    QFETCH(QString, planted);
    QFETCH(QString, refusal);
    const QByteArray wav = header() + samples(300);
    QVERIFY(writeFile(m_wav, wav));
    // Taken before anything is planted; MakePayload gets it as the identity the converted file
    // must still have.
    const TFileIdentity made = identityOf(m_wav);
    const QString precious = m_dir->filePath("precious.txt");
    QVERIFY(writeFile(precious, "keep me\n"));
    const QString name = where == "wav" ? m_wav : m_dat;
    if (where == "wav" && planted != "other")
        QVERIFY(QFile::rename(m_wav, m_dir->filePath("moved.wav")));
    if (planted == "link")
        QVERIFY(QFile::link(where == "wav" ? m_dir->filePath("moved.wav") : precious, name));
    else if (planted == "full")
        QVERIFY(QFile::link("/dev/full", name));
    else if (planted == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    else if (planted == "other") {
        // The file made stays (so that its number is not given to the new one), under another name.
        QVERIFY(QFile::rename(m_wav, m_dir->filePath("moved.wav")));
        // Same bytes under the same name but a new inode, so only the identity check can tell it
        // from the file made.
        QVERIFY(writeFile(m_wav, wav));
    }

    QString message;
    Payload::TPayloadFile result;
    try {
        result = Payload::MakePayload(m_wav, m_dat, nullptr, made);
    } catch (const Exception& e) {
        message = e.Message();
    }
    QCOMPARE(readFile(precious), QByteArray("keep me\n"));
    // A link to the device is removed and replaced; the device node itself must survive.
    QVERIFY(QFileInfo("/dev/full").exists());
    if (refusal.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QVERIFY(!QFileInfo(m_dat).isSymLink() && QFileInfo(m_dat).isFile());
        QCOMPARE(readFile(m_dat), expectedPayload(wav));
        QCOMPARE(result.Size, 300);
        // The identity reported is that of the regular file now at the payload's name, not of
        // whatever was planted there.
        QCOMPARE(result.Identity, identityOf(m_dat));
        QCOMPARE(result.Digest, Payload::Digest(expectedPayload(wav)));
    } else {
        QVERIFY2(message.startsWith("Cannot open file \"" + m_wav + "\"") && message.endsWith(refusal),
                 qPrintable(message));
        // A refused converted file leaves no payload behind, not even an empty one.
        QVERIFY(!QFileInfo::exists(m_dat));
    }
}

void TestPayload::shortWriteLeavesNoPayload()
{
    // A file size limit makes the system store only part of a write into a real file, as a full disk does.
    QVERIFY(writeFile(m_wav, header() + samples(1000)));
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
    // Going past the limit raises SIGXFSZ, which would otherwise end the test process; ignored,
    // the write instead comes back short or fails with "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = original;
    // The payload here is 1000 bytes, so it cannot fit under a 600-byte limit and the write runs
    // into it partway through.
    small.rlim_cur = 600;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        Payload::MakePayload(m_wav, m_dat, nullptr);
    } catch (const EFileError& e) {
        message = e.Message();
    }
    // Restored before any check so that a failing check cannot leave the process limited or
    // ignoring the signal.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.contains(m_dat) && message.contains("File too large"), qPrintable(message));
    QVERIFY(!QFileInfo::exists(m_dat));
}

void TestPayload::wavThatEndsEarlyLeavesNoPayload()
{
    QVERIFY(writeFile(m_wav, header() + samples(1000)));
    const qsizetype descriptors = openDescriptors();
    TRecordingSink sink;
    // The WAV file loses its end after the first chunk: the next read finds nothing before the size measured.
    sink.BetweenChunks = [&] {
        // Cutting the file to 200 bytes, below the 300 already read, leaves nothing for the next
        // read although 1044 bytes were measured.
        if (sink.Passes == 1)
            QFile::resize(m_wav, 200);
    };
    try {
        Payload::MakePayload(m_wav, m_dat, &sink);
        QFAIL("no error raised");
    } catch (const EFileError& e) {
        QVERIFY2(e.Message().contains(m_wav), qPrintable(e.Message()));
    }
    // Only the first chunk was reported; the failure comes on the second read, and the partly
    // written payload is removed.
    QCOMPARE(sink.Positions, QList<qint64>{300});
    QVERIFY(!QFileInfo::exists(m_dat));
    QCOMPARE(openDescriptors(), descriptors);
}

QTEST_APPLESS_MAIN(TestPayload)
#include "tst_payload.moc"
