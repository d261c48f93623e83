// Fixtures for the interface text tests: language packs written as CBOR
// into a temporary folder and read back through the document loader, and
// the interface text reports caught as they reach the log.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "files/file_test_support.h"
#include "files/log_lines.h"
#include "files/ui_text_document.h"

namespace files_test {

// Reports go straight to the log (its path is fixed, in the temporary
// folder) and are caught there.
class ui_reports_t {
public:
    ui_reports_t() { orvik::LOG::set_log_file_path(tree_.game("test.log")); }
    ~ui_reports_t() {
        UiText::flush_log_buffer();
        orvik::LOG::set_log_file_path(u"");
    }
    const log_lines_t& log() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    log_lines_t lines_;  // first: it clears the path, which the constructor then fixes
    temp_tree_t tree_;
};

// The pack written as CBOR and loaded as the program loads it.
inline std::optional<nlohmann::json> load_pack(const nlohmann::json& root, const std::u16string& name = u"lang_xx") {
    temp_tree_t tree;
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_cbor(root);
    tree.write(platform::text::utf16_to_utf8(name) + ".bin",
               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return UiText::LoadDocument(tree.root(), name);
}

}  // namespace files_test
