// The road of one run: checks, progress, folder, style sheet, one page per picture, question.
#include "gallery/run/GalleryRun.h"

#include "gallery/base/Errors.h"
#include "gallery/base/WebFolder.h"
#include "gallery/files/FolderFiles.h"
#include "gallery/files/ReplacingFile.h"
#include "gallery/pages/NumberStrip.h"
#include "gallery/pages/OverviewPage.h"
#include "gallery/pages/PageCaptions.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"
#include "gallery/pages/PageWriters.h"
#include "gallery/pages/StyleSheet.h"
#include "gallery/photos/CameraDetails.h"
#include "gallery/photos/PhotoDescriptions.h"
#include "gallery/photos/PhotoLocation.h"
#include "gallery/photos/WebCopies.h"
#include "gallery/removal/GalleryRemoval.h"
#include "gallery/run/ClosingQuestion.h"
#include "gallery/run/RunChecks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Hides the progress window on every way out of a run.
class ProgressShown {
public:
    ProgressShown(TRunHost& host, int max, int copies) : host_(host) {
        host_.ShowProgress(max, copies);
    }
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

// Removes, in the current folder, what LeftoversOf names. Files that are not the program's, or
// that change meanwhile, stay.
RemovalOutcome RemoveLeftovers(const TGallerySettings& settings,
                               const std::function<void()>& pump) {
    GalleryRemoval removal(".", LeftoversOf(settings, AT_FDCWD), pump);
    if (removal.NothingToRemove())
        return RemovalOutcome{{}, removal.KeptAtLook()};
    return removal.Remove();
}

} // namespace

