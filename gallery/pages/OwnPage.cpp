// The head's generator line is written by WritePageHead; it is the one mark every version of
// the pages carries.
#include "gallery/pages/OwnPage.h"

#include "gallery/base/Product.h"

#include <string>

bool IsOwnPageHead(std::string_view bytes) {
    const std::size_t headEnd = bytes.find("\r\n</HEAD>\r\n");
    if (headEnd == std::string_view::npos)
        return false;
    const std::string_view head = bytes.substr(0, headEnd + 2);
    const std::size_t opened = head.find("<HEAD>\r\n");
    if (opened == std::string_view::npos || (opened > 0 && head[opened - 1] != '\n'))
        return false;
    static const std::string generator =
        std::string("\r\n<META NAME=\"GENERATOR\" CONTENT=\"") + Product::Name + "\">\r\n";
    return head.find(generator, opened + 6) != std::string_view::npos;
}
