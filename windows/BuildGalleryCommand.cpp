// The settings are gathered as the window gathers them (the same defaults, the file list's
// mask and order), and the run is the window's own BuildGallery with a host of the terminal's.
// Runs before any application object: Qt is used here for its texts and the file list's
// listing only, which need none.
#include "windows/BuildGalleryCommand.h"

#include "gallery/base/Errors.h"
#include "gallery/base/GallerySettings.h"
#include "gallery/base/SystemCause.h"
#include "gallery/base/WebFolder.h"
#include "gallery/pages/OverviewPage.h"
#include "gallery/pages/PageNames.h"
#include "gallery/photos/PhotoDescriptions.h"
#include "gallery/photos/PhotoLocation.h"
#include "gallery/photos/WebCopies.h"
#include "gallery/photos/WebCopyMark.h"
#include "gallery/run/GalleryRun.h"
#include "platform/DesktopOpen.h"
#include "platform/FileList.h"
#include "platform/FolderEntries.h"
#include "platform/FolderPath.h"
#include "platform/MessageBoxes.h"
#include "windows/StartOptions.h"
#include "windows/StopSignals.h"
#include "windows/TerminalRunHost.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct BuildRequest {
    TGallerySettings settings; // every setting but the folder and its pictures
    QString mask = QStringLiteral("*.jpg");
    TerminalRunHost::Answers answers;
    std::vector<std::string> folders;
};

enum class Takes { Nothing, Text, Path, Number, Filter };

struct Option {
    const char* name;
    Takes takes;
    const char* value; // what the usage calls the value
    const char* help;
    const char* fallback; // the window's default, empty for the other half of a switch
    std::function<void(BuildRequest&, const std::string&)> set;
};

const std::vector<Option>& Options() {
    using R = BuildRequest;
    using S = const std::string&;
    static const std::vector<Option> options = {
        {"--links-at-top", Takes::Nothing, "", "«Ссылки с верху»", "так",
         [](R& r, S) { r.settings.LinksAtTop = true; }},
        {"--links-at-bottom", Takes::Nothing, "", "«Ссылки с низу»", "",
         [](R& r, S) { r.settings.LinksAtTop = false; }},
        {"--prev-next", Takes::Nothing, "", "«Делать ссылки назад/далее»", "нет",
         [](R& r, S) { r.settings.MakePrevNext = true; }},
        {"--no-prev-next", Takes::Nothing, "", "без ссылок назад/далее", "",
         [](R& r, S) { r.settings.MakePrevNext = false; }},
        {"--prev-text", Takes::Text, "ТЕКСТ", "«Текст ссылки назад»", "«<-предыдущая»",
         [](R& r, S v) { r.settings.PrevText = v; }},
        {"--next-text", Takes::Text, "ТЕКСТ", "«Текст ссылки вперёд»", "«следующая->»",
         [](R& r, S v) { r.settings.NextText = v; }},
        {"--click-to-next", Takes::Nothing, "", "«Клик по картинке значит дальше»", "так",
         [](R& r, S) { r.settings.ClickToNext = true; }},
        {"--no-click-to-next", Takes::Nothing, "", "картинка не ведёт на следующую страницу", "",
         [](R& r, S) { r.settings.ClickToNext = false; }},
        {"--alt-text", Takes::Text, "ТЕКСТ", "«Текст тега Alt»", "«Следующая...»",
         [](R& r, S v) { r.settings.AltText = v; }},
        {"--first-page", Takes::Text, "ИМЯ", "«Имя первого файла»", "«foto.html»",
         [](R& r, S v) { r.settings.FirstPageName = v; }},
        {"--links-per-row", Takes::Number, "N", "«Сколько ссылок в ряду», от 1 до 99", "10",
         [](R& r, S v) { r.settings.LinksPerRow = std::stoi(v); }},
        {"--active-colour", Takes::Text, "ЦВЕТ", "«Цвет активной ссылки»", "«white»",
         [](R& r, S v) { r.settings.ActiveLinkColour = v; }},
        {"--style-sheet", Takes::Path, "ФАЙЛ",
         "«Имя файла стилей», путь от текущей папки; копия ляжет к страницам", "нет",
         [](R& r, S v) { r.settings.StyleSheetPath = v; }},
        {"--body", Takes::Text, "АТРИБУТЫ", "«Содержимое тега <body>»",
         "«bgcolor=\"black\" text=\"red\" link=\"gold\" alink=\"red\" vlink=\"blue\"»",
         [](R& r, S v) { r.settings.BodyAttributes = v; }},
        {"--separator", Takes::Text, "ТЕКСТ", "«Символ разделитель»", "«|»",
         [](R& r, S v) { r.settings.Separator = v; }},
        {"--under-photo", Takes::Text, "ТЕКСТ", "«Этот тег будет вставлен под каждой фотографией»",
         "«<br><font color=Red>Мои фотографии!</font>»",
         [](R& r, S v) { r.settings.UnderPhotoText = v; }},
        {"--filter", Takes::Filter, "jpg|jpeg|all",
         "тип файлов: JPG (*.jpg), JPEG (*.jpeg), All Files (*.*)", "jpg",
         [](R& r, S v) { r.mask = v == "jpg"    ? "*.jpg"
                                  : v == "jpeg" ? "*.jpeg"
                                                : "*.*"; }},
        {"--web-copies", Takes::Nothing, "", "«Уменьшенные копии для сети»", "нет",
         [](R& r, S) { r.settings.MakeWebCopies = true; }},
        {"--no-web-copies", Takes::Nothing, "", "без уменьшенных копий", "",
         [](R& r, S) { r.settings.MakeWebCopies = false; }},
        {"--captions", Takes::Nothing, "", "«Подписи из описаний фотографий»", "нет",
         [](R& r, S) { r.settings.CaptionsFromDescriptions = true; }},
        {"--no-captions", Takes::Nothing, "", "без подписей из описаний", "",
         [](R& r, S) { r.settings.CaptionsFromDescriptions = false; }},
        {"--by-date", Takes::Nothing, "", "«По дате съёмки»", "нет: по именам",
         [](R& r, S) { r.settings.OrderByDateTaken = true; }},
        {"--no-by-date", Takes::Nothing, "", "по именам файлов", "",
         [](R& r, S) { r.settings.OrderByDateTaken = false; }},
        {"--overview", Takes::Nothing, "", "«Страница-обзор с миниатюрами» (index.html)", "нет",
         [](R& r, S) { r.settings.MakeOverview = true; }},
        {"--no-overview", Takes::Nothing, "", "без страницы-обзора", "",
         [](R& r, S) { r.settings.MakeOverview = false; }},
        {"--keep-location", Takes::Nothing, "",
         "публиковать фотографии с координатами места съёмки", "нет: сборка не начнётся, код 3",
         [](R& r, S) { r.answers.keepLocation = true; }},
        {"--open", Takes::Nothing, "", "открыть первую страницу готовой галереи", "",
         [](R& r, S) { r.answers.open = true; }},
        {"--dry-run", Takes::Nothing, "",
         "ничего не писать: что будет создано, заменено, удалено, в чём отказ", "",
         [](R& r, S) { r.answers.dryRun = true; }},
    };
    return options;
}