GalleryRemoval::Only LeftoversOf(const TGallerySettings& settings, int folderFd) {
    GalleryRemoval::Only only;
    const int count = static_cast<int>(settings.Pictures.size());
    const std::string first = FoldedName(settings.FirstPageName);
    for (int index = std::max(count, 1);; ++index) {
        const std::string name = PageFileName(settings, index);
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (FoldedName(name) != first)
            only.pages.push_back(name);
    }
    std::set<std::string> pictures(settings.Pictures.begin(), settings.Pictures.end());
    // A copy or a thumbnail goes once its photo is neither in the gallery nor in the folder.
    only.copy = [pictures = std::move(pictures), folderFd](const std::string& copy) {
        const auto gone = [&](const std::string& photo) {
            struct stat info {};
            return !pictures.contains(photo) &&
                   ::fstatat(folderFd, photo.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
                   errno == ENOENT;
        };
        const std::string photo = ThumbnailPhoto(copy);
        return gone(copy) && (photo.empty() || gone(photo));
    };
    return only;
}

std::vector<std::string> LeftoversToRemove(const TGallerySettings& settings) {
    const int folder = ::open(settings.SourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw EInOutError::FromErrno(errno);
    try {
        const GalleryRemoval look(settings.SourceFolder, LeftoversOf(settings, folder));
        std::vector<std::string> names = look.ToRemove();
        ::close(folder);
        return names;
    } catch (...) {
        ::close(folder);
        throw;
    }
}

namespace {

void Build(const TGallerySettings& settings, TRunHost& host,
           const std::vector<std::string>* descriptions) {
    if (settings.Pictures.empty()) {
        host.ShowNotice("Выбранная директория пуста!");
        return;
    }
    // The copies are looked at first: the free space must hold those to be made.
    WebCopies copies(settings);
    const bool makesInWeb = settings.MakeWebCopies || settings.MakeOverview;
    if (makesInWeb)
        if (const std::string notice = copies.Check(host); !notice.empty()) {
            host.ShowNotice(notice);
            return;
        }
    // Read from the photos themselves, before any copy without their metadata is made.
    std::vector<PageCaption> captions;
    if (settings.CaptionsFromDescriptions && descriptions)
        captions = PageCaptions(settings, *descriptions);
    else if (settings.CaptionsFromDescriptions)
        captions =
            PageCaptions(settings, PhotoDescriptions(settings.SourceFolder, settings.Pictures,
                                                     [&host] { host.PumpMessages(); }));
    const std::vector<PageCaption>* pageCaptions =
        settings.CaptionsFromDescriptions ? &captions : nullptr;
    std::vector<ReplacingFile::Seen> seen; // at each page's name, by the checks
    FolderHandle folder;
    if (RefusedBeforeStart(settings, host, seen, folder, copies.MostBytes(), pageCaptions))
        return;
    if (!settings.MakeWebCopies) {
        const auto located = PicturesWithCoordinates(settings.SourceFolder, settings.Pictures,
                                                     [&host] { host.PumpMessages(); });
        if (!located.empty()) {
            // The originals publish the camera's details too, wherever they are.
            const CameraDetailCounts camera = CountCameraDetails(
                settings.SourceFolder, settings.Pictures, [&host] { host.PumpMessages(); });
            if (!host.AskYesNo(LocationQuestion(located, camera), LocationQuestionCaption,
                               TYesDoes::Irreversible))
                return;
        }
    }

    const int count = static_cast<int>(settings.Pictures.size());
    // With copies or thumbnails the bar counts them first, then the pages.
    const int pagesFrom = makesInWeb ? count : 0;
    ProgressShown progress(host, pagesFrom + count, pagesFrom);
    // Into the folder that was checked, by its handle: another folder or a link put at its
    // path since is not written. Every name from here on is relative to it.
    if ((folder.fd >= 0 ? ::fchdir(folder.fd) : ::chdir(settings.SourceFolder.c_str())) != 0)
        throw EInOutError::FromErrno(errno);
    // What a killed run left here goes before anything new is written.
    const auto pump = [&host] { host.PumpMessages(); };
    ReplacingFile::SweepLeftovers(".", pump);
    if (!settings.StyleSheetPath.empty())
        CopyStyleSheet(settings.StyleSheetPath, pump);
    // A page or a copy that cannot be created ends the run in one way, wherever it is found:
    // when it is opened, while the copies' workers write, or when it takes its name.
    try {
        // Pages then name the copies; everything else in them stays as it was.
        TGallerySettings withCopies;
        if (makesInWeb)
            if (const std::string notice = copies.Make(host, 0); !notice.empty()) {
                host.ShowNotice(notice);
                return;
            }
        if (settings.MakeWebCopies) {
            // A photo that got no copy is shown as it is, with the place it carries.
            const auto located = PicturesWithCoordinates(".", copies.WithoutCopy(), pump);
            if (!located.empty()) {
                const CameraDetailCounts camera =
                    CountCameraDetails(".", copies.WithoutCopy(), pump);
                if (!host.AskYesNo(LocationQuestion(located, camera, true), LocationQuestionCaption,
                                   TYesDoes::Irreversible))
                    return;
            }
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
                const std::string name = PageFileName(settings, index);
                if (!OpenPageFile(page, name, at < seen.size() ? seen[at] : ReplacingFile::Seen{}))
                    throw EFileNotCreated(0, name);
                const PageCaption* caption = pageCaptions ? &captions[at] : nullptr;
                WritePageHead(page, settings, index, caption);
                if (settings.MakePrevNext)
                    WriteNeighbourLinks(page, settings, index);
                if (settings.LinksAtTop) {
                    if (settings.MakeOverview)
                        WriteOverviewLink(page);
                    strip.Write(page, index);
                    WritePictureBlock(page, pageSettings, index, altAttribute, caption);
                } else {
                    WritePictureBlock(page, pageSettings, index, altAttribute, caption);
                    if (settings.MakeOverview)
                        WriteOverviewLink(page);
                    strip.Write(page, index);
                }
                // A stop here discards the unfinished page.
                host.PumpMessages();
                WritePageFoot(page);
                ClosePageFile(page);
            }
            // The overview comes last: while it is missing or old, its pages are all there.
            if (settings.MakeOverview) {
                const auto at = static_cast<std::size_t>(count);
                if (!OpenPageFile(page, OverviewFileName,
                                  at < seen.size() ? seen[at] : ReplacingFile::Seen{}))
                    throw EFileNotCreated(0, OverviewFileName);
                std::vector<std::string> sources;
                for (std::size_t i = 0; i < settings.Pictures.size(); ++i)
                    sources.push_back(copies.OverviewSource(i));
                WriteOverview(page, settings, sources, pageCaptions);
                ClosePageFile(page);
            }
            page.Settle();
        } catch (...) {
            // The pages closed before a stop or a failure still take their names; what leaves is
            // the stop or the first failure.
            page.SettleOnTheWayOut();
            throw;
        }
    } catch (const EFileNotCreated& failure) {
        host.ShowNotice(failure.what());
        return;
    }
    // What earlier runs left that this gallery no longer shows goes, with the care of taking
    // a gallery back.
    const RemovalOutcome leftovers = RemoveLeftovers(settings, pump);
    progress.Hide();

    std::vector<std::string> usersCopies = copies.UsersOwn();
    for (const KeptFile& kept : leftovers.kept)
        if (kept.changedCopy)
            usersCopies.push_back(kept.name);
    RunRemarks remarks{copies.Unreadable(), copies.TooLarge(), usersCopies};
    for (const std::string& name : leftovers.removed)
        ++(name.find('/') == std::string::npos ? remarks.removedPages : remarks.removedCopies);
    const ClosingQuestion closing = AskToView(remarks);
    if (host.AskYesNo(closing.text, closing.caption, TYesDoes::Harmless))
        host.OpenDocument(settings.MakeOverview ? OverviewFileName : settings.FirstPageName);
}

} // namespace

void BuildGallery(const TGallerySettings& settings, TRunHost& host) {
    Build(settings, host, nullptr);
}

void BuildGallery(const TGallerySettings& settings, TRunHost& host,
                  std::vector<std::string> descriptions) {
    Build(settings, host,
          descriptions.size() == settings.Pictures.size() ? &descriptions : nullptr);
}
