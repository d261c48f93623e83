#include "data/name_table.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/binvalue.h"
#include "files/file_names.h"

namespace orvik::Info::name_characters {

namespace {

struct state_t {
    std::mutex mutex;
    const name_table_t* current = nullptr;
    // Every table made, so that a reference once answered stays valid.
    std::vector<std::unique_ptr<name_table_t>> tables;
};

state_t& name_table_state() {
    static state_t s;
    return s;
}

// The value's text as wide text (an empty text is a text); nothing for
// values that have no text.
std::optional<shared_wstring_t> member_text(const binvalue::value_t& v) {
    switch (v.kind()) {
        case binvalue::k_null:
        case binvalue::k_false:
        case binvalue::k_true: return std::nullopt;
        default: break;
    }
    if (!v.is_view()) return std::nullopt;
    const binvalue::string_table_t* strings = v.table().get();
    binvalue::read_t<shared_wstring_t> r = binvalue::to_wide_text(v.item(), v.end(), strings);
    if (!r.valid) return std::nullopt;
    return std::move(r.value);
}

void name_table_read_document(name_table_t& table) {
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, 4, u"btName2"));
    if (!file || file.size == 0) return;
    const std::uint8_t* pos = file.data.get();
    const binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    const binvalue::object_t* members = root.object();
    if (!members) return;
    for (const auto& [name, value] : members->in_document_order()) {
        // A member without a name has no key character: it cannot be placed.
        if (name.empty()) continue;
        const std::optional<shared_wstring_t> text = member_text(*value);
        if (!text) continue;
        const shared_wstring_t wide_name = shared_wstring_t::from_utf8(name.data(), name.data() + name.size());
        if (wide_name.empty()) continue;
        shared_wstring_t& entry = table[wide_name.c_str()[0]];
        shared_wstring_t::append(entry, entry, *text);
    }
}

}  // namespace

const name_table_t& name_table() {
    state_t& s = name_table_state();
    std::lock_guard lock(s.mutex);
    if (!s.current) {
        auto table = std::make_unique<name_table_t>();
        name_table_read_document(*table);
        s.current = table.get();
        s.tables.push_back(std::move(table));
    }
    return *s.current;
}

void drop_name_table() {
    state_t& s = name_table_state();
    std::lock_guard lock(s.mutex);
    s.current = nullptr;
}

}  // namespace orvik::Info::name_characters