bool IsUtf8(const std::string& text) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Reads the options and folders after --build; returns the wrong part's notice, or empty.
std::string ReadRequest(int argc, const char* const* argv, BuildRequest& request) {
    bool optionsEnd = false;
    for (int at = 2; at < argc; ++at) {
        const std::string argument = argv[at];
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            request.folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto option = std::find_if(Options().begin(), Options().end(),
                                         [&name](const Option& o) { return name == o.name; });
        if (option == Options().end())
            return "неизвестный параметр «" + argument + "»";
        std::string value;
        if (option->takes == Takes::Nothing) {
            if (equals != std::string::npos)
                return "параметр " + name + " не принимает значения";
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (at + 1 < argc) {
            value = argv[++at];
        } else {
            return "параметру " + name + " нужно значение: " + name + "=" + option->value;
        }
        if (option->takes == Takes::Text && !IsUtf8(value))
            return "значение " + name + " не в UTF-8: тексты страниц набираются в UTF-8";
        if (option->takes == Takes::Number) {
            const bool digits = !value.empty() && value.size() <= 2 &&
                                std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || std::stoi(value) < 1)
                return "значение " + name + " должно быть числом от 1 до 99, а не «" + value + "»";
        }
        if (option->takes == Takes::Filter && value != "jpg" && value != "jpeg" && value != "all")
            return "значение " + name + " должно быть jpg, jpeg или all, а не «" + value + "»";
        option->set(request, value);
    }
    if (request.folders.empty())
        return "укажите хотя бы одну папку";
    // Every path is taken from the folder the command was started in: a run leaves its picture
    // folder current.
    for (std::string& folder : request.folders)
        folder = AbsoluteFolderPath(QByteArray::fromStdString(folder)).toStdString();
    std::string& sheet = request.settings.StyleSheetPath;
    if (!sheet.empty() && sheet.front() != '/')
        sheet = CurrentFolderPath().toStdString() + "/" + sheet;
    return {};
}

std::string WithFullStop(const std::string& message) {
    return ::WithFullStop(QString::fromStdString(message)).toStdString();
}

