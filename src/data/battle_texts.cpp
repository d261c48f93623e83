#include "data/battle_texts.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/binvalue.h"
#include "files/file_names.h"
#include "files/text_render_lock.h"
#include "olib/log_stream.h"
#include "olib/text_format.h"
#include "platform/text.h"

namespace orvik::Info {

namespace {

// The document's source name and lines, as the game's log has always shown them.
constexpr const char* source_path = "battle\\btText";
constexpr int line_value_type = 172;
constexpr int line_group_type = 181;
constexpr int line_root_type = 186;
constexpr int line_load = 190;

struct group_table_t {
    std::map<std::int32_t, text_holder_t> texts;
    std::map<std::int32_t, std::vector<text_holder_t>> lists;
};
using text_table_t = std::map<std::int32_t, group_table_t>;

struct state_t {
    // Set until the first load; the look-ups read the table without the lock
    // once it is clear.
    std::atomic<bool> needs_load{true};
    std::atomic<const text_table_t*> current{nullptr};
    // Every table ever installed, so that an entry once answered lives for
    // the run even when a test has the document read again.
    std::vector<std::unique_ptr<text_table_t>> tables;
};

state_t& state() {
    static state_t s;
    return s;
}

void warn(int line, std::u16string_view message) {
    LOG::write_line(source_path, line, LOG::level_t::warning, message);
}

// Equal texts of one document are stored once.
class text_pool_t {
public:
    shared_string_t intern(shared_string_t text) {
        if (text.empty()) return {};
        const auto it = pool_.find(text.view());
        if (it != pool_.end()) return it->second;
        // The key views the block that the pooled value keeps alive.
        const std::string_view key = text.view();
        return pool_.emplace(key, std::move(text)).first->second;
    }

private:
    std::unordered_map<std::string_view, shared_string_t> pool_;
};

bool is_text(const binvalue::value_t& v) {
    const unsigned kind = v.kind();
    return v.is_view() && (kind == binvalue::k_string || kind == binvalue::k_shared);
}

// An array item's text: scalars give their text (numbers in decimal), null
// and containers the empty text.
shared_string_t item_text(const binvalue::value_t& v) {
    if (!v.is_view() || v.kind() == binvalue::k_null) return {};
    binvalue::read_t<shared_string_t> r = v.to_text();
    return r.valid ? std::move(r.value) : shared_string_t();
}

void read_entry(group_table_t& group, std::string_view name, const binvalue::value_t& value, text_pool_t& pool) {
    const std::int32_t id = binvalue::text_to_int32(name);
    if (is_text(value)) {
        group.texts[id] = text_holder_t(pool.intern(item_text(value)));
        return;
    }
    if (const binvalue::array_t* items = value.array()) {
        if (items->empty()) return;
        group.texts[id] = text_holder_t(pool.intern(item_text(items->front())));
        if (items->size() < 2) return;
        std::vector<text_holder_t>& list = group.lists[id];
        for (const binvalue::value_t& item : *items) list.emplace_back(pool.intern(item_text(item)));
        return;
    }
    std::u16string message = u"btText unknown value type. ";
    platform::text::append_utf8_as_utf16(name, message);
    warn(line_value_type, message);
}

void read_document(text_table_t& table) {
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, 4, u"btText"));
    if (!file) {
        warn(line_load, u"btText load error.");
        return;
    }
    const std::uint8_t* pos = file.data.get();
    const binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    const binvalue::object_t* groups = root.object();
    if (!groups || groups->empty()) {
        warn(line_root_type, u"btText unknown root type.");
        return;
    }
    text_pool_t pool;
    for (const auto& [group_name, group_value] : groups->in_document_order()) {
        const std::int32_t group_number = binvalue::text_to_int32(group_name);
        const binvalue::object_t* entries = group_value->object();
        if (!entries) {
            warn(line_group_type, u"btText unknown group type.");
            continue;
        }
        group_table_t& group = table[group_number];
        for (const auto& [entry_name, entry_value] : entries->in_document_order())
            read_entry(group, entry_name, *entry_value, pool);
    }
}

const text_table_t& loaded_table() {
    state_t& s = state();
    if (s.needs_load.load(std::memory_order_acquire)) {
        std::lock_guard lock(GetTextRenderLock());
        if (s.needs_load.load(std::memory_order_relaxed)) load_bt_text();
    }
    return *s.current.load(std::memory_order_acquire);
}

}  // namespace

void load_bt_text() {
    state_t& s = state();
    std::lock_guard lock(GetTextRenderLock());
    auto table = std::make_unique<text_table_t>();
    read_document(*table);
    s.current.store(table.get(), std::memory_order_release);
    s.tables.push_back(std::move(table));
    // Cleared once the table is whole, so that a look-up that finds the flag
    // clear without the lock also finds every entry.
    s.needs_load.store(false, std::memory_order_release);
}

const text_holder_t* find_bt_text(std::int32_t group, std::int32_t id) {
    const text_table_t& table = loaded_table();
    const auto g = table.find(group);
    if (g == table.end()) return nullptr;
    const auto it = g->second.texts.find(id);
    return it == g->second.texts.end() ? nullptr : &it->second;
}

const text_holder_t* find_bt_text_entry(std::int32_t group, std::int32_t id, std::uint32_t index) {
    if (index == 0) return find_bt_text(group, id);
    const text_table_t& table = loaded_table();
    const auto g = table.find(group);
    if (g == table.end()) return nullptr;
    const auto it = g->second.lists.find(id);
    if (it == g->second.lists.end() || index >= it->second.size()) return nullptr;
    return &it->second[index];
}

void set_bt_text_needs_load() {
    std::lock_guard lock(GetTextRenderLock());
    state().needs_load.store(true, std::memory_order_release);
}

shared_wstring_t vformat_bt_text(std::int32_t id, std::span<const platform::fmt_arg_t> args) {
    const text_holder_t* entry = find_bt_text(0, id);
    shared_wstring_t text;
    (void)vformat_counted_string(text, entry ? std::u16string_view(entry->wide().c_str()) : std::u16string_view(u""),
                                 args);
    return text;
}

}  // namespace orvik::Info
