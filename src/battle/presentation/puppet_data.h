// The puppets' named animations, read from the battle data document
// "btPuppet": for every kind letter and puppet name, the animations as
// timelines of the part's native animations, their depth bias and
// follow-up, and the attach points the shadow hangs under.
//
// The data is made when the first live puppet asks for it, is owned only by
// the live puppets, and is read again when a puppet is made after all of
// them have gone. Animations are compiled into their timelines in place the
// first time any puppet plays them (puppet_playback.h). Main thread only.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "olib/shared_string.h"

namespace orvik::binvalue {
class value_t;
}

namespace orvik::puppet {

// What a step of an animation gives; the flags say which fields hold.
inline constexpr std::int32_t part_has_duration = 1;
inline constexpr std::int32_t part_has_count = 2;
inline constexpr std::int32_t part_has_start = 4;
inline constexpr std::int32_t part_has_name = 8;
// Marks the end of a compiled timeline; the document cannot set it.
inline constexpr std::int32_t part_end_mark = std::numeric_limits<std::int32_t>::min();

// One step of an animation.
struct anime_part_t {
    std::int32_t flags = 0;
    // The duration (a double) and the repeat count share one 8-byte field:
    // the count is kept in its low 32 bits. A step that gives both has the
    // count overwrite the low half of the duration's bits; that rounding of
    // the duration is deliberate, as the data files were made for it. The
    // field is read and written through bit_cast and masks so that it means
    // the same on any host.
    std::uint64_t duration_or_count = 0;
    double start = 0.0;
    // Upper case; null when the step names no native animation.
    shared_string_t name;

    double duration() const noexcept { return std::bit_cast<double>(duration_or_count); }
    std::int32_t count() const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(duration_or_count & low_word));
    }
    void set_duration(double seconds) noexcept { duration_or_count = std::bit_cast<std::uint64_t>(seconds); }
    void set_count(std::int32_t count) noexcept {
        duration_or_count = (duration_or_count & ~low_word) | static_cast<std::uint32_t>(count);
    }

    static constexpr std::uint64_t low_word = 0xFFFFFFFFull;
};

// The steps of an animation as the document gives them, shared between the
// kind's default puppet and the puppets that borrow its animation.
struct anime_src_t {
    std::shared_ptr<std::vector<anime_part_t>> parts = std::make_shared<std::vector<anime_part_t>>();
};

// One named animation.
struct anime_inf_t {
    // The steps until the animation is compiled; null afterwards.
    std::unique_ptr<anime_src_t> source = std::make_unique<anime_src_t>();
    // Time in seconds to step; the last entry is the end mark. Empty until
    // compiled.
    std::map<double, anime_part_t> timeline;
    // The end mark's time once compiled.
    double length = 0.0;
    // Upper case; null for none.
    shared_string_t follow_up;
    // The document has no key for it.
    double follow_up_start = std::numeric_limits<double>::quiet_NaN();
    // World units; not-a-number when the animation gives none.
    float depth_bias = std::numeric_limits<float>::quiet_NaN();
    bool front = false;

    bool compiled() const noexcept { return source == nullptr; }
};

struct narrow_name_hash {
    std::size_t operator()(const shared_string_t& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};
struct wide_name_hash {
    std::size_t operator()(const shared_wstring_t& s) const noexcept {
        return std::hash<std::u16string_view>()(s.view());
    }
};
struct wide_name_equal {
    bool operator()(const shared_wstring_t& a, const shared_wstring_t& b) const noexcept {
        return shared_wstring_t::equals(a, b);
    }
};

using anime_map_t = std::unordered_map<shared_string_t, std::shared_ptr<anime_inf_t>, narrow_name_hash>;

// One puppet of the document.
struct puppet_inf_t {
    anime_map_t animations;
    // Made up on demand from the part's native animations of the same name,
    // for plays once and for looping plays.
    anime_map_t once_fallbacks;
    anime_map_t loop_fallbacks;
    // The group's sprite direction suffix style and model flag.
    std::int32_t suffix_style = 0;
    std::int32_t model_flag = 0;
    // ".l": the attach points' frame names, as written.
    std::vector<shared_string_t> attach_names;
    // ".s": indexes into attach_names of the points the shadow hangs under.
    std::vector<std::int32_t> shadow_attach;
};

using puppet_table_t = std::unordered_map<shared_wstring_t, puppet_inf_t, wide_name_hash, wide_name_equal>;

// The shared puppet data: kind letter, then puppet name. Records are never
// removed, so a pointer to one stays valid while the data lives.
struct shared_t {
    std::map<std::uint8_t, puppet_table_t> kinds;

    // The record of a puppet, or null when the document has none.
    puppet_inf_t* find(std::uint8_t kind, const shared_wstring_t& name);
    // The record of a puppet, made empty when the document has none.
    puppet_inf_t& record(std::uint8_t kind, const shared_wstring_t& name);
};

// The shared data: the one still held by a live puppet, or a new one read
// from the document. Only the callers own it; the process keeps a weak
// reference.
std::shared_ptr<shared_t> get_shared();

// Reads "btPuppet" into the data. A missing or unreadable document, or one
// whose root is no object, leaves it empty.
void load_puppets(shared_t& shared);
// The same on a parsed document's root.
void read_puppets(const binvalue::value_t& root, shared_t& shared);

// Animation names are compared in upper case (ASCII letters only, so that
// the result does not depend on the locale).
shared_string_t upper_name(std::string_view name);

}  // namespace orvik::puppet