// What one folder's build came to.
struct Outcome {
    int status = BuildStatus::Done;
    bool stopped = false; // by Ctrl+C or SIGTERM
};

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The pictures whose pages show them as they are: no copy up to date beside them.
std::vector<std::string> WithoutCopy(const TGallerySettings& settings, std::FILE* err) {
    TerminalRunHost quiet(false, {}, err);
    WebCopies copies(settings);
    copies.Check(quiet);
    std::vector<std::string> without;
    for (std::size_t i = 0; i < settings.Pictures.size(); ++i)
        if (copies.PageSource(i) == settings.Pictures[i])
            without.push_back(settings.Pictures[i]);
    return without;
}

// The copies and the overview's thumbnails the run would make, as names in the web folder.
std::vector<std::string> WebFilesToMake(const TGallerySettings& settings, std::FILE* err) {
    TerminalRunHost quiet(false, {}, err);
    WebCopies copies(settings);
    copies.Check(quiet);
    return copies.ToMake();
}

// The files the run would write, in its order: the style-sheet copy, the copies and
// thumbnails that are missing or out of date, the pages, the overview; then the files it would
// remove at its end, its own pages past the gallery's end and its copies whose photo is gone.
void ListWrites(const TGallerySettings& settings, std::FILE* out) {
    const std::string folder = settings.SourceFolder + "/";
    const auto list = [&](const std::string& name) {
        const std::string path = folder + name;
        std::fprintf(out, "%s %s\n", Exists(path) ? "заменить" : "создать", path.c_str());
    };
    if (!settings.StyleSheetPath.empty())
        list(std::string(StyleSheetFileName(settings.StyleSheetPath)));
    if (settings.MakeWebCopies || settings.MakeOverview)
        for (const std::string& name : WebFilesToMake(settings, stderr))
            list(std::string(WebCopyFolder) + "/" + name);
    for (int i = 0; i < static_cast<int>(settings.Pictures.size()); ++i)
        list(PageFileName(settings, i));
    if (settings.MakeOverview)
        list(OverviewFileName);
    for (const std::string& name : LeftoversToRemove(settings))
        std::fprintf(out, "удалить %s\n", (folder + name).c_str());
}

Outcome BuildOne(const BuildRequest& request, const std::string& folder, std::FILE* out,
                 std::FILE* err) {
    TGallerySettings settings = request.settings;
    settings.SourceFolder = folder;
    const bool dryRun = request.answers.dryRun;
    // A refusal: one line on stdout in a dry run, a notice on stderr otherwise.
    const auto refuse = [&](const std::string& text) {
        if (dryRun)
            std::fprintf(out, "отказ %s: %s\n", folder.c_str(), text.c_str());
        else
            std::fprintf(err, "tessellon: %s: %s\n", folder.c_str(), text.c_str());
    };
    Outcome outcome;
    TerminalRunHost host(request.settings.MakeWebCopies, request.answers, err);
    // What the run said before it failed or was stopped is told too.
    const auto tellNotices = [&] {
        for (const std::string& notice : host.Notices())
            refuse(notice);
    };
    try {
        for (const FolderEntry& entry :
             FileList::ListEntriesMatching(QByteArray::fromStdString(folder), request.mask))
            settings.Pictures.push_back(entry.bytes.toStdString());
        // As the window's file list shows them with "По дате съёмки" on; each photo is read once
        // for its date and its description.
        std::optional<std::vector<std::string>> descriptions;
        if (settings.OrderByDateTaken) {
            DescribedByDate ordered = InDateTakenOrderDescribed(folder, settings.Pictures,
                                                                settings.CaptionsFromDescriptions);
            settings.Pictures = std::move(ordered.pictures);
            if (settings.CaptionsFromDescriptions)
                descriptions = std::move(ordered.descriptions);
        }
        try {
            if (descriptions)
                BuildGallery(settings, host, std::move(*descriptions));
            else
                BuildGallery(settings, host);
        } catch (const TerminalRunHost::ChecksPassed&) {
        }
        tellNotices();
        if (host.StoppedForCoordinates()) {
            // Asked before the run, of every photo; with copies, during it, of those that got
            // none, which the pages would show as they are.
            std::vector<std::string> asked;
            if (settings.MakeWebCopies)
                asked = WithoutCopy(settings, err);
            const std::vector<std::string> located = PicturesWithCoordinates(
                folder, settings.MakeWebCopies ? asked : settings.Pictures, {});
            std::string names;
            for (const std::string& name : located)
                names += (names.empty() ? "" : ", ") + name;
            refuse(located.empty()
                       ? host.LocationQuestion()
                       : std::string("у этих фотографий есть координаты места съёмки") +
                             (settings.MakeWebCopies ? ", а уменьшенных копий нет" : "") +
                             ", галерея не создана (--keep-location опубликует их" +
                             (settings.MakeWebCopies ? ""
                                                     : ", --web-copies опубликует копии без них") +
                             "): " + names);
            outcome.status = BuildStatus::StoppedForCoordinates;
            return outcome;
        }
        if (dryRun) {
            if (!host.Notices().empty()) {
                outcome.status = BuildStatus::Refused;
                return outcome;
            }
            // The run's checks leave this to its first write, which fails with the name of
            // whatever it writes first; a dry run says why beforehand.
            if (::access(folder.c_str(), W_OK | X_OK) != 0) {
                refuse("папка недоступна для записи (" + CauseSentence(errno) +
                       "): сборка не создаст ни одного файла");
                outcome.status = BuildStatus::Refused;
                return outcome;
            }
            ListWrites(settings, out);
            return outcome;
        }
        if (!host.Finished()) {
            outcome.status = BuildStatus::Refused;
            return outcome;
        }
        for (const std::string& remark : host.Remarks())
            std::fprintf(err, "tessellon: %s: %s\n", folder.c_str(), remark.c_str());
        const std::size_t copies =
            settings.MakeWebCopies ? settings.Pictures.size() - WithoutCopy(settings, err).size()
                                   : 0;
        const std::string firstPage = folder + "/" + settings.FirstPageName;
        const std::string overview = folder + "/" + OverviewFileName;
        if (settings.MakeOverview)
            std::fprintf(out, "страниц: %zu, копий: %zu, первая страница: %s, обзор: %s\n",
                         settings.Pictures.size(), copies, firstPage.c_str(), overview.c_str());
        else
            std::fprintf(out, "страниц: %zu, копий: %zu, первая страница: %s\n",
                         settings.Pictures.size(), copies, firstPage.c_str());
        std::fflush(out);
        // What the window would open: the overview when there is one.
        const std::string shown = settings.MakeOverview ? overview : firstPage;
        if (!host.PageToOpen().empty() && !OpenFileFromTerminal(QByteArray::fromStdString(shown)))
            std::fprintf(err, "tessellon: %s Галерея создана, её первая страница: %s\n",
                         NoPageViewerNotice, shown.c_str());
    } catch (const ERunStopped&) {
        tellNotices();
        outcome.stopped = true;
    } catch (const std::exception& error) {
        tellNotices();
        refuse(WithFullStop(error.what()));
        outcome.status = BuildStatus::Refused;
    }
    return outcome;
}

} // namespace

