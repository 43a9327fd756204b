// The window side of a gallery run: the run talks to the user only through this.
#pragma once

#include <string>

// What answering "Да" to a question does: Harmless opens or shows something, and Enter may
// answer "Да"; Irreversible publishes or deletes something, so Enter answers "Нет" and the
// question carries a warning.
enum class TYesDoes { Harmless, Irreversible };

// What a run shows the user and asks.
class TRunWindows {
public:
    virtual ~TRunWindows() = default;
    virtual void ShowNotice(const std::string& text) = 0;
    // The bar runs from 0 to max; its first copies steps count the web copies, the rest the pages.
    virtual void ShowProgress(int max, int copies) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void HideProgress() = 0;
    // true means Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption, TYesDoes yes) = 0;
    virtual void OpenDocument(const std::string& fileName) = 0;
};

// The windows, and a pump the run offers them.
class TRunHost : public TRunWindows {
public:
    // Offered in every phase of a run, after each small piece of work: each batch of folder
    // entries listed or swept, each file checked, each page's size counted, every few dozen
    // pages while finished pages take their names, each style-sheet buffer, once within each
    // page. A host may throw ERunStopped here to end the run; a call must be cheap when it does
    // nothing. The window runs a gallery on a thread of its own and only looks here whether the
    // user asked to stop; a host on the window thread would handle its events here.
    virtual void PumpMessages() = 0;
};
