// The progress line is redrawn at most ten times a second: a terminal over ssh is slower than
// a page, and a line per page would cost the run more than the page.
#include "windows/TerminalRunHost.h"

#include "gallery/Errors.h"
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

void TerminalRunHost::ShowProgress(int max) {
    if (answers_.dryRun)
        throw ChecksPassed();
    started_ = true;
    progressShown_ = true;
    max_ = max;
    StopSignals::SetRunning(true);
}

void TerminalRunHost::SetProgress(int position) {
    if (!terminal_)
        return;
    // With copies the bar counts them first, then the pages: the first half are copies.
    const int pictures = copies_ ? max_ / 2 : max_;
    const bool copying = copies_ && position < pictures;
    // The first line of the pages is shown at once, however soon after the last copy's.
    const auto now = std::chrono::steady_clock::now();
    if (lineShown_ && copying == copyingShown_ && now - shown_ < RedrawEvery)
        return;
    shown_ = now;
    copyingShown_ = copying;
    if (copying)
        ShowLine("уменьшенные копии: " + std::to_string(position) + " из " +
                 std::to_string(pictures));
    else
        ShowLine("страницы: " + std::to_string(position - (copies_ ? pictures : 0)) + " из " +
                 std::to_string(pictures));
}

void TerminalRunHost::HideProgress() {
    progressShown_ = false;
    StopSignals::SetRunning(false);
    ClearLine();
}

bool TerminalRunHost::AskYesNo(const std::string& text, const std::string& caption) {
    (void)caption;
    // Before the progress shows, and while it shows, the only question is whether to publish
    // coordinates (while it shows, of photos that got no copy); the closing one comes after.
    if (!started_ || progressShown_) {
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
