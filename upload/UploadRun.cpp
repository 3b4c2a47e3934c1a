#include "upload/UploadRun.h"

#include "base/Languages.h"
#include "upload/Delivery.h"
#include "upload/Preparation.h"
#include "upload/UploadSteps.h"
#include "upload/UploadView.h"
#include "upload/WorkFolder.h"

#include <QElapsedTimer>

TUploadRun::TUploadRun(TUploadJob job, TUploadSettings settings, TUploadView& view)
    : m_job(std::move(job)), m_view(view)
{
    if (settings.WorkRoot.isEmpty())
        settings.WorkRoot = TWorkFolder::DefaultRoot();
    m_preparation = std::make_unique<TPreparation>(m_job.Files, settings, m_job.Language, m_view, m_cancel);
    m_delivery = std::make_unique<TDelivery>(m_job.Port, settings, m_job.Language, m_view, m_cancel);
}

TUploadRun::~TUploadRun() = default;

void TUploadRun::Cancel()
{
    m_cancel.Request();
}

void TUploadRun::OfferCancel()
{
    QElapsedTimer asked;
    asked.start();
    const bool yes = m_view.Ask(TText::Of(Languages::Message::CancelQuestion));
    m_delivery->NoteQuestionTime(asked.elapsed());
    if (yes)
        Cancel();
}

TComPort* TUploadRun::Port() const
{
    return m_delivery->Port();
}

bool TUploadRun::RxFlag() const
{
    return m_delivery->RxFlag();
}

TUploadOutcome TUploadRun::Run()
{
    // An empty list only erases the device: asked first.
    if (m_job.Files.isEmpty() && !m_view.Ask(TText::Of(Languages::Message::EmptyListQuestion))) {
        TUploadOutcome outcome;
        outcome.Result = TUploadOutcome::Declined;
        return outcome;
    }
    TUploadOutcome outcome =
        UploadSteps::Outcome([this] { body(); }, m_cancel, [this] { return m_delivery->Erased(); });
    m_delivery->Conclude(outcome);
    if (outcome.Result != TUploadOutcome::Succeeded)
        m_view.StatusCleared();
    cleanUp();
    return outcome;
}

void TUploadRun::body()
{
    m_view.ListButtonsEnabled(false);
    m_view.PercentChanged(QString());

    // The port is opened first: a port that cannot be used is reported before any file is converted.
    m_delivery->Open();
    m_preparation->Run();
    m_delivery->Deliver(m_preparation->List());
}

void TUploadRun::cleanUp()
{
    m_view.EncoderRunning(false);
    // The converted and payload files go with the work folder.
    m_preparation.reset();
    m_delivery->Close();
    m_view.ListButtonsEnabled(true);
}
