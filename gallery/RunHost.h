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
    // Offered in every phase of a run, after each small piece of work: each batch of folder
    // entries listed or swept, each file checked, each page's size counted, each batch of
    // pages given its names, each style-sheet buffer, once within each page. A host handles
    // its events when enough time has passed since it last did, so a call must be cheap when
    // it does nothing. A host may throw ERunStopped here to end the run.
    virtual void PumpMessages() = 0;
};
