// The progress line is redrawn at most ten times a second: a terminal over ssh is slower than
// a page, and a line per page would cost the run more than the page.
#include "windows/TerminalRunHost.h"

#include "gallery/base/Errors.h"
#include "windows/StopSignals.h"

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds RedrawEvery(100);

} // namespace

TerminalRunHost::TerminalRunHost(bool copies, const Answers& answers, std::FILE* err)
    : copies_(copies), answers_(answers), err_(err), terminal_(::isatty(::fileno(err)) == 1) {}

void TerminalRunHost::ShowNotice(const std::string& text) {
    notices_.push_back(text);
}

void TerminalRunHost::ShowProgress(int max, int copies) {
    if (answers_.dryRun)
        throw ChecksPassed();
    started_ = true;
    progressShown_ = true;
    max_ = max;
    copySteps_ = copies;
    StopSignals::SetRunning(true);
}

void TerminalRunHost::SetProgress(int position) {
    if (!terminal_)
        return;
    // With copies the bar counts them first, then the pages.
    const int pictures = max_ - copySteps_;
    const bool copying = position < copySteps_;
    // The first line of the pages is shown at once, however soon after the last copy's.
    const auto now = std::chrono::steady_clock::now();
    if (lineShown_ && copying == copyingShown_ && now - shown_ < RedrawEvery)
        return;
    shown_ = now;
    copyingShown_ = copying;
    if (copying)
        ShowLine("уменьшенные копии: " + std::to_string(position) + " из " +
                 std::to_string(copySteps_));
    else
        ShowLine("страницы: " + std::to_string(position - copySteps_) + " из " +
                 std::to_string(pictures));
}

void TerminalRunHost::HideProgress() {
    progressShown_ = false;
    StopSignals::SetRunning(false);
    ClearLine();
}

bool TerminalRunHost::AskYesNo(const std::string& text, const std::string& caption, TYesDoes yes) {
    (void)caption;
    // The only question whose "Да" publishes is whether to publish the coordinates: before
    // the progress shows, or, with copies, for the photos that got none.
    if (yes == TYesDoes::Irreversible) {
        if (answers_.keepLocation)
            return true;
        stoppedForCoordinates_ = true;
        locationQuestion_ = text;
        return false;
    }
    finished_ = true;
    // The question's own line is left out: the command line has answered it.
    std::string line;
    const auto take = [this](std::string& line) {
        if (!line.empty() && line.back() != '?')
            remarks_.push_back(line);
        line.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r')
            take(line);
        else
            line += c;
    }
    take(line);
    return answers_.open;
}

void TerminalRunHost::OpenDocument(const std::string& fileName) {
    pageToOpen_ = fileName;
}

void TerminalRunHost::PumpMessages() {
    if (StopSignals::Received() != 0)
        throw ERunStopped();
}

void TerminalRunHost::ShowLine(const std::string& line) {
    std::fprintf(err_, "\r\033[K%s", line.c_str());
    std::fflush(err_);
    lineShown_ = true;
}

void TerminalRunHost::ClearLine() {
    if (!lineShown_)
        return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    lineShown_ = false;
}
