// The road of one run: checks, progress, folder, style sheet, one page per picture, question.
#include "gallery/GalleryRun.h"

#include "gallery/Errors.h"
#include "gallery/NumberStrip.h"
#include "gallery/PageFile.h"
#include "gallery/PageNames.h"
#include "gallery/PageWriters.h"
#include "gallery/StyleSheet.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool IsPhotographOfRun(const TGallerySettings& settings, const std::string& name) {
    for (const std::string& picture : settings.Pictures)
        if (picture == name && (EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg")))
            return true;
    return false;
}

// A run never overwrites its own photographs or one of its own pages with another.
// Numbered pages end in ".html", so only the first page and the style-sheet copy can hit a photo.
bool RefusedBeforeStart(const TGallerySettings& settings, TRunHost& host) {
    const int count = static_cast<int>(settings.Pictures.size());
    for (int index = 1; index < count; ++index) {
        if (PageFileName(settings, index) == settings.FirstPageName) {
            host.ShowNotice("Имя первого файла совпадает с именем другой страницы галереи: " +
                            settings.FirstPageName);
            return true;
        }
    }
    std::string written[] = {settings.FirstPageName,
                             settings.StyleSheetPath.empty()
                                 ? std::string()
                                 : std::string(StyleSheetFileName(settings.StyleSheetPath))};
    for (const std::string& name : written) {
        if (!name.empty() && IsPhotographOfRun(settings, name)) {
            host.ShowNotice("Файл является фотографией галереи и не будет перезаписан: " + name);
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
    if (!settings.StyleSheetPath.empty())
        CopyStyleSheet(settings.StyleSheetPath);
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
    progress.Hide();

    if (host.AskYesNo("\n\rПросмотреть результат ?", "Файлы успешно обработаны!"))
        host.OpenDocument(settings.FirstPageName);
}
