/*
 * Defines the title service's slot with its null fallback, and splits gallery entries into names.
 */
#include "olib/title_services.h"

namespace {
null_title_service_t null_title;
}  // namespace

orvik::service::slot_t<title_service_t> TitleService("title", null_title);

TitleEntryNames SplitTitleEntry(std::string_view entry) {
    TitleEntryNames result;
    const std::string_view text = entry.substr(0, title_entry_limit);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(title_name_separator, start);
        // A ninth piece exists only when a separator followed the eighth name, so even a trailing
        // "+" there makes the entry malformed.
        if (result.names.size() == title_entry_names) {
            result.tooMany = true;
            break;
        }
        result.names.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return result;
}
