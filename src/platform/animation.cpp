/*
 * Turns an animation set's keys into poses and packs them into a byte block that can be rebuilt.
 * Both kinds of set are built through the key_list_set_t constructor, which sorts the keys and
 * fixes the period; the sampling and the callback search rely on that order. A position in seconds
 * is first folded into the period, then converted to ticks and looked up in each key list.
 * compress writes the names and keys out, and create_compressed_animation_set reads them back in
 * the same order, refuses a block that does not fit, and builds a set that is sampled by the same
 * code.
 */
#include "platform/animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace platform::anim {

using math::quaternion_t;
using math::vector3_t;

double animation_set_t::period_position(double position) const {
    const double p = period();
    // Also true for a NaN period; without it fmod by zero would make the position NaN.
    if (!(p > 0)) return 0;
    switch (playback()) {
    case playback_t::once:
        return std::clamp(position, 0.0, p);
    case playback_t::pingpong: {
        // One round trip lasts two periods and its second half is mirrored. With a period of 2,
        // position 3 gives 4 - 3 = 1, and position -1 becomes 3 and also gives 1.
        double r = std::fmod(position, 2 * p);
        if (r < 0) r += 2 * p;
        return r > p ? 2 * p - r : r;
    }
    case playback_t::loop:
    default: {
        // fmod keeps the sign of its first argument, so a negative remainder is lifted by one
        // period: with a period of 2, -0.5 becomes 1.5. A position exactly on the period's end
        // gives 0, not the period.
        double r = std::fmod(position, p);
        if (r < 0) r += p;
        return r;
    }
    }
}

// The first match is the earliest key only because callback_keys() is sorted. A returned
// key_position can be passed back in and compares exactly equal, since the same division yields it
// each time. On E_FAIL both outputs keep their old values.
result_t animation_set_t::callback(double position, bool include_position, double& key_position, void*& data) const {
    const double tps = ticks_per_second();
    for (const callback_key_t& k : callback_keys()) {
        const double at = k.time / tps;
        if (at > position || (include_position && at == position)) {
            key_position = at;
            data = k.data;
            return hr::s_ok;
        }
    }
    return hr::e_fail;
}

