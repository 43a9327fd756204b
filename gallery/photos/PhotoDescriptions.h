// A photo's description as its captions show it: a text file beside it, else its metadata.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The description of picture in the folder open as folder (a descriptor): the text file named
// as the picture with ".txt" added ("a.jpg.txt"), else with ".txt" in place of its extension
// ("a.txt"), UTF-8 or, where not UTF-8, Windows-1251; else what ReadPhotoMetadata finds. UTF-8,
// without blanks at either end; empty when there is none.
std::string PhotoDescription(int folder, const std::string& picture);

// The descriptions of pictures in folder, in list order; pump is called once per picture. A
// picture or a folder that cannot be read has none.
std::vector<std::string> PhotoDescriptions(const std::string& folder,
                                           const std::vector<std::string>& pictures,
                                           const std::function<void()>& pump = {});

// Pictures in the order they were taken (InDateTakenOrder) and, when asked, their descriptions
// (PhotoDescriptions) in that order: each photo is opened and its metadata read once for both.
struct DescribedByDate {
    std::vector<std::string> pictures;
    std::vector<std::string> descriptions; // empty unless asked for
};
DescribedByDate InDateTakenOrderDescribed(const std::string& folder,
                                          const std::vector<std::string>& pictures,
                                          bool withDescriptions,
                                          const std::function<void()>& pump = {});

// The most of a text file beside a photo that is read.
inline constexpr std::size_t MostSidecarRead = 64 * 1024;
