// Every input of one gallery run, as the main window gathers it at the press of its button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TGallerySettings {
    std::string SourceFolder;          // absolute path of the picture folder
    std::vector<std::string> Pictures; // bare file names, one page each, in this order
    bool LinksAtTop = true;
    bool MakePrevNext = false;
    std::string PrevText = "<-предыдущая";
    std::string NextText = "следующая->";
    bool ClickToNext = true;
    std::string AltText = "Следующая...";
    std::string FirstPageName = "foto.html";
    std::int32_t LinksPerRow = 10;
    std::string ActiveLinkColour = "white";
    std::string StyleSheetPath;
    std::string BodyAttributes =
        "bgcolor=\"black\" text=\"red\" link=\"gold\" alink=\"red\" vlink=\"blue\"";
    std::string Separator = "|";
    std::string UnderPhotoText = "<br><font color=Red>Мои фотографии!</font>";
    // Pages show copies for the web (smaller, upright, without the camera's metadata) made
    // in the subfolder "web", instead of the originals.
    bool MakeWebCopies = false;
    // Each page shows the photo's own description under it and as its alt text, has a title
    // and declares its language (PhotoDescriptions, PageCaptions).
    bool CaptionsFromDescriptions = false;
    // Pictures are in the order the photos were taken (DateTakenOrder): the file list shows
    // that order while this is on, and the run takes Pictures as it is given.
    bool OrderByDateTaken = false;
    // An overview page, index.html, with a thumbnail of every photo linking to its page; every
    // page links back to it and follows the arrow keys and swipes.
    bool MakeOverview = false;

    bool operator==(const TGallerySettings&) const = default;
};
