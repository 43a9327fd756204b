// The run's host for a build from a terminal: notices go to stderr, the progress to one line of
// stderr updated in place when it is a terminal, the questions are answered by the command line.
#pragma once

#include "gallery/base/RunHost.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

class TerminalRunHost final : public TRunHost {
public:
    struct Answers {
        bool keepLocation = false; // the location question's answer
        bool open = false;         // the closing question's answer
        bool dryRun = false;       // the run stops where it would start writing
    };
    // Thrown by ShowProgress in a dry run: every check has passed, nothing is written yet.
    struct ChecksPassed {};

    // copies: whether the bar counts the copies before the pages.
    TerminalRunHost(bool copies, const Answers& answers, std::FILE* err);

    void ShowNotice(const std::string& text) override;
    void ShowProgress(int max, int copies) override;
    void SetProgress(int position) override;
    void HideProgress() override;
    bool AskYesNo(const std::string& text, const std::string& caption, TYesDoes yes) override;
    void OpenDocument(const std::string& fileName) override;
    // Throws ERunStopped once Ctrl+C or SIGTERM has come.
    void PumpMessages() override;

    // What the run said and asked, for the command to tell its outcome.
    const std::vector<std::string>& Notices() const { return notices_; }
    // A location question came and was answered no.
    bool StoppedForCoordinates() const { return stoppedForCoordinates_; }
    std::string LocationQuestion() const { return locationQuestion_; }
    // The run came to its end: the closing question was asked.
    bool Finished() const { return finished_; }
    // The closing text's remarks, the question itself left out; one a line.
    const std::vector<std::string>& Remarks() const { return remarks_; }
    // The page the run asked to open, empty when none.
    const std::string& PageToOpen() const { return pageToOpen_; }

private:
    void ShowLine(const std::string& line);
    void ClearLine();

    bool copies_;
    Answers answers_;
    std::FILE* err_;
    bool terminal_; // err is a terminal: the progress shows
    bool started_ = false;
    bool progressShown_ = false; // between ShowProgress and HideProgress
    int max_ = 0;
    int copySteps_ = 0; // the bar's first steps, which count the copies
    std::chrono::steady_clock::time_point shown_{};
    bool lineShown_ = false;
    bool copyingShown_ = false; // the line shown counts copies
    std::vector<std::string> notices_;
    bool stoppedForCoordinates_ = false;
    std::string locationQuestion_;
    bool finished_ = false;
    std::vector<std::string> remarks_;
    std::string pageToOpen_;
};
