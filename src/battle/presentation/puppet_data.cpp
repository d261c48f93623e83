/*
 * Loads the puppet table "btPuppet" into a shared_t and hands the same copy to everyone for as
 * long as somebody holds it. get_shared finds or builds that copy, load_puppets parses the file,
 * and the reader walks the tree from groups to puppets to animations and their settings. Entries
 * of the wrong shape are skipped one by one, so the rest still loads. Animation names are stored
 * upper-cased. The check and the store in get_shared take no lock, so calls must not run at the
 * same time.
 */
#include "battle/presentation/puppet_data.h"

#include <cmath>
#include <unordered_set>
#include <utility>

#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/file_names.h"

namespace orvik::puppet {

namespace {

constexpr std::int32_t data_file_category = 4;

// The one reference the process keeps: the live puppets own the data.
std::weak_ptr<shared_t>& shared_reference() {
    static std::weak_ptr<shared_t> reference;
    return reference;
}

// How a group key reads: its kind letter, suffix style and model flag.
struct group_kind_t {
    std::uint8_t kind;
    std::int32_t suffix_style;
    std::int32_t model_flag;
};

// Lower-case keys share a table with their capital: groups "a" and "A" both fill kind 'A', with
// suffix styles 1 and 0. Any other key is its own kind.
group_kind_t group_kind(char key) {
    switch (key) {
        case 'a': return {'A', 1, 0};
        case 's': return {'S', 1, 0};
        case 'm': return {'M', 0, 1};
        default: return {static_cast<std::uint8_t>(key), 0, 0};
    }
}

bool is_number(const binvalue::value_t& v) {
    const unsigned kind = v.kind();
    return kind == binvalue::k_signed || kind == binvalue::k_unsigned || kind == binvalue::k_float;
}

bool is_text(const binvalue::value_t& v) {
    const unsigned kind = v.kind();
    return kind == binvalue::k_string || kind == binvalue::k_shared;
}

// One load's reader: equal names share one string.
class reader_t {
public:
    // Keeps a reference, so `shared` must outlive the reader.
    explicit reader_t(shared_t& shared) : shared_(shared) {}

    void read(const binvalue::value_t& root) {
        const binvalue::object_t* groups = root.object();
        if (!groups) return;
        // Order matters: when an animation setting comes twice, the later one overwrites the
        // earlier.
        for (const auto& [key, group] : groups->in_document_order()) {
            if (key.size() != 1 || !group->object()) continue;
            read_group(group_kind(key[0]), *group->object());
        }
    }

private:
    void read_group(const group_kind_t& kind, const binvalue::object_t& group) {
        for (const auto& [key, puppet] : group.in_document_order()) {
            const binvalue::object_t* members = puppet->object();
            if (!members) continue;
            puppet_inf_t* record = nullptr;
            for (const auto& [member_key, value] : members->in_document_order()) {
                // The record is made at the first member, so a puppet with an empty object gets
                // none. A puppet already read from another group of the same kind is continued,
                // not replaced.
                if (!record) record = &shared_.kinds[kind.kind][wide(key)];
                read_member(kind, *record, member_key, *value);
            }
        }
    }

    void read_member(const group_kind_t& kind, puppet_inf_t& record, std::string_view key,
                     const binvalue::value_t& value) {
        if (key == ".l") {
            each_element(value, [&](const binvalue::value_t& v) {
                // Attach names keep their case, unlike animation names, and repeated lists add up.
                if (shared_string_t text; read_text(v, text)) record.attach_names.push_back(narrow(text));
            });
        } else if (key == ".s") {
            each_element(value, [&](const binvalue::value_t& v) {
                bool reads = true;
                // The fallback runs only when the value does not read as an integer; it clears
                // `reads` and yields -1. A written -1 is dropped as well, so [3, -1, 5] appends 3
                // and 5.
                const std::int32_t index = v.to_int_or([&] { return reads = false, -1; });
                if (reads && index != -1) record.shadow_attach.push_back(index);
            });
        } else if (key.size() == 2 && key[0] == '.') {
            // Reserved for further puppet settings.
        } else {
            // Longer keys that begin with a dot also end up here and count as animation names.
            read_animation(kind, record, key, value);
        }
    }

