// The checks before a run: every file the run would write is found as the system resolves its
// name and weighed against the pictures, the style sheet, the other pages and the free space.
#include "gallery/run/RunChecks.h"

#include "gallery/files/FolderFiles.h"
#include "gallery/files/FreeSpace.h"
#include "gallery/files/RunTarget.h"
#include "gallery/pages/OverviewPage.h"
#include "gallery/pages/OwnPage.h"
#include "gallery/pages/PageNames.h"
#include "gallery/pages/PageSizes.h"
#include "gallery/pages/PictureSignature.h"
#include "gallery/pages/StyleSheet.h"

#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

FolderHandle::~FolderHandle() {
    if (fd >= 0)
        ::close(fd);
}

namespace {

// What a target is weighed against.
struct RunFiles {
    const FolderFiles& folder;
    std::set<FileKey> pictures;
    std::set<FileKey> numberedPages;
    std::optional<FileKey> styleSheet;
    std::optional<FileKey> styleSheetCopy;
};

// What is wrong with writing target, as the notice says it; empty when nothing is.
std::string Conflict(const RunTarget& target, const RunFiles& run) {
    if (target.key) {
        const FileKey& key = *target.key;
        if (run.pictures.contains(key)) {
            // Under "All Files" the list holds the pages of an earlier run too; the user is
            // told how to leave them out rather than that a page is a photo.
            if (target.facts.regular &&
                IsOwnPageHead(run.folder.FirstBytes(target.name, OwnPageHeadBytes)))
                return "В списке файлов есть страницы самой галереи; чтобы оставить их вне "
                       "галереи, выберите тип файлов \"JPG\": ";
            return "Файл является фотографией галереи и не будет перезаписан: ";
        }
        // The copy may replace the style sheet itself: that is its rewrite in place.
        if (!target.isCopy && (key == run.styleSheet || key == run.styleSheetCopy))
            return "Имя страницы совпадает с именем файла стилей: ";
        if (target.isFirstPage && run.numberedPages.contains(key))
            return "Имя первого файла совпадает с именем другой страницы галереи: ";
    }
    if (!target.facts.regular)
        return {};
    const std::string first = run.folder.FirstBytes(target.name, OwnPageHeadBytes);
    if (LooksLikePicture(std::string_view(first).substr(0, PictureSignatureBytes)))
        return "Файл является изображением и не будет перезаписан: ";
    // A page replaces only a page of this program's, or an empty file; the copy replaces its
    // namesake, as a style sheet copied again must.
    if (!target.isCopy && target.facts.size > 0 && !IsOwnPageHead(first))
        return "Файл не является страницей галереи и не будет перезаписан: ";
    return {};
}

// Pages link each other by bare name, so a first page anywhere but beside them has broken
// links: one with a folder part, or "." or "..", is refused.
bool HasFolderPart(const std::string& name) {
    return name.find('/') != std::string::npos || name == "." || name == "..";
}

// What the checks found at a page's name, for the page's writing.
ReplacingFile::Seen SeenAt(const RunTarget& page) {
    ReplacingFile::Seen seen;
    if (page.key && !page.key->missingName.empty() && !page.facts.symbolicLink) {
        seen.what = ReplacingFile::Seen::What::Nothing;
    } else if (page.facts.regular && !page.facts.symbolicLink) {
        seen.what = ReplacingFile::Seen::What::RegularFile;
        seen.mode = page.facts.mode;
        seen.owner = page.facts.owner;
        seen.group = page.facts.group;
        seen.device = page.facts.device;
        seen.inode = page.facts.inode;
    }
    return seen;
}

} // namespace