std::optional<int> BuildGalleryFromCommandLine(int argc, const char* const* argv, std::FILE* out,
                                               std::FILE* err) {
    if (argc < 2 || std::strcmp(argv[1], BuildOption) != 0)
        return std::nullopt;
    // A web copy's decode takes buffers of a few to some tens of megabytes. glibc maps such
    // a buffer afresh for each photo, and gives its pages back, until frees have raised its
    // thresholds, which a window's long-lived process has long done: from a fresh process the
    // copies cost a fifth more CPU in page faults. These are the values glibc raises them to.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // The run works under the user's locale, as in the window, whose application object sets
    // it from the environment.
    std::setlocale(LC_ALL, "");
    BuildRequest request;
    if (const std::string wrong = ReadRequest(argc, argv, request); !wrong.empty()) {
        std::fprintf(err, "tessellon: %s.\n\n%s", wrong.c_str(), UsageText().c_str());
        return BuildStatus::WrongCommandLine;
    }
    const StopSignals stopSignals;
    int status = BuildStatus::Done;
    for (const std::string& folder : request.folders) {
        const Outcome outcome = BuildOne(request, folder, out, err);
        status = std::max(status, outcome.status);
        if (outcome.stopped || StopSignals::Received() != 0) {
            std::fprintf(err,
                         "tessellon: %s: сборка прервана; готовые страницы и копии на "
                         "месте, недописанных файлов нет.\n",
                         folder.c_str());
            std::fflush(nullptr);
            return StopSignals::ExitStatus();
        }
        std::fflush(out);
    }
    return status;
}

std::string BuildOptionsUsage() {
    // Columns are counted in characters: a Cyrillic letter is two bytes of UTF-8.
    const auto width = [](const std::string& text) { return QString::fromStdString(text).size(); };
    constexpr qsizetype HelpColumn = 26;
    constexpr qsizetype LineWidth = 79;
    std::string usage;
    for (const Option& option : Options()) {
        std::string line = std::string("  ") + option.name;
        if (option.takes != Takes::Nothing)
            line += std::string("=") + option.value;
        line += std::string(
            static_cast<std::size_t>(std::max<qsizetype>(HelpColumn - width(line), 2)), ' ');
        line += option.help;
        if (*option.fallback != '\0') {
            const std::string fallback = std::string("по умолчанию ") + option.fallback;
            if (width(line) + 3 + width(fallback) <= LineWidth)
                line += " (" + fallback + ")";
            else
                line += "\n" + std::string(HelpColumn, ' ') + "(" + fallback + ")";
        }
        usage += line + "\n";
    }
    return usage;
}
