// A run's window side that does nothing, so a benchmark measures the engine alone.
#pragma once

#include "gallery/base/RunHost.h"

class IdleHost : public TRunHost {
public:
    void ShowNotice(const std::string&) override {}
    void ShowProgress(int, int) override {}
    void SetProgress(int) override {}
    void HideProgress() override {}
    bool AskYesNo(const std::string&, const std::string&, TYesDoes) override { return false; }
    void OpenDocument(const std::string&) override {}
    void PumpMessages() override {}
};
