#pragma once

#include "base/Languages.h"
#include "base/Text.h"

#include <functional>

class TCancelToken;
class TUploadView;
struct TUploadOutcome;

// What the pieces of an upload (the preparation of the list, a delivery to one device, the run that Start makes of
// them) share: how a step ends early, and how the end of the steps becomes the outcome the user is told.
namespace UploadSteps {

// Thrown inside the steps when the user cancelled.
struct TCancelled
{};

// Thrown inside the steps with a message for the user.
struct TFailure
{
    TText Message;
};

// Lets the thread that runs the steps handle its pending events.
void ProcessMessages();
// Throws TCancelled once the user has cancelled.
void CheckCancel(const TCancelToken& cancel);
// Tells the view the stage the steps have reached, with its text in the language.
void ShowStage(TUploadView& view, int language, Languages::Stage stage);

// Runs the steps and says how they ended: Succeeded; Cancelled for a cancel (and for a port or file error once the
// user had cancelled: the write failed because of the cancel); Failed with the message for the user, which for a
// port or file error tells whether the device still has what it had (erased() is asked once the steps have
// ended). Failures that are not the program's own (running out of memory) pass.
TUploadOutcome Outcome(const std::function<void()>& steps, const TCancelToken& cancel,
                       const std::function<bool()>& erased);

} // namespace UploadSteps
