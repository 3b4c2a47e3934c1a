#pragma once

#include "base/Cancel.h"
#include "upload/UploadJob.h"

#include <memory>

class TDelivery;
class TPreparation;
class TUploadView;

// One press of Start: opens the port, prepares the list (every file converted and every payload made in a private
// work folder), then delivers it to the device on the port: confirms that the Tonalix answers, has it erase its
// memory, sends each payload behind its data command, ends with the final zero byte and the confirmation.
// Everything that can fail before the erase command is done before it. A failure or a cancel at any point cleans
// up (encoder ended, work folder removed, port closed and released, list buttons enabled) and is returned as the
// outcome; nothing is erased when the fault is found before the erase command.
//
// The run owns its port (through its delivery) and its cancel token. It reports to the view, which must outlive
// it; the run itself lives for one call of Run and is not destroyed while Run is on the stack (the events that Run
// processes cannot reach its owner's frame).
class TUploadRun
{
public:
    TUploadRun(const TUploadJob& job, const TUploadSettings& settings, TUploadView& view);
    ~TUploadRun();
    TUploadRun(const TUploadRun&) = delete;
    TUploadRun& operator=(const TUploadRun&) = delete;

    TUploadOutcome Run();

    // Ends the run at its next safe point; a wait (the encoder, a blocked write, the erase answer) ends at once.
    void Cancel();
    // Asks the view whether to cancel, and cancels on Yes. The time the question is open does not count against
    // the erase answer's limit.
    void OfferCancel();

private:
    bool m_emptyList; // Start with nothing listed: the device is only erased, once the user has agreed
    TUploadView& m_view;
    TCancelToken m_cancel;
    std::unique_ptr<TPreparation> m_preparation;
    std::unique_ptr<TDelivery> m_delivery;
};
