// The road of one run: checks, progress, folder, style sheet, one page per picture, question.
#include "gallery/GalleryRun.h"

#include "gallery/Errors.h"
#include "gallery/FolderFiles.h"
#include "gallery/NumberStrip.h"
#include "gallery/PageFile.h"
#include "gallery/PageNames.h"
#include "gallery/PageWriters.h"
#include "gallery/ReplacingFile.h"
#include "gallery/StyleSheet.h"

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A file the run would create or replace.
struct Target {
    std::string name;
    std::optional<FileKey> key;
    bool regularFile = false;
    bool isCopy = false;
    bool isFirstPage = false;
};

// What is wrong with writing target, as the notice says it; empty when nothing is.
std::string Conflict(const Target& target, const std::set<FileKey>& pictures,
                     const std::set<FileKey>& numberedPages,
                     const std::optional<FileKey>& styleSheet,
                     const std::optional<FileKey>& styleSheetCopy, const FolderFiles& folder) {
    if (target.key) {
        const FileKey& key = *target.key;
        if (pictures.contains(key))
            return "Файл является фотографией галереи и не будет перезаписан: ";
        // The copy may replace the style sheet itself: that is its rewrite in place.
        if (!target.isCopy && (key == styleSheet || key == styleSheetCopy))
            return "Имя страницы совпадает с именем файла стилей: ";
        if (target.isFirstPage && numberedPages.contains(key))
            return "Имя первого файла совпадает с именем другой страницы галереи: ";
    }
    if (target.regularFile && folder.BeginsLikePicture(target.name))
        return "Файл является изображением и не будет перезаписан: ";
    return {};
}

// A run never writes over a photograph, listed or not, over the user's style sheet, or one of
// its own pages over another. Files are compared as the system resolves their names, so no
// spelling of a name slips through. Nothing is checked when the folder cannot be opened: the
// run then fails at once on changing into it.
bool RefusedBeforeStart(const TGallerySettings& settings, TRunHost& host) {
    const FolderFiles folder(settings.SourceFolder);
    if (!folder.IsOpen())
        return false;
    const int count = static_cast<int>(settings.Pictures.size());

    std::set<FileKey> pictures;
    for (const std::string& picture : settings.Pictures)
        if (auto key = folder.KeyOf(picture))
            pictures.insert(std::move(*key));

    std::vector<Target> targets;
    targets.reserve(static_cast<std::size_t>(count) + 1);
    std::optional<FileKey> styleSheet;
    std::optional<FileKey> styleSheetCopy;
    if (!settings.StyleSheetPath.empty()) {
        styleSheet = folder.KeyOf(settings.StyleSheetPath);
        const std::string copy(StyleSheetFileName(settings.StyleSheetPath));
        bool regularFile = false;
        styleSheetCopy = folder.KeyOf(copy, &regularFile);
        targets.push_back({copy, styleSheetCopy, regularFile, true, false});
    }
    std::set<FileKey> numberedPages;
    for (int index = 0; index < count; ++index) {
        std::string name = PageFileName(settings, index);
        bool regularFile = false;
        auto key = folder.KeyOf(name, &regularFile);
        if (index > 0 && key)
            numberedPages.insert(*key);
        targets.push_back({std::move(name), std::move(key), regularFile, false, index == 0});
    }

    for (const Target& target : targets) {
        const std::string notice =
            Conflict(target, pictures, numberedPages, styleSheet, styleSheetCopy, folder);
        if (!notice.empty()) {
            host.ShowNotice(notice + target.name);
            return true;
        }
    }
    return false;
}

// Hides the progress window on every way out of a run.
class ProgressShown {
public:
    ProgressShown(TRunHost& host, int max) : host_(host) { host_.ShowProgress(max); }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;
    ~ProgressShown() {
        if (shown_)
            Hide();
    }
    void Hide() noexcept {
        shown_ = false;
        try {
            host_.HideProgress();
        } catch (...) {
            // A window that cannot hide must not hide the failure that is leaving the run.
        }
    }

private:
    TRunHost& host_;
    bool shown_ = true;
};

} // namespace

void BuildGallery(const TGallerySettings& settings, TRunHost& host) {
    if (settings.Pictures.empty()) {
        host.ShowNotice("Выбранная директория пуста!");
        return;
    }
    if (RefusedBeforeStart(settings, host))
        return;

    const int count = static_cast<int>(settings.Pictures.size());
    ProgressShown progress(host, count);
    if (::chdir(settings.SourceFolder.c_str()) != 0)
        throw EInOutError::FromErrno(errno);
    // What a killed run left here goes before anything new is written.
    ReplacingFile::SweepLeftovers(".");
    if (!settings.StyleSheetPath.empty())
        CopyStyleSheet(settings.StyleSheetPath, [&host] { host.PumpMessages(); });
    const std::string altAttribute = AltAttribute(settings);
    const NumberStrip strip(settings);

    PageFile page;
    for (int index = 0; index < count; ++index) {
        host.SetProgress(index);
        if (!OpenPageFile(page, PageFileName(settings, index), host))
            return;
        WritePageHead(page, settings);
        if (settings.MakePrevNext)
            WriteNeighbourLinks(page, settings, index);
        if (settings.LinksAtTop) {
            strip.Write(page, index, host);
            WritePictureBlock(page, settings, index, altAttribute);
        } else {
            WritePictureBlock(page, settings, index, altAttribute);
            strip.Write(page, index, host);
        }
        WritePageFoot(page);
        ClosePageFile(page);
    }
    page.Settle();
    progress.Hide();

    if (host.AskYesNo("\n\rПросмотреть результат ?", "Файлы успешно обработаны!"))
        host.OpenDocument(settings.FirstPageName);
}
