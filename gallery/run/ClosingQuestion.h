// The question a run ends with: whether to view the gallery, after what did not go as asked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a finished run tells besides the question; every list is in picture order.
struct RunRemarks {
    std::vector<std::string> unreadable;  // no copy: not readable as a JPEG
    std::vector<std::string> tooLarge;    // no copy: progressive and too large to hold
    std::vector<std::string> usersCopies; // copies changed since they were made, kept
    std::size_t removedPages = 0;         // stale pages of earlier runs removed
    std::size_t removedCopies = 0;        // stale copies of earlier runs removed
};

struct ClosingQuestion {
    std::string caption;
    std::string text;
};

// "Файлы успешно обработаны!" and "\n\rПросмотреть результат ?" when every photo went as
// asked; when one did not, the caption says the gallery was made with remarks, and each remark,
// before the question, names its photos and says what the user can do about them. What was
// removed or kept of earlier runs is told too, without changing the caption. "Да" opens the
// gallery.
ClosingQuestion AskToView(const RunRemarks& remarks);
