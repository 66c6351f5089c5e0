// The live preview's settings as a page (or anyone who can reach the
// server) sends them: a URL query, decoded, into the same checks as the
// command line's lens flags. Any input must be refused with one line, leaving
// the settings as they were, or read into settings that survive the trip
// through page_query() bit for bit.
#include "common/errors.h"
#include "fuzz_check.h"
#include "preview/page_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace krender::preview;

// '&' separates parameters and the first '=' a name from its value, as
// servers split a query; the bytes in between are taken as they are.
PageParameters split_query(const std::string& query) {
    PageParameters parameters;
    std::string::size_type start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const auto equals = item.find('=');
        parameters.emplace(item.substr(0, equals),
                           equals == std::string::npos ? "" : item.substr(equals + 1));
        start = end + 1;
    }
    return parameters;
}

// The reason the parameters were refused, or "" when they were read.
std::string refusal_of(const PageParameters& parameters, PageSettings& settings) {
    try {
        read_page_settings(parameters, settings);
    } catch (const krender::UsageError& refused) {
        return refused.what();
    }
    return "";
}

PageParameters decoded(std::string query) {
    for (std::string::size_type at; (at = query.find("%2B")) != std::string::npos;) {
        query.replace(at, 3, "+");
    }
    return split_query(query);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const PageSettings before{{0.75f, 1.0f, 1.0f, 1.0f, 1}, false};
    PageSettings settings = before;
    const std::string problem =
        refusal_of(split_query(std::string(reinterpret_cast<const char*>(data), size)), settings);
    if (!problem.empty()) {
        CHECK(problem.find('\n') == std::string::npos && problem.find('\r') == std::string::npos);
        CHECK(problem.size() < 400);
        CHECK(same_settings(settings, before));
        return 0;
    }
    PageSettings again = before;
    CHECK(refusal_of(decoded(page_query(settings)), again).empty());
    CHECK(same_settings(again, settings) ||
          (settings.lens.amount != settings.lens.amount)); // NaN payloads may differ
    return 0;
}
