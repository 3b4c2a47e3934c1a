#include "upload/UploadRun.h"

#include "base/Languages.h"
#include "upload/Delivery.h"
#include "upload/Preparation.h"
#include "upload/UploadView.h"

#include <QElapsedTimer>

TUploadRun::TUploadRun(const TUploadJob& job, const TUploadSettings& settings, TUploadView& view)
    : m_emptyList(job.Files.isEmpty()), m_view(view),
      m_preparation(std::make_unique<TPreparation>(job.Files, settings, job.Language, view, m_cancel)),
      m_delivery(std::make_unique<TDelivery>(job.Port, settings, job.Language, view, m_cancel))
{}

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

TUploadOutcome TUploadRun::Run()
{
    // An empty list only erases the device: asked first.
    if (m_emptyList && !m_view.Ask(TText::Of(Languages::Message::EmptyListQuestion))) {
        TUploadOutcome outcome;
        outcome.Result = TUploadOutcome::Declined;
        return outcome;
    }
    m_view.ListButtonsEnabled(false);
    m_view.PercentChanged(QString());
    // The port is opened first, so that a port that cannot be used is reported before any file is converted.
    const TUploadOutcome outcome = m_delivery->Run([this]() -> const TPreparedList& {
        m_preparation->Run();
        return m_preparation->List();
    });
    m_view.EncoderRunning(false);
    // The converted and payload files go with the work folder.
    m_preparation.reset();
    m_view.ListButtonsEnabled(true);
    return outcome;
}