namespace {

template <class Key>
void sort_keys(std::vector<Key>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// The two overloads let sample serve every key type: the value's type picks linear or spherical
// interpolation.
vector3_t blend(vector3_t a, vector3_t b, float t) { return math::lerp(a, b, t); }
quaternion_t blend(const quaternion_t& a, const quaternion_t& b, float t) { return math::slerp(a, b, t); }

// The value at `ticks`: held before the first key and after the last.
template <class Key, class Value>
Value sample(const std::vector<Key>& keys, double ticks, Value identity) {
    if (keys.empty()) return identity;
    // Finds the first key strictly later than `ticks`, so a time exactly on a key starts from that
    // key, and among keys of equal time the last one counts.
    const auto next = std::upper_bound(keys.begin(), keys.end(), ticks, [](double t, const Key& k) { return t < k.time; });
    if (next == keys.begin()) return keys.front().value;
    if (next == keys.end()) return keys.back().value;
    const Key& a = *(next - 1);
    const Key& b = *next;
    const double span = b.time - a.time;
    // Keys at 0 and 10 sampled at 4 give t = 0.4.
    const float t = span > 0 ? static_cast<float>((ticks - a.time) / span) : 1.0f;
    return blend(a.value, b.value, t);
}

}  // namespace

key_list_set_t::key_list_set_t(std::string name, double ticks_per_second, playback_t playback,
                               std::vector<animation_keys_t> animations, std::vector<callback_key_t> callback_keys)
    : name_(std::move(name)),
      ticks_per_second_(ticks_per_second > 0 ? ticks_per_second : 1),
      playback_(playback),
      animations_(std::move(animations)),
      callback_keys_(std::move(callback_keys)) {
    // Starting from 0 keeps the period from going negative, and a set without keys gets a period
    // of 0. Callback keys do not lengthen it. A last key at 9600 with 4800 ticks per second gives
    // 2 seconds.
    double last = 0;
    for (auto& a : animations_) {
        // Sorting has to come before back() is read below, which is the latest time only in a
        // sorted list.
        sort_keys(a.scale);
        sort_keys(a.rotation);
        sort_keys(a.translation);
        if (!a.scale.empty()) last = std::max(last, a.scale.back().time);
        if (!a.rotation.empty()) last = std::max(last, a.rotation.back().time);
        if (!a.translation.empty()) last = std::max(last, a.translation.back().time);
    }
    sort_keys(callback_keys_);
    period_ = last / ticks_per_second_;
}

const std::string& key_list_set_t::animation_name(std::size_t index) const {
    if (index >= animations_.size()) throw std::out_of_range("animation index");
    return animations_[index].name;
}

// When several animations share a name, the lowest index is returned.
std::optional<std::size_t> key_list_set_t::animation_index(std::string_view name) const {
    for (std::size_t i = 0; i < animations_.size(); ++i)
        if (animations_[i].name == name) return i;
    return std::nullopt;
}

// The position is not wrapped here: a caller maps a track position through period_position first,
// or a time past the end just holds the last key. A bad index leaves the three outputs untouched.
result_t key_list_set_t::srt(double period_position, std::size_t index, vector3_t& scale, quaternion_t& rotation,
                             vector3_t& translation) const {
    if (index >= animations_.size()) return hr::e_invalidarg;
    const animation_keys_t& a = animations_[index];
    const double ticks = period_position * ticks_per_second_;
    scale = sample(a.scale, ticks, vector3_t{1, 1, 1});
    rotation = sample(a.rotation, ticks, quaternion_t{});
    translation = sample(a.translation, ticks, vector3_t{});
    return hr::s_ok;
}

keyframed_set_t::keyframed_set_t(std::string name, double ticks_per_second, playback_t playback,
                                 std::vector<animation_keys_t> animations, std::vector<callback_key_t> callback_keys)
    : key_list_set_t(std::move(name), ticks_per_second, playback, std::move(animations), std::move(callback_keys)) {}

// The block: "ANK1", the animation count, then per animation its name
// (length and bytes) and its three key lists (count, then time as a double
// and the value's floats), all little-endian as in memory. Keys are kept
// exactly, so a rebuilt set gives the very same poses.
namespace {

constexpr char block_magic[4] = {'A', 'N', 'K', '1'};

class block_writer_t {
public:
    explicit block_writer_t(std::vector<std::uint8_t>& out) : out_(out) {}
    template <class T>
    void put(const T& v) {
        // Copies the value's raw bytes, so T must be a plain type without pointers. Vectors and
        // quaternions take the overloads below, which write one component at a time and so no
        // padding.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        out_.insert(out_.end(), p, p + sizeof v);
    }
    void put(const vector3_t& v) { put(v.x), put(v.y), put(v.z); }
    void put(const quaternion_t& q) { put(q.x), put(q.y), put(q.z), put(q.w); }
    template <class Key>
    void keys(const std::vector<Key>& list) {
        put(static_cast<std::uint32_t>(list.size()));
        for (const Key& k : list) put(k.time), put(k.value);
    }

private:
    std::vector<std::uint8_t>& out_;
};

class block_reader_t {
public:
    explicit block_reader_t(std::span<const std::uint8_t> in) : in_(in) {}
    template <class T>
    bool get(T& v) {
        // at_ never passes the block's end, so the subtraction cannot wrap around.
        if (in_.size() - at_ < sizeof v) return false;
        // memcpy because names of any length leave the following values unaligned.
        std::memcpy(&v, in_.data() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    bool get(vector3_t& v) { return get(v.x) && get(v.y) && get(v.z); }
    bool get(quaternion_t& q) { return get(q.x) && get(q.y) && get(q.z) && get(q.w); }
    // A count is refused when the rest of the block cannot hold that many
    // entries of at least `least` bytes, so a bad block never allocates much.
    bool count(std::uint32_t& n, std::size_t least) { return get(n) && n <= (in_.size() - at_) / least; }
    template <class Key>
    bool keys(std::vector<Key>& list) {
        std::uint32_t n = 0;
        // With a 12-byte value a key takes at least 20 bytes, so 100 bytes left allow a count of
        // at most 5. The check must precede the resize.
        if (!count(n, sizeof(double) + sizeof(Key::value))) return false;
        list.resize(n);
        for (Key& k : list)
            if (!get(k.time) || !get(k.value)) return false;
        return true;
    }
    bool bytes(std::string& s, std::uint32_t n) {
        if (in_.size() - at_ < n) return false;
        s.assign(reinterpret_cast<const char*>(in_.data() + at_), n);
        at_ += n;
        return true;
    }
    bool done() const { return at_ == in_.size(); }

private:
    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
};

}  // namespace

// Only names and keys go into the block. The set's name, ticks per second, playback and callback
// keys must be supplied again on rebuilding; another tick rate would change the period.
result_t keyframed_set_t::compress(std::vector<std::uint8_t>& out) const {
    out.clear();
    block_writer_t w(out);
    for (char c : block_magic) w.put(c);
    w.put(static_cast<std::uint32_t>(animations().size()));
    for (const animation_keys_t& a : animations()) {
        w.put(static_cast<std::uint32_t>(a.name.size()));
        out.insert(out.end(), a.name.begin(), a.name.end());
        w.keys(a.scale);
        w.keys(a.rotation);
        w.keys(a.translation);
    }
    return hr::s_ok;
}

// The block is kept beside the decoded keys; poses come from the keys alone, and nothing here
// compares the two.
compressed_set_t::compressed_set_t(std::string name, double ticks_per_second, playback_t playback,
                                   std::vector<animation_keys_t> animations, std::vector<callback_key_t> callback_keys,
                                   std::vector<std::uint8_t> data)
    : key_list_set_t(std::move(name), ticks_per_second, playback, std::move(animations), std::move(callback_keys)),
      data_(std::move(data)) {}

result_t create_compressed_animation_set(std::string name, double ticks_per_second, playback_t playback,
                                         std::span<const std::uint8_t> data,
                                         std::span<const callback_key_t> callback_keys,
                                         std::shared_ptr<compressed_set_t>& out) {
    // Every failure below thus leaves `out` null. `data` and `callback_keys` must not view memory
    // that only the set held in `out` keeps alive, as it is released here before they are read.
    out.reset();
    block_reader_t r(data);
    char magic[4] = {};
    for (char& c : magic)
        if (!r.get(c)) return hr::e_invalidarg;
    if (std::memcmp(magic, block_magic, 4) != 0) return hr::e_invalidarg;
    std::uint32_t count = 0;
    // The least an animation takes: its name length and three key counts.
    if (!r.count(count, 4 * sizeof(std::uint32_t))) return hr::e_invalidarg;
    std::vector<animation_keys_t> animations(count);
    for (animation_keys_t& a : animations) {
        std::uint32_t length = 0;
        if (!r.get(length) || !r.bytes(a.name, length)) return hr::e_invalidarg;
        if (!r.keys(a.scale) || !r.keys(a.rotation) || !r.keys(a.translation)) return hr::e_invalidarg;
    }
    // Bytes left over after the last animation also make the block invalid.
    if (!r.done()) return hr::e_invalidarg;
    // Plain new, since the constructor is private and make_shared is not a friend. The block and
    // the callback keys are copied, but the keys' data pointers still belong to the caller.
    out.reset(new compressed_set_t(std::move(name), ticks_per_second, playback, std::move(animations),
                                   {callback_keys.begin(), callback_keys.end()}, {data.begin(), data.end()}));
    return hr::s_ok;
}

}  // namespace platform::anim
