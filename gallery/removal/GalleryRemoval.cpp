// Everything goes through one handle on the folder and names listed in it, so a folder renamed
// or swapped meanwhile changes nothing of what is removed, and no name is followed as a link.
// Only what the program can tell as its own goes: a page by its head, a web copy by its mark.
// Each file is looked at again just before its name is removed; one that has changed since
// the look is kept.
#include "gallery/removal/GalleryRemoval.h"

#include "gallery/base/Cp1251.h"
#include "gallery/base/Descriptor.h"
#include "gallery/base/Errors.h"
#include "gallery/base/ReadAt.h"
#include "gallery/base/SystemCause.h"
#include "gallery/base/TextDecoding.h"
#include "gallery/base/WebFolder.h"
#include "gallery/files/FolderFiles.h"
#include "gallery/files/HeldFolder.h"
#include "gallery/pages/OwnPage.h"
#include "gallery/pages/PictureSignature.h"
#include "gallery/photos/WebCopyMark.h"
#include "gallery/photos/WebCopyStamp.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

// Inode numbers of a FUSE file system are the FUSE library's own; exFAT through FUSE numbers a
// file anew once the kernel has forgotten its name, though the file has not changed.
constexpr long FuseMagic = 0x65735546;

// Why a file opened without following links could not be opened: such an open fails with
// ELOOP when the name has become a link since it was looked at.
std::string OpenCause(int err) {
    return err == ELOOP ? "символическая ссылка" : CauseWords(err);
}

// Names pages of every run carry: "foto.html", "01.html", "index.htm".
bool NamedLikePage(const std::string& name) {
    const std::string folded = FoldedName(name);
    const auto endsWith = [&folded](std::string_view end) {
        return folded.size() > end.size() && folded.ends_with(end);
    };
    return endsWith(".html") || endsWith(".htm");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The file name a page head's style-sheet link names, undoing what the page writer did to it:
// Windows-1251 bytes and character references back to UTF-8, entities back to characters,
// percent escapes back to bytes. Empty when the head links none.
std::string LinkedStyleSheet(std::string_view head) {
    static constexpr std::string_view Link =
        "\r\n<LINK rel=\"stylesheet\" type=\"text/css\" href=\"";
    const std::size_t start = head.find(Link);
    if (start == std::string_view::npos)
        return {};
    const std::size_t from = start + Link.size();
    const std::size_t end = head.find("\">\r\n", from);
    if (end == std::string_view::npos)
        return {};
    const std::string_view href = head.substr(from, end - from);
    std::string text;
    for (std::size_t at = 0; at < href.size(); ++at) {
        const auto byte = static_cast<unsigned char>(href[at]);
        if (byte == '&') {
            const std::size_t semicolon = href.find(';', at);
            if (semicolon == std::string_view::npos)
                return {};
            const std::optional<char32_t> c =
                ReferencedCharacter(href.substr(at + 1, semicolon - at - 1));
            if (!c)
                return {};
            AppendUtf8(text, *c);
            at = semicolon;
        } else {
            AppendUtf8(text, Cp1251ToUnicode(byte));
        }
    }
    std::string name;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 &&
            HexValue(text[at + 2]) >= 0) {
            name.push_back(static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2])));
            at += 2;
        } else {
            name.push_back(text[at]);
        }
    }
    if (name.find('/') != std::string::npos)
        return {};
    return name;
}

