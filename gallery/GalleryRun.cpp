// The road of one run: checks, progress, folder, style sheet, one page per picture, question.
#include "gallery/GalleryRun.h"

#include "gallery/Errors.h"
#include "gallery/FolderFiles.h"
#include "gallery/NumberStrip.h"
#include "gallery/OwnPage.h"
#include "gallery/PageFile.h"
#include "gallery/PageNames.h"
#include "gallery/PageSizes.h"
#include "gallery/PageWriters.h"
#include "gallery/PhotoLocation.h"
#include "gallery/PictureSignature.h"
#include "gallery/ReplacingFile.h"
#include "gallery/StyleSheet.h"
#include "gallery/WebCopies.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The picture folder as the checks saw it, from the checks to the last write.
struct FolderHandle {
    int fd = -1;
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A file the run would create or replace.
struct Target {
    std::string name;
    std::optional<FileKey> key;
    FileFacts facts;         // of the file it would replace
    std::uintmax_t size = 0; // of the new file
    bool isCopy = false;
    bool isFirstPage = false;
};

// What a target is weighed against.
struct RunFiles {
    const FolderFiles& folder;
    std::set<FileKey> pictures;
    std::set<FileKey> numberedPages;
    std::optional<FileKey> styleSheet;
    std::optional<FileKey> styleSheetCopy;
};

// What is wrong with writing target, as the notice says it; empty when nothing is.
std::string Conflict(const Target& target, const RunFiles& run) {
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

// "12,3": megabytes (of 2^20 bytes) with one decimal, rounded up or down.
std::string Megabytes(std::uintmax_t bytes, bool roundUp) {
    constexpr std::uintmax_t Tenth = 1024 * 1024 / 10;
    const std::uintmax_t tenths = bytes / Tenth + (roundUp && bytes % Tenth != 0 ? 1 : 0);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

// What one new name takes in a folder, at most, on the file systems photos live on: exFAT and
// FAT keep 15 or 13 characters of a long name per 32-byte entry beside two entries of their
// own, NTFS some 80 bytes and the name in UTF-16; ext4 and XFS take less.
std::uintmax_t EntryBytes(std::size_t nameLength) {
    return (96 + 2 * nameLength + 31) / 32 * 32;
}

// What the folder itself grows by, in whole units of allocation: an entry for each name the
// run adds, and for the hidden temporaries of a batch while they wait, and one unit more for
// the folder's own index.
std::uintmax_t FolderGrowth(const std::vector<Target>& targets, std::uintmax_t unit) {
    constexpr std::size_t TemporaryNameLength = 40; // ".tessellon-<pid>-<counter>.tmp"
    std::uintmax_t bytes = ReplacingFile::MaxWaiting * EntryBytes(TemporaryNameLength);
    for (const Target& target : targets)
        if (!target.facts.regular)
            bytes += EntryBytes(target.name.size());
    return (bytes + unit - 1) / unit * unit + unit;
}

// The notice when the targets, written in order, cannot fit in the free space of the folder's
// file system; empty when they fit or the space cannot be told (a file system that reports no
// blocks at all, as FAT through fusefat does, tells nothing). Each file is written whole
// beside the one it replaces, whose space comes back only when the new one takes its name:
// the style-sheet copy at once, pages a batch at a time, once the batch is on the disk. So the
// most the run needs at once is counted, each file in whole clusters (f_bsize where it is
// larger than f_frsize), with what the folder grows by, against the blocks an ordinary user
// may take (f_bavail), on top of what the web copies, made first, take at most.
std::string NoRoom(int folder, const std::vector<Target>& targets, std::uintmax_t copies) {
    struct statvfs disk {};
    if (::fstatvfs(folder, &disk) != 0 || disk.f_frsize == 0 || disk.f_blocks == 0)
        return {};
    const std::uintmax_t block = std::max<std::uintmax_t>(disk.f_frsize, disk.f_bsize);
    const std::uintmax_t free = static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
    // What the files written so far took, less what they freed.
    std::intmax_t held = static_cast<std::intmax_t>(copies);
    std::intmax_t most = held;
    std::intmax_t freedWithBatch = 0; // what the waiting pages free once they take their names
    std::size_t waiting = 0;
    for (const Target& target : targets) {
        const auto size = static_cast<std::intmax_t>((target.size + block - 1) / block * block);
        most = std::max(most, held + size);
        held += size;
        const std::intmax_t freed = target.facts.regular && target.facts.lastName
                                        ? static_cast<std::intmax_t>(target.facts.allocated)
                                        : 0;
        if (target.isCopy) {
            held -= freed;
            continue;
        }
        freedWithBatch += freed;
        if (++waiting == ReplacingFile::MaxWaiting) {
            held -= std::exchange(freedWithBatch, 0);
            waiting = 0;
        }
    }
    const auto needed = static_cast<std::uintmax_t>(most) + FolderGrowth(targets, block);
    if (needed <= free)
        return {};
    return "Недостаточно места на диске: нужно " + Megabytes(needed, true) + " МБ, свободно " +
           Megabytes(free, false) + " МБ";
}

// What the checks found at a page's name, for the page's writing.
ReplacingFile::Seen SeenAt(const Target& page) {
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

// A run never writes over a photograph, listed or not, over the user's style sheet, over a
// file that is not one of its pages, or one of its own pages over another; and it does not
// start what the disk cannot hold. Files are compared as the system resolves their names, so
// no spelling of a name slips through. Nothing else is checked when the folder cannot be
// opened: the run then fails at once on changing into it. pages receives what was found at
// each page's name, handle the folder that was looked at, for the run to work in.
bool RefusedBeforeStart(const TGallerySettings& settings, TRunHost& host,
                        std::vector<ReplacingFile::Seen>& pages, FolderHandle& handle,
                        std::uintmax_t copies) {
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
    std::vector<Target> targets;
    targets.reserve(static_cast<std::size_t>(count) + 1);
    if (!settings.StyleSheetPath.empty()) {
        FileFacts source;
        run.styleSheet = folder.KeyOf(settings.StyleSheetPath, &source);
        Target copy;
        copy.name = StyleSheetFileName(settings.StyleSheetPath);
        copy.size = source.size; // line breaks that become CR LF aside
        copy.isCopy = true;
        copy.key = folder.KeyOf(copy.name, &copy.facts);
        run.styleSheetCopy = copy.key;
        targets.push_back(std::move(copy));
    }
    const std::vector<std::uintmax_t> sizes = PageSizes(settings, pump);
    for (int index = 0; index < count; ++index) {
        host.PumpMessages();
        Target page;
        page.name = PageFileName(settings, index);
        page.size = sizes[static_cast<std::size_t>(index)];
        page.isFirstPage = index == 0;
        page.key = folder.KeyOf(page.name, &page.facts);
        if (index > 0 && page.key)
            run.numberedPages.insert(*page.key);
        targets.push_back(std::move(page));
    }

    // A picture is one of the targets only as a file that exists, or as a missing one under a
    // target's name: where no target exists, only pictures under such names are looked up.
    bool targetExists = false;
    std::set<std::string> missingNames;
    for (const Target& target : targets) {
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

    for (const Target& target : targets) {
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
    for (const Target& target : targets)
        if (!target.isCopy)
            pages.push_back(SeenAt(target));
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
    // The copies are looked at first: the free space must hold those to be made.
    WebCopies copies(settings);
    if (settings.MakeWebCopies)
        if (const std::string notice = copies.Check(host); !notice.empty()) {
            host.ShowNotice(notice);
            return;
        }
    std::vector<ReplacingFile::Seen> seen; // at each page's name, by the checks
    FolderHandle folder;
    if (RefusedBeforeStart(settings, host, seen, folder, copies.MostBytes()))
        return;
    if (!settings.MakeWebCopies) {
        const auto located = PicturesWithCoordinates(settings.SourceFolder, settings.Pictures,
                                                     [&host] { host.PumpMessages(); });
        if (!located.empty() && !host.AskYesNo(LocationQuestion(located), "Tessellon"))
            return;
    }

    const int count = static_cast<int>(settings.Pictures.size());
    // With copies the bar counts them first, then the pages.
    const int pagesFrom = settings.MakeWebCopies ? count : 0;
    ProgressShown progress(host, pagesFrom + count);
    // Into the folder that was checked, by its handle: another folder or a link put at its
    // path since is not written. Every name from here on is relative to it.
    if ((folder.fd >= 0 ? ::fchdir(folder.fd) : ::chdir(settings.SourceFolder.c_str())) != 0)
        throw EInOutError::FromErrno(errno);
    // What a killed run left here goes before anything new is written.
    const auto pump = [&host] { host.PumpMessages(); };
    ReplacingFile::SweepLeftovers(".", pump);
    if (!settings.StyleSheetPath.empty())
        CopyStyleSheet(settings.StyleSheetPath, pump);
    // Pages then name the copies; everything else in them stays as it was.
    TGallerySettings withCopies;
    if (settings.MakeWebCopies) {
        copies.Make(host, 0);
        withCopies = settings;
        for (std::size_t i = 0; i < settings.Pictures.size(); ++i)
            withCopies.Pictures[i] = copies.PageSource(i);
    }
    const TGallerySettings& pageSettings = settings.MakeWebCopies ? withCopies : settings;
    const std::string altAttribute = AltAttribute(settings);
    const NumberStrip strip(settings);

    PageFile page;
    page.SetPump(pump); // a batch of pages takes its names in steps
    try {
        for (int index = 0; index < count; ++index) {
            host.SetProgress(pagesFrom + index);
            const auto at = static_cast<std::size_t>(index);
            if (!OpenPageFile(page, PageFileName(settings, index), host,
                              at < seen.size() ? seen[at] : ReplacingFile::Seen{}))
                return;
            WritePageHead(page, settings);
            if (settings.MakePrevNext)
                WriteNeighbourLinks(page, settings, index);
            if (settings.LinksAtTop) {
                strip.Write(page, index);
                WritePictureBlock(page, pageSettings, index, altAttribute);
            } else {
                WritePictureBlock(page, pageSettings, index, altAttribute);
                strip.Write(page, index);
            }
            // A stop here discards the unfinished page.
            host.PumpMessages();
            WritePageFoot(page);
            ClosePageFile(page);
        }
        page.Settle();
    } catch (...) {
        // The pages closed before a stop or a failure still take their names; what leaves is
        // the stop or the first failure.
        page.SettleOnTheWayOut();
        throw;
    }
    progress.Hide();

    std::string closing = "\n\rПросмотреть результат ?";
    if (const auto unreadable = copies.Unreadable(); !unreadable.empty()) {
        std::string names;
        for (const std::string& name : unreadable)
            names += (names.empty() ? "" : ", ") + name;
        closing =
            "Эти фотографии не удалось прочитать, их страницы показывают оригиналы: " + names +
            "\n" + closing;
    }
    if (const auto tooLarge = copies.TooLarge(); !tooLarge.empty()) {
        std::string names;
        for (const std::string& name : tooLarge)
            names += (names.empty() ? "" : ", ") + name;
        closing = "Эти фотографии слишком велики для уменьшенных копий (прогрессивный JPEG), их "
                  "страницы показывают оригиналы: " +
                  names + "\n" + closing;
    }
    if (host.AskYesNo(closing, "Файлы успешно обработаны!"))
        host.OpenDocument(settings.FirstPageName);
}
