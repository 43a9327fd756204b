// The size of every page of a run, known before the run writes a byte.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct PageCaption;
struct TGallerySettings;

// The byte count of each page, in page order, exactly as the writers produce it. A strip links
// every page, so the total grows as the square of the pictures: 50,000 pictures take about
// 78 GB. Costs time in proportion to the number of pictures only: the strip is formatted once.
// pump, when given, is called once per page; what it throws passes on. captions, when given,
// holds each page's caption (PageCaptions).
std::vector<std::uintmax_t> PageSizes(const TGallerySettings& settings,
                                      const std::function<void()>& pump = {},
                                      const std::vector<PageCaption>* captions = nullptr);