    void read_animation(const group_kind_t& kind, puppet_inf_t& record, std::string_view key,
                        const binvalue::value_t& value) {
        // These two belong to the whole puppet, and each animation sets them again: for a puppet
        // in both "A" and "a", the group read last decides.
        record.suffix_style = kind.suffix_style;
        record.model_flag = kind.model_flag;
        const shared_string_t name = narrow(upper_name(key));
        const binvalue::object_t* members = value.object();
        // Short form: a value that is not an object is taken as the parts list itself.
        if (!members) {
            read_parts(record, name, value);
            return;
        }
        // The first character of a setting's key is free; the second says
        // what it holds.
        for (const auto& [setting, v] : members->in_document_order()) {
            // Both ".A" and "xA" therefore set the parts; keys of another length are skipped.
            if (setting.size() != 2) continue;
            switch (setting[1]) {
                case 'A': read_parts(record, name, *v); break;
                case 'P': read_depth_bias(record, name, *v); break;
                case 'V': read_follow_up(record, name, *v); break;
                default: break;
            }
        }
    }

    void read_parts(puppet_inf_t& record, const shared_string_t& name, const binvalue::value_t& value) {
        const binvalue::array_t* elements = value.array();
        if (!elements) return;
        // The list is built aside and put in place only when it holds a part, so an unusable one
        // neither creates an animation nor clears parts read before.
        auto parts = std::make_shared<std::vector<anime_part_t>>();
        for (const binvalue::value_t& element : *elements) {
            const binvalue::array_t* fields = element.array();
            if (!fields || fields->empty()) continue;
            bool reads = true;
            // The first field must read as an integer, since the flags decide what the later
            // fields mean; without it the part is dropped.
            const std::int32_t flags = fields->front().to_int_or([&] { return reads = false, 0; });
            if (!reads) continue;
            // The end mark is cleared here, so a bit set in the file never reaches a stored part.
            parts->push_back(read_part(flags & ~part_end_mark, *fields));
        }
        if (parts->empty()) return;
        anime_inf_t& anime = animation(record, name);
        if (!anime.source) anime.source = std::make_unique<anime_src_t>();
        anime.source->parts = std::move(parts);
    }

    // After the flags the fields come in the fixed order duration, count, start, name, each
    // present only when its bit is set. With just the count and name bits, [flags, 3, "walk"]
    // gives count 3 and name "WALK". A wrong bit would shift every field after it.
    anime_part_t read_part(std::int32_t flags, const binvalue::array_t& fields) {
        anime_part_t part;
        part.flags = flags;
        std::size_t next = 1;
        // An array shorter than its flags promise leaves the remaining members at their defaults.
        const auto more = [&] { return next < fields.size(); };
        if ((flags & part_has_duration) && more()) part.set_duration(fields[next++].to_double(0.0));
        if ((flags & part_has_count) && more()) part.set_count(fields[next++].to_int(0));
        if ((flags & part_has_start) && more()) part.start = fields[next++].to_double(0.0);
        if ((flags & part_has_name) && more()) {
            if (shared_string_t text; read_text(fields[next++], text)) part.name = narrow(upper_name(text.view()));
        }
        return part;
    }

    // Takes a bare number or a list of number and front flag: [0.5, true] gives a bias of 0.5 with
    // `front` set.
    void read_depth_bias(puppet_inf_t& record, const shared_string_t& name, const binvalue::value_t& value) {
        const binvalue::value_t* number = &value;
        const binvalue::value_t* front = nullptr;
        if (const binvalue::array_t* elements = value.array()) {
            if (elements->empty()) return;
            number = &elements->front();
            if (elements->size() > 1) front = &(*elements)[1];
        }
        // Checked before the animation is looked up, so a bad value creates no entry.
        if (!is_number(*number)) return;
        anime_inf_t& anime = animation(record, name);
        anime.depth_bias = number->to_float(std::numeric_limits<float>::quiet_NaN());
        // Reset first, so a later setting without a flag does not inherit `front` from an earlier
        // one.
        anime.front = false;
        if (front) {
            if (const auto flag = front->to_bool(); flag.valid) anime.front = flag.value;
        }
    }

