// The preview page: one HTML file with its styles and script, built into the
// program (page.html beside this file), so it needs no file and no network.
#ifndef KELMORA_PREVIEW_PAGE_H
#define KELMORA_PREVIEW_PAGE_H

#include <string_view>

namespace krender::preview {

std::string_view preview_page();

} // namespace krender::preview

#endif
