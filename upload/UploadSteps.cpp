#include "upload/UploadSteps.h"

#include "base/Cancel.h"
#include "base/Errors.h"
#include "upload/UploadJob.h"
#include "upload/UploadView.h"

#include <QCoreApplication>

namespace UploadSteps {

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CheckCancel(const TCancelToken& cancel)
{
    if (cancel.Requested())
        throw TCancelled{};
}

void ShowStage(TUploadView& view, int language, Languages::Stage stage)
{
    view.StageChanged(stage, Languages::StageText(language, stage));
}

TUploadOutcome Outcome(const std::function<void()>& steps, const TCancelToken& cancel,
                       const std::function<bool()>& erased)
{
    TUploadOutcome outcome;
    const auto cancelledText = [&] {
        return TText::Of(erased() ? Languages::Message::CancelledAfterErase : Languages::Message::CancelledBeforeErase);
    };
    try {
        steps();
        outcome.Result = TUploadOutcome::Succeeded;
    } catch (const TCancelled&) {
        outcome.Result = TUploadOutcome::Cancelled;
        outcome.Message = cancelledText();
    } catch (const TFailure& failure) {
        outcome.Message = failure.Message;
    } catch (const Exception& error) {
        // A port or file error: its own message, and whether the device still has what it had. A write that
        // failed because the user cancelled it is a cancel, not a fault.
        if (cancel.Requested()) {
            outcome.Result = TUploadOutcome::Cancelled;
            outcome.Message = cancelledText();
        } else {
            outcome.Message = error.Text();
            outcome.Message.Then(
                TText::Of(erased() ? Languages::Message::AlreadyErased : Languages::Message::NothingSent));
        }
    }
    return outcome;
}

} // namespace UploadSteps