    void read_follow_up(puppet_inf_t& record, const shared_string_t& name, const binvalue::value_t& value) {
        // read_text also accepts scalars that are not strings; this test keeps a number from
        // becoming an animation name.
        if (!is_text(value)) return;
        shared_string_t text;
        if (!read_text(value, text)) return;
        animation(record, name).follow_up = narrow(upper_name(text.view()));
    }

    // Makes the entry at first use, so parts, depth bias and follow-up of one animation meet in
    // one record whatever their order. `name` must already be upper-cased, or the settings would
    // split over two keys.
    static anime_inf_t& animation(puppet_inf_t& record, const shared_string_t& name) {
        std::shared_ptr<anime_inf_t>& anime = record.animations[name];
        if (!anime) anime = std::make_shared<anime_inf_t>();
        return *anime;
    }

    // A scalar's text; containers and null do not read as one.
    static bool read_text(const binvalue::value_t& v, shared_string_t& out) {
        if (!v.is_view() || v.kind() == binvalue::k_null) return false;
        const auto text = v.to_text();
        if (!text.valid) return false;
        out = text.value;
        return true;
    }

    // Each element of an array, or the value itself when it is none.
    template <typename F>
    static void each_element(const binvalue::value_t& value, F&& f) {
        if (const binvalue::array_t* elements = value.array()) {
            for (const binvalue::value_t& element : *elements) f(element);
        } else {
            f(value);
        }
    }

    // insert returns the string already in the set when an equal one is there, so the first copy
    // is the one shared.
    shared_string_t narrow(const shared_string_t& s) { return *narrow_names_.insert(s).first; }
    shared_wstring_t wide(std::string_view utf8) {
        shared_wstring_t w = shared_wstring_t::from_utf8(utf8.data(), utf8.data() + utf8.size());
        return *wide_names_.insert(std::move(w)).first;
    }

    shared_t& shared_;
    // Both sets go with the reader, so names are shared within one load only.
    std::unordered_set<shared_string_t, narrow_name_hash> narrow_names_;
    std::unordered_set<shared_wstring_t, wide_name_hash, wide_name_equal> wide_names_;
};

}  // namespace

// Changes only ASCII letters; bytes of multi-byte UTF-8 characters pass through unchanged, so the
// text stays valid.
shared_string_t upper_name(std::string_view name) {
    if (name.empty()) return shared_string_t();
    shared_string_t out = shared_string_t::allocate(static_cast<std::int32_t>(name.size()));
    char* chars = out.data();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        chars[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// Never inserts: an unknown kind or name gives null, where `record` would create an empty entry.
puppet_inf_t* shared_t::find(std::uint8_t kind, const shared_wstring_t& name) {
    const auto table = kinds.find(kind);
    if (table == kinds.end()) return nullptr;
    const auto found = table->second.find(name);
    return found == table->second.end() ? nullptr : &found->second;
}

puppet_inf_t& shared_t::record(std::uint8_t kind, const shared_wstring_t& name) { return kinds[kind][name]; }

void read_puppets(const binvalue::value_t& root, shared_t& shared) { reader_t(shared).read(root); }

void load_puppets(shared_t& shared) {
    const file_data_t file = load_named_file(CreateFileName(DataFileNames, data_file_category, u"btPuppet"));
    // A missing or empty file leaves the table empty and reports nothing to the caller.
    if (!file || file.size == 0) return;
    const std::uint8_t* pos = file.data.get();
    binvalue::value_t root = binvalue::parse(pos, file.data.get() + file.size);
    read_puppets(root, shared);
    // The tree's scalars point into the file: it goes first.
    root.clear();
}

std::shared_ptr<shared_t> get_shared() {
    std::weak_ptr<shared_t>& reference = shared_reference();
    // Succeeds while any holder is left; once the last one lets go, the next call reads the file
    // again.
    if (std::shared_ptr<shared_t> held = reference.lock()) return held;
    auto shared = std::make_shared<shared_t>();
    load_puppets(*shared);
    // Stored only after loading, so an exception on the way leaves no half-filled table for later
    // calls. An empty table from a missing file is kept like any other.
    reference = shared;
    return shared;
}

}  // namespace orvik::puppet