// The names of the folder open as fd, "." and ".." left out, in byte order.
std::vector<std::string> ListNames(int fd, const std::string& folderPath) {
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(own >= 0 ? ::fdopendir(own) : nullptr,
                                                      &::closedir);
    if (!listing) {
        const int err = errno;
        if (own >= 0)
            ::close(own);
        throw EGalleryError("Не удаётся прочитать папку «" + folderPath + "»: " + CauseWords(err));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        throw EGalleryError("Не удаётся прочитать папку «" + folderPath +
                            "»: " + CauseWords(errno));
    std::sort(names.begin(), names.end());
    return names;
}

// The listed spelling under which the folder finds name: name itself, or on a file system
// that folds case the listed name it folds to; empty when there is none.
std::string ListedSpelling(int fd, const std::vector<std::string>& listed,
                           const std::string& name) {
    if (std::binary_search(listed.begin(), listed.end(), name))
        return name;
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    const std::string folded = FoldedName(name);
    for (const std::string& candidate : listed)
        if (FoldedName(candidate) == folded)
            return candidate;
    return {};
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "страницу", "страницы", "страниц" after count.
std::string PagesWord(std::size_t count) {
    const std::size_t lastTwo = count % 100;
    const std::size_t last = count % 10;
    if (last == 1 && lastTwo != 11)
        return "страницу";
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return "страницы";
    return "страниц";
}

} // namespace

GalleryRemoval::GalleryRemoval(const std::string& folder, Only only, std::function<void()> pump)
    : GalleryRemoval(folder, std::optional<Only>(std::move(only)), std::move(pump)) {}

GalleryRemoval::GalleryRemoval(const std::string& folder, std::function<void()> pump)
    : GalleryRemoval(folder, std::optional<Only>(), std::move(pump)) {}

GalleryRemoval::GalleryRemoval(const std::string& folder, std::optional<Only> only,
                               std::function<void()> pump)
    : folderPath_(folder), pump_(std::move(pump)), only_(std::move(only)) {
    if (only_)
        std::sort(only_->pages.begin(), only_->pages.end());
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        throw EGalleryError("Не удаётся открыть папку «" + folder + "»: " + CauseWords(errno));
    struct statfs system {};
    if (::fstatfs(folder_, &system) == 0 && static_cast<long>(system.f_type) == FuseMagic)
        inodesStable_ = false;
    LookAtFolder();
}

GalleryRemoval::~GalleryRemoval() {
    if (web_ >= 0)
        ::close(web_);
    if (folder_ >= 0)
        ::close(folder_);
}

void GalleryRemoval::LookAtFolder() {
    const std::vector<std::string> listed = ListNames(folder_, folderPath_);
    std::vector<Seen> pages;
    std::vector<KeptFile> kept;
    for (const std::string& name : listed) {
        if (only_ && !std::binary_search(only_->pages.begin(), only_->pages.end(), name))
            continue;
        Pump();
        struct stat named {};
        if (::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool likePage = NamedLikePage(name);
        if (S_ISLNK(named.st_mode)) {
            if (likePage)
                kept.push_back({name, "символическая ссылка"});
            continue;
        }
        if (!S_ISREG(named.st_mode)) {
            if (likePage && !S_ISDIR(named.st_mode))
                kept.push_back({name, "не обычный файл"});
            continue;
        }
        // O_NONBLOCK: what was a file a moment ago may be a pipe now.
        const Descriptor file(::openat(folder_, name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
            if (likePage)
                kept.push_back({name, "не удаётся прочитать: " + OpenCause(errno)});
            continue;
        }
        if (!S_ISREG(info.st_mode) || info.st_dev != named.st_dev || info.st_ino != named.st_ino)
            continue; // replaced meanwhile: not what was looked at
        std::string head = ReadAt(file.get(), 0, OwnPageHeadBytes);
        if (IsOwnPageHead(head)) {
            pages.push_back({name, info.st_dev, info.st_ino, info.st_size, info.st_mtim,
                             info.st_ctim, std::move(head)});
        } else if (likePage) {
            const bool picture =
                LooksLikePicture(std::string_view(head).substr(0, PictureSignatureBytes));
            kept.push_back({name, picture ? "фотография" : "не страница галереи"});
        }
    }

    // The style sheets the pages link stay, even one that looks like a page.
    std::vector<std::string> sheets;
    for (const Seen& page : pages) {
        const std::string linked = LinkedStyleSheet(page.head);
        if (linked.empty())
            continue;
        const std::string spelling = ListedSpelling(folder_, listed, linked);
        if (!spelling.empty() && std::find(sheets.begin(), sheets.end(), spelling) == sheets.end())
            sheets.push_back(spelling);
    }
    std::sort(sheets.begin(), sheets.end());
    for (const std::string& sheet : sheets) {
        std::erase_if(pages, [&sheet](const Seen& page) { return page.name == sheet; });
        std::erase_if(kept, [&sheet](const KeptFile& file) { return file.name == sheet; });
        kept.push_back({sheet, "файл стилей"});
    }
    pages_ = std::move(pages);
    keptAtLook_ = std::move(kept);
    styleSheets_ = std::move(sheets);
    LookAtWebFolder(listed);
    std::sort(keptAtLook_.begin(), keptAtLook_.end(),
              [](const KeptFile& a, const KeptFile& b) { return a.name < b.name; });
}

void GalleryRemoval::LookAtWebFolder(const std::vector<std::string>& listed) {
    const std::string name = ListedSpelling(folder_, listed, std::string(WebCopyFolder));
    if (name.empty())
        return;
    struct stat named {};
    if (::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISLNK(named.st_mode)) {
        keptAtLook_.push_back({name, "символическая ссылка"});
        return;
    }
    if (!S_ISDIR(named.st_mode))
        return;
    web_ = ::openat(folder_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (web_ < 0) {
        keptAtLook_.push_back({name, "не удаётся открыть: " + OpenCause(errno)});
        return;
    }
    webName_ = name;
    const bool coarse = CoarseTimes(web_);
    for (const std::string& entry : ListNames(web_, folderPath_ + "/" + name)) {
        if (only_ && !only_->copy(entry))
            continue;
        Pump();
        const std::string shown = name + "/" + entry;
        struct stat inWeb {};
        if (::fstatat(web_, entry.c_str(), &inWeb, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(inWeb.st_mode)) {
            keptAtLook_.push_back({shown, "символическая ссылка"});
            continue;
        }
        if (!S_ISREG(inWeb.st_mode)) {
            keptAtLook_.push_back({shown, S_ISDIR(inWeb.st_mode) ? "папка" : "не обычный файл"});
            continue;
        }
        const Descriptor file(::openat(web_, entry.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
            keptAtLook_.push_back({shown, "не удаётся прочитать: " + OpenCause(errno)});
            continue;
        }
        if (!S_ISREG(info.st_mode) || info.st_dev != inWeb.st_dev || info.st_ino != inWeb.st_ino)
            continue;
        auto stamp = WebCopyStamp::Read(ReadAt(file.get(), 0, 4096));
        if (!stamp)
            stamp = WebCopyStamp::ReadFrom(file.get());
        // A thumbnail's photo is its name less the suffix, where no photo has its whole name.
        struct stat photo {};
        bool photoThere = ::fstatat(folder_, entry.c_str(), &photo, AT_SYMLINK_NOFOLLOW) == 0;
        if (const std::string thumbnailOf = ThumbnailPhoto(entry);
            !photoThere && !thumbnailOf.empty())
            photoThere = ::fstatat(folder_, thumbnailOf.c_str(), &photo, AT_SYMLINK_NOFOLLOW) == 0;
        if (stamp &&
            !stamp->CopyAsLeft(file.get(), info, photoThere ? &photo.st_mtim : nullptr, coarse))
            keptAtLook_.push_back({shown, "веб-копия изменена после создания", false, true});
        else if (CarriesWebCopyMark(file.get()))
            copies_.push_back(
                {entry, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, {}});
        else
            keptAtLook_.push_back({shown, "не веб-копия"});
    }
}

std::string GalleryRemoval::Question(const std::string& folderShown) const {
    const std::size_t count = pages_.size();
    std::string question = "Удалить " + std::to_string(count) + " " + PagesWord(count) +
                           " галереи из папки «" + folderShown +
                           "»? Фотографии и файл стилей останутся.";
    if (!copies_.empty())
        question += "\nВеб-копии фотографий в папке «" + webName_ + "» (" +
                    std::to_string(copies_.size()) + ") тоже будут удалены.";
    if (!styleSheets_.empty()) {
        std::string names;
        for (const std::string& sheet : styleSheets_)
            names += (names.empty() ? "«" : ", «") + sheet + "»";
        question += styleSheets_.size() == 1 ? "\nФайл стилей " + names + " останется."
                                             : "\nФайлы стилей " + names + " останутся.";
    }
    return question;
}

std::string GalleryRemoval::NothingToRemoveNotice(const std::string& folderShown) {
    return "В папке «" + folderShown + "» нет страниц галереи.";
}

std::string GalleryRemoval::ReadOnlyReason() const {
    struct statvfs disk {};
    if (::fstatvfs(folder_, &disk) == 0 && (disk.f_flag & ST_RDONLY))
        return "Папка «" + folderPath_ +
               "» на диске, доступном только для чтения: ничего не удалено";
    if (::faccessat(folder_, ".", W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return "Папка «" + folderPath_ + "» доступна только для чтения: ничего не удалено";
    return {};
}

bool GalleryRemoval::Unchanged(int folder, const Seen& seen) const {
    const Descriptor file(::openat(folder, seen.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_dev != seen.device || (inodesStable_ && info.st_ino != seen.inode) ||
        info.st_size != seen.size || !SameTime(info.st_mtim, seen.modified) ||
        !SameTime(info.st_ctim, seen.changed))
        return false;
    if (seen.head.empty()) // a web copy
        return CarriesWebCopyMark(file.get());
    return ReadAt(file.get(), 0, OwnPageHeadBytes) == seen.head;
}

void GalleryRemoval::RemoveFiles(int folder, const std::vector<Seen>& files,
                                 const std::string& prefix, RemovalOutcome& outcome) {
    for (const Seen& seen : files) {
        Pump();
        const std::string shown = prefix + seen.name;
        if (!Unchanged(folder, seen)) {
            outcome.kept.push_back({shown, "изменился после просмотра", true});
            continue;
        }
        if (::unlinkat(folder, seen.name.c_str(), 0) != 0) {
            outcome.kept.push_back({shown, "не удаётся удалить: " + CauseWords(errno), true});
            continue;
        }
        outcome.removed.push_back(shown);
    }
}

std::vector<std::string> GalleryRemoval::ToRemove() const {
    std::vector<std::string> names;
    for (const Seen& seen : pages_)
        names.push_back(seen.name);
    if (web_ >= 0)
        for (const Seen& seen : copies_)
            names.push_back(webName_ + "/" + seen.name);
    return names;
}

RemovalOutcome GalleryRemoval::Remove() {
    if (removed_)
        throw EGalleryError("Галерея из папки «" + folderPath_ + "» уже удалена");
    removed_ = true;
    if (const std::string reason = ReadOnlyReason(); !reason.empty())
        throw EGalleryError(reason);
    RemovalOutcome outcome;
    try {
        RemoveFiles(folder_, pages_, "", outcome);
        if (web_ >= 0)
            RemoveWebFolder(outcome);
    } catch (...) {
        // A removal stopped part way is synced too: what it removed stays removed after a
        // power cut. The stop is what the user hears of.
        SyncFolders();
        throw;
    }
    // A removal that said it was done is done on the disk too.
    if (const int err = SyncFolders(); err != 0)
        throw EInOutError::FromErrno(err);
    outcome.kept.insert(outcome.kept.end(), keptAtLook_.begin(), keptAtLook_.end());
    std::stable_sort(outcome.kept.begin(), outcome.kept.end(),
                     [](const KeptFile& a, const KeptFile& b) { return a.name < b.name; });
    return outcome;
}

void GalleryRemoval::RemoveWebFolder(RemovalOutcome& outcome) {
    const std::size_t removedPages = outcome.removed.size();
    RemoveFiles(web_, copies_, webName_ + "/", outcome);
    // The web folder goes once it is empty, if the copies were what it held; a folder named
    // web that held nothing of the program's is the user's.
    if (!only_ && outcome.removed.size() > removedPages) {
        struct stat now {};
        struct stat opened {};
        if (::fstatat(folder_, webName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            ::fstat(web_, &opened) == 0 && S_ISDIR(now.st_mode) && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino) {
            if (::unlinkat(folder_, webName_.c_str(), AT_REMOVEDIR) == 0) {
                outcome.removed.push_back(webName_);
                webRemoved_ = true;
            } else if (errno == ENOTEMPTY || errno == EEXIST)
                outcome.kept.push_back({webName_, "в папке остались другие файлы"});
            else
                outcome.kept.push_back({webName_, "не удаётся удалить: " + CauseWords(errno)});
        }
    } else if (!only_ && !copies_.empty()) {
        outcome.kept.push_back({webName_, "в папке остались другие файлы"});
    }
}

// The web folder first, then the folder that held it; the first failure is the one told. A web
// folder removed is gone with its parent's sync (and a FUSE volume may not find it to sync).
int GalleryRemoval::SyncFolders() const {
    const int web = web_ >= 0 && !webRemoved_ ? HeldFolder::SyncOpen(web_) : 0;
    const int folder = HeldFolder::SyncOpen(folder_);
    return web != 0 ? web : folder;
}
