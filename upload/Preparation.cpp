#include "upload/Preparation.h"

#include "audio/Conversion.h"
#include "audio/Loudness.h"
#include "audio/Payload.h"
#include "base/Cancel.h"
#include "base/Errors.h"
#include "base/Progress.h"
#include "upload/UploadSteps.h"
#include "upload/UploadView.h"
#include "upload/WorkFolder.h"

using namespace UploadSteps;

namespace {

// Payload preparation's progress, shown as the step's progress; a cancel ends it between two chunks.
class TPreparationProgress : public TProgressSink
{
public:
    TPreparationProgress(TUploadView& view, const TCancelToken& cancel) : m_view(view), m_cancel(cancel) {}
    void SetMax(qint64 max) override { m_view.SetStepMaximum(max); }
    void SetPosition(qint64 position) override { m_view.SetStepPosition(position); }
    void ProcessMessages() override
    {
        UploadSteps::ProcessMessages();
        CheckCancel(m_cancel);
    }

private:
    TUploadView& m_view;
    const TCancelToken& m_cancel;
};

} // namespace

qint64 TPreparedList::TotalBytes() const
{
    qint64 total = 0;
    for (const qint64 size : Sizes)
        total += size;
    return total;
}

TPreparation::TPreparation(QStringList files, const TUploadSettings& settings, int language, TUploadView& view,
                           const TCancelToken& cancel)
    : m_files(std::move(files)), m_settings(settings), m_language(language), m_view(view), m_cancel(cancel)
{
    if (m_settings.WorkRoot.isEmpty())
        m_settings.WorkRoot = TWorkFolder::DefaultRoot();
}

// The converted and payload files go with the work folder.
TPreparation::~TPreparation() = default;

void TPreparation::Run()
{
    m_work = std::make_unique<TWorkFolder>(m_settings.WorkRoot);
    checkList();

    const int count = int(m_files.size());
    m_view.FileProgress(count, 0);

    ShowStage(m_view, m_language, Languages::Stage::Coding);
    if (m_settings.EvenVolume)
        measureList();
    for (int i = 0; i < count; ++i) {
        m_view.PercentChanged(QString());
        m_view.CurrentEntry(i);
        convertEntry(i, m_files.at(i));
    }

    // Every payload is made before a device is touched: a file that cannot be read or a disk that is full is
    // found while the device still keeps what it had.
    for (int i = 0; i < count; ++i)
        prepareEntry(i);
}

void TPreparation::checkList() const
{
    // A file of a work folder (this program's or another copy's) is not the user's sound.
    for (const QString& file : m_files) {
        if (TWorkFolder::Contains(m_settings.WorkRoot, file))
            throw Exception(Languages::Message::ListedWorkFile, {file});
    }
}

void TPreparation::measureList()
{
    const Loudness::TMeasurement measured = Loudness::Measure(Conversion::EncoderPath(m_settings.AppDir), m_files,
                                                              &m_cancel, [this](int first, int, bool running) {
                                                                  if (running) {
                                                                      ProcessMessages();
                                                                      m_view.CurrentEntry(first);
                                                                      m_view.SetStepMaximum(100);
                                                                      m_view.SetStepPosition(0);
                                                                      ProcessMessages();
                                                                  }
                                                                  m_view.EncoderRunning(running);
                                                                  if (!running) {
                                                                      m_view.SetStepPosition(100);
                                                                      ProcessMessages();
                                                                  }
                                                              });
    CheckCancel(m_cancel);
    m_gains = Loudness::Gains(measured.Levels);
    for (qsizetype i = 0; i < measured.Levels.size(); ++i) {
        if (!measured.Levels.at(i))
            m_notMeasured.insert(int(i), measured.Said.at(i));
    }
}

void TPreparation::convertEntry(int index, const QString& path)
{
    ProcessMessages();
    m_view.SetStepMaximum(100);
    m_view.SetStepPosition(0);
    ProcessMessages();
    CheckCancel(m_cancel);
    m_view.EncoderRunning(true);
    // Off, the encoder's arguments are what they always were.
    const QString filters = m_settings.EvenVolume ? Loudness::FilterChain(m_gains.value(index)) : QString();
    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(m_settings.AppDir), path,
                                 Conversion::TempWavPath(m_work->Path(), index), &m_cancel, filters);
    m_view.EncoderRunning(false);
    m_view.SetStepPosition(100);
    ProcessMessages();
    CheckCancel(m_cancel);
    if (!result.Ok && result.WorkFault) {
        // The work folder's disk, not the media file: the message says what to do about the disk.
        TText message = result.Error;
        throw TFailure{message.Then(TText::Of(Languages::Message::NothingSent))};
    }
    if (!result.Ok)
        throw TFailure{TText::Of(Languages::Message::ConversionFailed, {result.Error})};
    // A file that converts but could not be measured would go to the device without its volume evened out.
    if (m_notMeasured.contains(index)) {
        const QString said = m_notMeasured.value(index);
        throw TFailure{TText::Of(Languages::Message::ConversionFailed,
                                 {TText::Of(said.isEmpty() ? Languages::Message::LoudnessNotMeasured
                                                           : Languages::Message::LoudnessNotMeasuredSaying,
                                            QStringList{path, said})})};
    }
    m_converted << result.Output;
}

void TPreparation::prepareEntry(int index)
{
    ProcessMessages();
    m_view.SetStepPosition(0);
    ProcessMessages();
    ShowStage(m_view, m_language, Languages::Stage::FileCheck);
    TPreparationProgress progress(m_view, m_cancel);
    const QString dat = Conversion::TempDatPath(m_work->Path(), index);
    const Payload::TPayloadFile made =
        Payload::MakePayload(Conversion::TempWavPath(m_work->Path(), index), dat, &progress, m_converted.value(index));
    m_list.Payloads << dat;
    m_list.Sizes << made.Size;
    m_list.Identities << made.Identity;
    m_list.Digests << made.Digest;
    ProcessMessages();
    CheckCancel(m_cancel);
}
