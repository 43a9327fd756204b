// Each remark agrees with its number: one photo is "её", several are "их", and the noun takes
// the form the number asks for.
#include "gallery/run/ClosingQuestion.h"

#include "gallery/base/RussianPlural.h"

#include <cstddef>

namespace {

// Joins names with ", ", putting no separator before the first name. For example, {"a.jpg",
// "b.jpg"} gives "a.jpg, b.jpg", and an empty list gives "".
std::string Names(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::string Unreadable(const std::vector<std::string>& names) {
    const std::size_t count = names.size();
    // Only ever called with a non-empty list; one name takes the singular wording with "её", so
    // this branch needs no count.
    if (count == 1)
        return "Не удалось прочитать как JPEG фотографию " + names.front() +
               ", её страница показывает оригинал. Если файл повреждён или обрезан, скопируйте "
               "его с камеры ещё раз; если это не JPEG, сохраните его как JPEG в графическом "
               "редакторе. Затем создайте галерею снова.";
    return "Не удалось прочитать как JPEG " + std::to_string(count) + " " +
           RussianPlural(count, "фотографию", "фотографии", "фотографий") + ": " + Names(names) +
           ". Их страницы показывают оригиналы. Повреждённые или обрезанные файлы скопируйте с "
           "камеры ещё раз, другие сохраните как JPEG в графическом редакторе. Затем создайте "
           "галерею снова.";
}

std::string TooLarge(const std::vector<std::string>& names) {
    const std::size_t count = names.size();
    if (count == 1)
        return "Фотография " + names.front() +
               " слишком велика для уменьшенной копии (прогрессивный JPEG), её страница "
               "показывает оригинал. Сохраните её в графическом редакторе как обычный, не "
               "прогрессивный JPEG и создайте галерею снова.";
    // The adjective phrase agrees with the count through its own RussianPlural call. Its second
    // and third forms are the same, so only one photo reads "велика".
    return std::to_string(count) + " " +
           RussianPlural(count, "фотография", "фотографии", "фотографий") + " " +
           RussianPlural(count, "слишком велика", "слишком велики", "слишком велики") +
           " для уменьшенных копий (прогрессивный JPEG): " + Names(names) +
           ". Их страницы показывают оригиналы. Сохраните их в графическом редакторе как "
           "обычный, не прогрессивный JPEG и создайте галерею снова.";
}

} // namespace

ClosingQuestion AskToView(const RunRemarks& remarks) {
    std::string said;
    if (!remarks.unreadable.empty())
        said += Unreadable(remarks.unreadable) + "\n";
    if (!remarks.tooLarge.empty())
        said += TooLarge(remarks.tooLarge) + "\n";
    // Taken before the leftover and kept-copy remarks are added, so those remarks never change the
    // caption.
    const bool failed = !said.empty();
    // Either count being non-zero prints both. For example, 2 pages and 0 copies gives "страниц:
    // 2, уменьшенных копий: 0".
    if (remarks.removedPages + remarks.removedCopies > 0)
        said += "Удалены устаревшие файлы прошлых запусков: страниц: " +
                std::to_string(remarks.removedPages) +
                ", уменьшенных копий: " + std::to_string(remarks.removedCopies) + "\n";
    if (!remarks.usersCopies.empty())
        said += "Эти уменьшенные копии изменены после создания и оставлены как есть: " +
                Names(remarks.usersCopies) + "\n";
    // Each remark ends in "\n", so the "\n\r" puts a blank line before the question. With no
    // remarks, the text starts with that break.
    return {failed ? "Галерея создана с замечаниями" : "Файлы успешно обработаны!",
            said + "\n\rПросмотреть результат ?"};
}
