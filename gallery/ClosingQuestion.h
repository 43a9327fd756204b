// The question a run ends with: whether to view the gallery, after what did not go as asked.
#pragma once

#include <string>
#include <vector>

// What a finished run tells besides the question; every list is in picture order.
struct RunRemarks {
    std::vector<std::string> unreadable; // no copy: not readable as a JPEG
    std::vector<std::string> tooLarge;   // no copy: progressive and too large to hold
};

struct ClosingQuestion {
    std::string caption;
    std::string text;
};

// "Файлы успешно обработаны!" and "\n\rПросмотреть результат ?" when there is nothing to
// remark; otherwise the caption says the gallery was made with remarks, and each remark, before
// the question, names its photos and says what the user can do about them. "Да" opens the
// gallery.
ClosingQuestion AskToView(const RunRemarks& remarks);
