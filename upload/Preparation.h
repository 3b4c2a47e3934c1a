#pragma once

#include "base/WorkFile.h"
#include "upload/UploadJob.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TCancelToken;
class TUploadView;
class TWorkFolder;

// The payloads of a prepared list, in list order: what a delivery sends. A plain value, so that every delivery
// can hold its own copy, on whichever thread it runs.
struct TPreparedList
{
    QStringList Payloads;            // the payload files
    QList<qint64> Sizes;             // their sizes in bytes
    QList<TFileIdentity> Identities; // the files made: a name that leads elsewhere later is not sent from
    QList<QByteArray> Digests;       // of their bytes, checked before the erase command

    int Count() const { return int(Payloads.size()); }
    qint64 TotalBytes() const;
};

// The list made ready for the line, before any device is touched: a private work folder, every listed file
// converted into it with the encoder (with "Even out the volume", every file measured first, each converted with
// its gain), then every payload prepared from the converted files, in list order. A
// file that cannot be converted, a disk that is full, a cancel: all end here, with nothing sent anywhere. The
// work folder and everything in it go when the preparation is destroyed.
class TPreparation
{
public:
    TPreparation(QStringList files, const TUploadSettings& settings, int language, TUploadView& view,
                 const TCancelToken& cancel);
    ~TPreparation();
    TPreparation(const TPreparation&) = delete;
    TPreparation& operator=(const TPreparation&) = delete;

    // Reports to the view as it goes: the list's progress (0 sent), the coding stage, each entry converted (the
    // encoder's animation), then the file check of each entry with its progress. Raises UploadSteps::TFailure,
    // UploadSteps::TCancelled or the file and folder errors (Exception).
    void Run();

    // What Run prepared (complete once Run has returned).
    const TPreparedList& List() const { return m_list; }

private:
    void checkList() const;
    // "Even out the volume": every file measured before any is converted, for the gain of each.
    void measureList();
    void convertEntry(int index, const QString& path);
    void prepareEntry(int index);

    QStringList m_files;
    QList<TFileIdentity> m_converted; // the WAV file made for each entry
    TUploadSettings m_settings;
    int m_language;
    TUploadView& m_view;
    const TCancelToken& m_cancel;
    std::unique_ptr<TWorkFolder> m_work;
    TPreparedList m_list;
    QList<double> m_gains;             // per entry, dB, when the volume is evened out
    QHash<int, QString> m_notMeasured; // entries that could not be measured: the encoder's last words, if any
};
