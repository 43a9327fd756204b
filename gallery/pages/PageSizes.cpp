// The writers themselves give the sizes: each page's head, neighbour line, picture block and foot
// go into a measuring page file, and the strip, the only part that grows with the gallery, says
// its own size. No page text is written out twice, so a writer that changes changes the sizes.
#include "gallery/pages/PageSizes.h"

#include "gallery/base/GallerySettings.h"
#include "gallery/pages/NumberStrip.h"
#include "gallery/pages/PageCaptions.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"
#include "gallery/pages/PageWriters.h"

#include <string>

std::vector<std::uintmax_t> PageSizes(const TGallerySettings& settings,
                                      const std::function<void()>& pump,
                                      const std::vector<PageCaption>* captions) {
    const int count = static_cast<int>(settings.Pictures.size());
    std::vector<std::uintmax_t> sizes;
    if (count == 0)
        return sizes;
    sizes.reserve(static_cast<std::size_t>(count));

    PageFile page(PageFile::Mode::Measure);
    WritePageHead(page, settings);
    WritePageFoot(page);
    const std::uintmax_t frame = page.TakeMeasured();

    const std::string altAttribute = AltAttribute(settings);
    const NumberStrip strip(settings);
    for (int index = 0; index < count; ++index) {
        if (pump)
            pump();
        const PageCaption* caption =
            captions ? &(*captions)[static_cast<std::size_t>(index)] : nullptr;
        // A caption changes the head too: its title is the page's own.
        std::uintmax_t pageFrame = frame;
        if (caption) {
            WritePageHead(page, settings, -1, caption);
            WritePageFoot(page);
            pageFrame = page.TakeMeasured();
        }
        if (settings.MakeOverview) {
            WritePageBrowsing(page, settings, index);
            WriteOverviewLink(page);
        }
        if (settings.MakePrevNext)
            WriteNeighbourLinks(page, settings, index);
        WritePictureBlock(page, settings, index, altAttribute, caption);
        sizes.push_back(pageFrame + page.TakeMeasured() + strip.Size(index));
    }
    return sizes;
}
