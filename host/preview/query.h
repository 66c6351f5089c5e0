// A URL query read strictly: parameters separated by '&' only, each one
// NAME=VALUE with one '=', a name that is short printable text, and no name
// twice. Anything else is refused rather than guessed at, with one line that
// names the parameter where it can.
#ifndef KELMORA_PREVIEW_QUERY_H
#define KELMORA_PREVIEW_QUERY_H

#include "preview/page_settings.h"

#include <string>

namespace krender::preview {

// Decodes `query` (as sent, without the '?'): %XX escapes, and '+' as a
// space. Throws UsageError("NAME: why") for a malformed or repeated pair.
PageParameters parse_query(const std::string& query);

// Adds `more` to `parameters`; a name already there is refused as repeated.
void merge_parameters(PageParameters& parameters, const PageParameters& more);

} // namespace krender::preview

#endif
