#pragma once

#include "upload/UploadView.h"

// What the command line's views have in common: no buttons to enable, no port to show, no animation, nobody to
// ask (a run on the command line never asks, and No is the safe answer) and no final box. Each view overrides what
// it shows.
class TQuietView : public TUploadView
{
public:
    void ListButtonsEnabled(bool) override {}
    void PortChanged(TComPort*) override {}
    void ComPortRxChar(TComPort*, int) override {}
    void ClearRxFlag() override {}
    void StageChanged(Languages::Stage, const QString&) override {}
    void StatusCleared() override {}
    void CurrentEntry(int) override {}
    void FileProgress(int, int) override {}
    void SetStepMaximum(qint64) override {}
    void SetStepPosition(qint64) override {}
    void AdvanceStepProgress() override {}
    void EncoderRunning(bool) override {}
    void PercentChanged(const QString&) override {}
    bool Ask(const TText&) override { return false; }
    void Confirm(const QString&) override {}
};
