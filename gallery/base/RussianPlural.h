// Russian nouns after a number take one of three forms: 1, 21, 101 "фотография"; 2 to 4, 22 to
// 24 "фотографии"; 0, 5 to 20, 25 to 30 "фотографий" (and 11 to 14 in every hundred).
#pragma once

#include <cstddef>

inline const char* RussianPlural(std::size_t count, const char* one, const char* few,
                                 const char* many) {
    const std::size_t lastTwo = count % 100, last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}