bool RefusedBeforeStart(const TGallerySettings& settings, TRunHost& host,
                        std::vector<ReplacingFile::Seen>& pages, FolderHandle& handle,
                        std::uintmax_t copies, const std::vector<PageCaption>* captions) {
    // No file can be created under an empty name, and every page links the first one.
    if (settings.FirstPageName.empty()) {
        host.ShowNotice("Имя первого файла не задано: первой странице галереи нужно имя.");
        return true;
    }
    if (HasFolderPart(settings.FirstPageName)) {
        host.ShowNotice("Имя первого файла содержит папку, ссылки страниц не будут работать: " +
                        settings.FirstPageName);
        return true;
    }
    const auto pump = [&host] { host.PumpMessages(); };
    const FolderFiles folder(settings.SourceFolder, pump);
    if (!folder.IsOpen())
        return false;
    handle.fd = ::fcntl(folder.Handle(), F_DUPFD_CLOEXEC, 0);
    const int count = static_cast<int>(settings.Pictures.size());
    RunFiles run{folder, {}, {}, {}, {}};
    std::vector<RunTarget> targets;
    targets.reserve(static_cast<std::size_t>(count) + 1);
    if (!settings.StyleSheetPath.empty()) {
        FileFacts source;
        run.styleSheet = folder.KeyOf(settings.StyleSheetPath, &source);
        RunTarget copy;
        copy.name = StyleSheetFileName(settings.StyleSheetPath);
        copy.size = source.size; // line breaks that become CR LF aside
        copy.isCopy = true;
        copy.key = folder.KeyOf(copy.name, &copy.facts);
        run.styleSheetCopy = copy.key;
        targets.push_back(std::move(copy));
    }
    // The overview's name is taken: a first page under it would be replaced by the overview.
    if (settings.MakeOverview && settings.FirstPageName == OverviewFileName) {
        host.ShowNotice("Имя первого файла index.html занято страницей-обзором: выберите другое "
                        "имя первого файла или снимите \"Страница-обзор с миниатюрами\".");
        return true;
    }
    const std::vector<std::uintmax_t> sizes = PageSizes(settings, pump, captions);
    for (int index = 0; index < count; ++index) {
        host.PumpMessages();
        RunTarget page;
        page.name = PageFileName(settings, index);
        page.size = sizes[static_cast<std::size_t>(index)];
        page.isFirstPage = index == 0;
        page.key = folder.KeyOf(page.name, &page.facts);
        if (index > 0 && page.key)
            run.numberedPages.insert(*page.key);
        targets.push_back(std::move(page));
    }

    if (settings.MakeOverview) {
        RunTarget overview;
        overview.name = OverviewFileName;
        overview.size = OverviewSize(settings, captions);
        overview.key = folder.KeyOf(overview.name, &overview.facts);
        // Where the folder folds case, "INDEX.HTML" as the first page is the overview's name.
        if (overview.key && !targets.empty() &&
            targets[settings.StyleSheetPath.empty() ? 0 : 1].key == overview.key) {
            host.ShowNotice("Имя первого файла index.html занято страницей-обзором: выберите "
                            "другое имя первого файла или снимите \"Страница-обзор с "
                            "миниатюрами\".");
            return true;
        }
        if (overview.key)
            run.numberedPages.insert(*overview.key);
        targets.push_back(std::move(overview));
    }

    // A picture is one of the targets only as a file that exists, or as a missing one under a
    // target's name: where no target exists, only pictures under such names are looked up.
    bool targetExists = false;
    std::set<std::string> missingNames;
    for (const RunTarget& target : targets) {
        if (target.key && target.key->missingName.empty())
            targetExists = true;
        else if (target.key)
            missingNames.insert(target.key->missingName);
    }
    for (const std::string& picture : settings.Pictures) {
        host.PumpMessages();
        if (!targetExists && picture.find('/') == std::string::npos &&
            !missingNames.contains(picture) && !missingNames.contains(FoldedName(picture)))
            continue;
        if (auto key = folder.KeyOf(picture))
            run.pictures.insert(std::move(*key));
    }

    for (const RunTarget& target : targets) {
        host.PumpMessages();
        const std::string notice = Conflict(target, run);
        if (!notice.empty()) {
            host.ShowNotice(notice + target.name);
            return true;
        }
    }
    if (const std::string notice = NoRoom(folder.Handle(), targets, copies); !notice.empty()) {
        host.ShowNotice(notice);
        return true;
    }
    pages.clear();
    pages.reserve(static_cast<std::size_t>(count));
    for (const RunTarget& target : targets)
        if (!target.isCopy)
            pages.push_back(SeenAt(target));
    return false;
}
