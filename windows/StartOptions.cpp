// Qt takes its own options out of the command line only once the application object exists,
// and that needs a display: so they are recognised here by name, to be let through.
#include "windows/StartOptions.h"

#include "gallery/base/Product.h"
#include "windows/BuildGalleryCommand.h"
#include "windows/RemoveGalleryCommand.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Qt's options that take the next argument as their value, and those that take none; each may
// be given with one dash or two, and those with a value also as "-name=value".
constexpr std::array<std::string_view, 18> QtOptionsWithValue = {"platform",
                                                                 "platformpluginpath",
                                                                 "platformtheme",
                                                                 "plugin",
                                                                 "qwindowgeometry",
                                                                 "qwindowtitle",
                                                                 "qwindowicon",
                                                                 "session",
                                                                 "style",
                                                                 "stylesheet",
                                                                 "display",
                                                                 "geometry",
                                                                 "title",
                                                                 "icon",
                                                                 "name",
                                                                 "visual",
                                                                 "ncols",
                                                                 "cmap"};
// Options that are complete by themselves. A value given with "=" is ignored here, and they still
// count as one argument.
constexpr std::array<std::string_view, 7> QtOptionsAlone = {
    "reverse", "widgetcount", "nograb", "dograb", "sync", "testability", "qmljsdebugger"};

// 0 when argument is none of Qt's options, else how many arguments it takes with its value.
int QtOptionLength(std::string_view argument) {
    // Callers pass only arguments of two or more characters that start with '-', so either prefix
    // removal leaves the rest of the name.
    if (argument.starts_with("--"))
        argument.remove_prefix(2);
    else
        argument.remove_prefix(1);
    const std::size_t equals = argument.find('=');
    // The name runs up to any '='. "-style=fusion" gives "style" with the value attached, which is
    // 1 argument. "-style fusion" gives 2, so "fusion" is skipped too.
    const std::string_view name = argument.substr(0, equals);
    // This is a linear search by exact name, used on either list.
    const auto among = [name](const auto& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (among(QtOptionsWithValue))
        return equals == std::string_view::npos ? 2 : 1;
    if (among(QtOptionsAlone))
        return 1;
    return 0;
}

} // namespace

std::string UsageText() {
    // The first literal is wrapped in std::string so that the option name and BuildOptionsUsage()
    // can be joined to it with +.
    return std::string("Использование:\n"
                       "  tessellon [ПАПКА]                        окно в папке (по умолчанию в "
                       "текущей)\n"
                       "  tessellon --build [ПАРАМЕТРЫ] ПАПКА...   создать галерею в каждой папке "
                       "без окна\n"
                       "  tessellon ") +
           RemoveGalleryOption +
           " ПАПКА         удалить галерею из папки без окна\n"
           "  tessellon --help | --version\n"
           "\n"
           "Параметры --build (в кавычках — поле окна):\n" +
           BuildOptionsUsage() +
           "\n"
           "Сборка пишет то же, что окно с теми же настройками. Тексты — в UTF-8. Фотографии с\n"
           "координатами места съёмки останавливают сборку до записи (код 3), если нет\n"
           "--keep-location или --web-copies. На каждую папку — строка в стандартный вывод;\n"
           "сообщения и ход работы — в стандартный поток ошибок. Ctrl+C или SIGTERM\n"
           "останавливают сборку: готовые файлы целы, недописанных нет.\n"
           "\n"
           "Коды выхода: 0 готово; 1 отказ или ошибка; 2 неверная командная строка;\n"
           "3 остановлено из-за координат; при нескольких папках — наибольший;\n"
           "130 и 143 — прервано Ctrl+C и SIGTERM.\n"
           "\n"
           "Пример (по ssh, без дисплея):\n"
           "  tessellon --build --web-copies --first-page=index.html ~/Фото/2024-*\n";
}

std::optional<int> StartOptionsFromCommandLine(int argc, const char* const* argv, std::FILE* out,
                                               std::FILE* err) {
    // Help and version are looked for in a first pass over every argument, so they win over an
    // unknown option anywhere. For example, "--bogus --help" prints the usage to out with status
    // 0.
    for (int at = 1; at < argc; ++at) {
        const std::string_view argument = argv[at];
        // Arguments after "--" are never inspected in either pass, so a folder whose name starts
        // with '-' can be given after it.
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            std::fputs(UsageText().c_str(), out);
            return 0;
        }
        if (argument == "--version") {
            std::fprintf(out, "%s %s — галерея HTML из папки фотографий\n", Product::Name,
                         Product::Version);
            return 0;
        }
    }
    // The second pass rejects the first option that is not Qt's own. Only the first one is
    // reported.
    for (int at = 1; at < argc; ++at) {
        const std::string_view argument = argv[at];
        if (argument == "--")
            break;
        // Plain arguments and a lone "-" are skipped, since they are folder names.
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        if (const int length = QtOptionLength(argument); length > 0) {
            // This steps over Qt's value. For "-platform offscreen" the length is 2, so
            // "offscreen" is not read as an argument of its own. A value missing at the end simply
            // ends the loop.
            at += length - 1;
            continue;
        }
        // The argument is printed as its raw bytes, followed by a blank line and the usage.
        std::fprintf(err, "tessellon: неизвестный параметр «%s».\n\n%s", argv[at],
                     UsageText().c_str());
        return 2;
    }
    // Nothing here ends the start, so the caller goes on.
    return std::nullopt;
}
