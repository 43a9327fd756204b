// The window side of a gallery run: the run talks to the user only through this.
#pragma once

#include <string>

class TRunHost {
public:
    virtual ~TRunHost() = default;
    virtual void ShowNotice(const std::string& text) = 0;
    virtual void ShowProgress(int max) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void HideProgress() = 0;
    // true means Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    virtual void OpenDocument(const std::string& fileName) = 0;
    // Called once per strip entry; a host may throw ERunStopped here to end the run.
    virtual void PumpMessages() = 0;
};
