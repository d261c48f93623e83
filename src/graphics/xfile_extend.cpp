/*
 * Turns a keyword text into a list of entries and manages the counted texture pointers their
 * records hold. ParseToken appends an entry for each texture or material keyword and reads its
 * name, then ParseBody fills the last entry until the next such keyword, which it pushes back for
 * ParseToken to read again. Settings the text leaves out keep the defaults given when the entry is
 * made. A wrong token stops the parse with false, and the entries made so far stay in the list.
 * FindEntry then searches that list.
 */
#include "graphics/xfile_extend.h"

#include <algorithm>

#include "graphics/d3d_texture.h"
#include "graphics/text_keywords.h"
#include "olib/random.h"

// The member defaults leave the grass values at zero, so they are drawn here. The move constructor
// skips this because Assign overwrites them.
MaterialExtendRecord::MaterialExtendRecord() { ResetGrass(); }

MaterialExtendRecord::~MaterialExtendRecord() { ReleaseTextures(); }

// Copying is deleted, so this constructor is what lets the entries vector grow. A texture counted
// once goes to two in Assign and back to one when the source lets go.
MaterialExtendRecord::MaterialExtendRecord(MaterialExtendRecord&& other) noexcept {
    Assign(other);
    // The references move with the values.
    other.ReleaseTextures();
}

void MaterialExtendRecord::ReleaseTextures() {
    for (graphics::D3DTexture*& frame : animation_frames) {
        if (frame) frame->Release();
        // Nulling each slot makes a second call harmless, as when the destructor runs on a record
        // already moved from. The vector keeps its length.
        frame = nullptr;
    }
    if (texture) texture->Release();
    texture = nullptr;
}

void MaterialExtendRecord::Assign(const MaterialExtendRecord& other) {
    // Without this return, ReleaseTextures would null the very pointers that are copied further
    // down.
    if (this == &other) return;
    // The copy holds its own references, so both records may be destroyed.
    for (graphics::D3DTexture* frame : other.animation_frames)
        if (frame) frame->AddRef();
    if (other.texture) other.texture->AddRef();
    // Must come before the pointers are overwritten below, or the references this record held
    // could no longer be released.
    ReleaseTextures();
    depth_test = other.depth_test;
    depth_write = other.depth_write;
    cull = other.cull;
    depth_bias = other.depth_bias;
    bump_texture = other.bump_texture;
    bump_value = other.bump_value;
    normal_map_texture = other.normal_map_texture;
    normal_map_value = other.normal_map_value;
    multi_layer_texture = other.multi_layer_texture;
    std::copy_n(other.multi_layer_values, 2, multi_layer_values);
    scroll_mode = other.scroll_mode;
    std::copy_n(other.scroll_values, 3, scroll_values);
    transparency_value2 = other.transparency_value2;
    std::copy_n(other.unused_words, 8, unused_words);
    transparency_value1 = other.transparency_value1;
    unused_float1 = other.unused_float1;
    transparency_alpha = other.transparency_alpha;
    unused_float2 = other.unused_float2;
    animation_frames = other.animation_frames;
    animation_value = other.animation_value;
    std::copy_n(other.grass_values, 4, grass_values);
    fur_count = other.fur_count;
    fur_value = other.fur_value;
    std::copy_n(other.water_values, 2, water_values);
    cube_map_texture = other.cube_map_texture;
    texture = other.texture;
}

// Also run for every grass keyword, so values the text omits are drawn afresh for that entry. The
// last one lies between 0 and pi.
void MaterialExtendRecord::ResetGrass() {
    grass_values[0] = 0.01f;
    grass_values[1] = 0.002f;
    grass_values[2] = random_float({0.8f, 1.6f});
    grass_values[3] = random_float({0.0f, 1.0f}) * 3.1415927f;
}

namespace {

// Folds only A to Z; other bytes must match exactly. Both strings must end together: "grass"
// against "grass01" leaves the loop at 5 with '0' still unread, so they differ.
bool xfile_extend_equal_folded(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// The result is stored as the entry's blend, where 1 is also the default. The -1 for any other
// keyword is what ParseBody tests to refuse the text.
std::int32_t blend_value(keyword::id_t id) {
    switch (id) {
    case keyword::none: return 0;
    case keyword::copy: return 1;
    case keyword::copya: return 2;
    case keyword::copym: return 3;
    case keyword::mask: return 4;
    case keyword::step: return 5;
    case keyword::multi: return 6;
    case keyword::anti: return 7;
    case keyword::alpha0: return 8;
    case keyword::alpha: return 9;
    case keyword::alpha2: return 10;
    case keyword::alpha3: return 11;
    case keyword::add0: return 12;
    case keyword::add: return 13;
    case keyword::sub: return 14;
    default: return -1;
    }
}

constexpr const char* message_unknown = "拡張データの記述が間違ってます。%s";
// Has no %s, so it goes straight to Report instead of through Fail, which supplies the current
// token.
constexpr const char* message_no_name = "名前の指定がありません。";

void set_flag(std::uint32_t& flags, std::uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

}  // namespace

CXFileExtend::CXFileExtend() : CTextLoader("CXFileExtend") {}

CXFileExtend::~CXFileExtend() = default;

// The pointer leads into the entries vector, so it must not be kept across a parse that appends
// more. The name must not be null.
const XFileExtendEntry* CXFileExtend::FindEntry(std::int32_t kind, const char* name) const {
    for (const XFileExtendEntry& e : entries)
        if (e.kind == kind && xfile_extend_equal_folded(e.name, name)) return &e;
    return nullptr;
}

// A null first token gives true and adds nothing. Entries are appended without clearing earlier
// ones.
bool CXFileExtend::ParseToken(char* token) {
    while (token) {
        const keyword::id_t id = keyword::find(token);
        // Only the first token of the text can fail here, since ParseBody returns true just at one
        // of these two keywords or at the end of the text.
        if (id != keyword::texture && id != keyword::material) return Fail(message_unknown);
        XFileExtendEntry& entry = entries.emplace_back();
        entry.kind = id == keyword::texture ? XFileExtendEntry::kind_texture : XFileExtendEntry::kind_material;
        // The name may be any token, even one beginning with "@".
        const char* name = NextToken();
        if (!name) {
            Report(message_no_name);
            return false;
        }
        // Copied into the entry because the token lies in the buffer that exists only while
        // parsing.
        entry.name = name;
        if (!ParseBody(NextToken())) return false;
        // Gives the keyword ParseBody pushed back, or null when the text has ended.
        token = NextToken();
    }
    return true;
}

// Each case reads its own arguments, and the loop then fetches the next keyword. An optional
// argument that meets an "@" token hands it back, so that token is read here as a keyword. A null
// token is an entry without settings.
bool CXFileExtend::ParseBody(char* token) {
    using a = argument_t;
    for (; token; token = NextToken()) {
        // Relies on ParseToken having appended the entry first.
        XFileExtendEntry& e = entries.back();
        MaterialExtendRecord& r = e.record;
        const keyword::id_t id = keyword::find(token);
        switch (id) {
        case keyword::texture:
        case keyword::material: PushBack(); return true;
        case keyword::blend: {
            const std::int32_t value = blend_value(keyword::find(NextToken()));
            if (value < 0) return Fail("ブレンドの指定が間違ってます。%s");
            e.blend = value;
            break;
        }
        case keyword::layer: {
            std::int32_t layer = 0;
            if (IntegerArgument(layer, false) != a::present || layer < 0 || layer > 15)
                return Fail("レイヤーの指定が間違ってます。%s");
            e.layer = layer;
            break;
        }
        case keyword::zenable:
        case keyword::zwrite: {
            const keyword::id_t word = keyword::find(NextToken());
            // The two keywords share this code but differ in their third word: usew is accepted
            // only after zenable and only just after zwrite. Either is stored as 2.
            const keyword::id_t third = id == keyword::zenable ? keyword::usew : keyword::only;
            if (word != keyword::true_word && word != keyword::false_word && word != third)
                return Fail(id == keyword::zenable ? "Ｚバッファチェックの指定が間違ってます。%s"
                                                   : "Ｚバッファ書き込みの指定が間違ってます。%s");
            (id == keyword::zenable ? r.depth_test : r.depth_write) =
                word == keyword::true_word ? 1 : word == keyword::false_word ? 0 : 2;
            break;
        }
        case keyword::cull: {
            const keyword::id_t word = keyword::find(NextToken());
            std::int32_t value = 0;
            switch (word) {
            case keyword::none: value = 1; break;
            case keyword::cw: value = 2; break;
            case keyword::ccw: value = 3; break;
            case keyword::cw_ccw: value = 12; break;
            case keyword::ccw_cw: value = 13; break;
            default: return Fail("カリングの指定が間違ってます。%s");
            }
            r.cull = value;
            break;
        }
        case keyword::poket:
        case keyword::clip:
        case keyword::trans: {
            // These three replace plain but not each other: poket followed by clip turns the
            // default 0x3001 into 0x3006.
            e.flags &= ~xfile_flag::plain;
            e.flags |= id == keyword::poket ? xfile_flag::poket : id == keyword::clip ? xfile_flag::clip : xfile_flag::trans;
            if (id != keyword::trans) break;
            std::int32_t alpha = 0;
            a got = RealArgument(r.transparency_value1, true);
            if (got == a::present) got = IntegerArgument(alpha, true);
            if (got == a::present) {
                // The text gives alpha on a scale of 255, so 102 becomes 0.4, the same as the
                // default. The value is not clamped.
                r.transparency_alpha = static_cast<float>(alpha) / 255.0f;
                got = IntegerArgument(r.transparency_value2, true);
            }
            // Absent is no error, as all three arguments are optional; reading stops at the first
            // one missing.
            if (got == a::wrong) return Fail("トランスの指定が間違ってます。%s");
            break;
        }
        case keyword::grass: {
            e.flags |= xfile_flag::grass;
            r.ResetGrass();
            float values[5] = {};
            int n = 0;
            a got = a::present;
            while (n < 5 && (got = RealArgument(values[n], true)) == a::present) ++n;
            if (got == a::wrong) return Fail("草揺れの指定が間違ってます。%s");
            for (int i = 0; i < n && i < 3; ++i) r.grass_values[i] = values[i];
            // The third and fourth numbers are the ends of a range: 0.8 and 1.6 draw one value
            // between them. With equal numbers, or without a fourth, the third is used as it
            // stands.
            if (n >= 4 && values[3] != values[2]) r.grass_values[2] = RandomFloat(values[2], values[3]);
            if (n >= 5) r.grass_values[3] = values[4];
            break;
        }
        case keyword::fur: {
            e.flags |= xfile_flag::fur;
            // Set again here so that a repeated fur keyword does not inherit the numbers of an
            // earlier one.
            r.fur_count = 6;
            r.fur_value = 1.0f;
            a got = IntegerArgument(r.fur_count, true);
            if (got == a::present) got = RealArgument(r.fur_value, true);
            if (got == a::wrong) return Fail("ファーの指定が間違ってます。%s");
            break;
        }
        case keyword::water: {
            e.flags |= xfile_flag::water | xfile_flag::water_wave;
            r.water_values[0] = 0.06f;
            r.water_values[1] = 0.02f;
            a got = RealArgument(r.water_values[0], true);
            if (got == a::present) got = RealArgument(r.water_values[1], true);
            if (got == a::wrong) return Fail("水面の指定が間違ってます。%s");
            // A second value of 0 keeps water but drops water_wave: 0.06 and 0 leave the default
            // flags at 0x3011.
            if (r.water_values[1] == 0) e.flags &= ~xfile_flag::water_wave;
            break;
        }
        case keyword::reflect: e.flags |= xfile_flag::reflect; break;
        case keyword::reflect_caster: {
            std::int32_t value = 0;
            if (IntegerArgument(value, false) != a::present) return Fail("特殊な映り込み対象物の指定が間違ってます。%s");
            // Two separate bits give three states: 1 sets the first, 0 sets the second, and with
            // neither the text said nothing about it.
            e.flags |= value ? xfile_flag::reflect_caster : xfile_flag::reflect_not_caster;
            break;
        }
        case keyword::bump:
        case keyword::bumpmap: {
            if (!WideNameArgument(r.bump_texture)) return Fail("バンプの指定が間違ってます。%s");
            // Set only once the name has been read; the number after it may be missing but not
            // malformed.
            e.flags |= xfile_flag::bump;
            if (IntegerArgument(r.bump_value, true) == a::wrong) return Fail("バンプの指定が間違ってます。%s");
            break;
        }
        case keyword::cubemap: {
            if (!WideNameArgument(r.cube_map_texture)) return Fail("キューブマップの指定が間違ってます。%s");
            e.flags |= xfile_flag::cube_map;
            break;
        }
        case keyword::normalmap: {
            if (!WideNameArgument(r.normal_map_texture)) return Fail("法線マップの指定が間違ってます。%s");
            e.flags |= xfile_flag::normal_map;
            if (RealArgument(r.normal_map_value, true) == a::wrong) return Fail("法線マップの指定が間違ってます。%s");
            break;
        }
        case keyword::multi_layer: {
            constexpr const char* message = "マルチレイヤ－の指定が間違ってます。%s";
            if (!WideNameArgument(r.multi_layer_texture)) return Fail(message);
            e.flags |= xfile_flag::multi;
            a got = RealArgument(r.multi_layer_values[0], true);
            if (got == a::present) got = RealArgument(r.multi_layer_values[1], true);
            if (got == a::wrong) return Fail(message);
            break;
        }
        case keyword::scroll: {
            constexpr const char* message = "スクロールの指定が間違ってます。%s";
            std::int32_t mode = 0;
            if (IntegerArgument(mode, false) != a::present || mode < 0 || mode > 2) return Fail(message);
            r.scroll_mode = mode;
            a got = a::present;
            // Stops at the first missing number, so a mode followed by one number changes only the
            // first scroll value.
            for (int i = 0; i < 3 && got == a::present; ++i) got = RealArgument(r.scroll_values[i], true);
            if (got == a::wrong) return Fail(message);
            break;
        }
        case keyword::anime: {
            constexpr const char* message = "アニメーションの指定が間違ってます。%s";
            std::int32_t frames = 0;
            // A negative count would ask for an impossible number of slots.
            if (IntegerArgument(frames, false) != a::present || frames < 0) return Fail(message);
            if (RealArgument(r.animation_value, false) != a::present) return Fail(message);
            // Runs after both arguments have passed, so a faulty line leaves the old frames alone.
            // Assigning over the vector would otherwise lose their references. The new slots are
            // null until textures are loaded into them.
            for (graphics::D3DTexture* frame : r.animation_frames)
                if (frame) frame->Release();
            r.animation_frames.assign(static_cast<std::size_t>(frames), nullptr);
            break;
        }
        case keyword::caster:
        case keyword::receiver: {
            std::int32_t value = 0;
            if (IntegerArgument(value, false) != a::present)
                return Fail(id == keyword::caster ? "キャスターの指定が間違ってます。%s"
                                                  : "レシーバーの指定が間違ってます。%s");
            // Has to clear as well as set, since both bits are on in the default flags: caster 0
            // turns 0x3001 into 0x2001.
            set_flag(e.flags, id == keyword::caster ? xfile_flag::caster : xfile_flag::receiver, value != 0);
            break;
        }
        case keyword::zbias: {
            float bias = 0;
            if (RealArgument(bias, false) != a::present) return Fail("Ｚバイアスの指定が間違ってます。%s");
            // Out of range is corrected here, not refused as it is for layer: 20 becomes 16 and -1
            // becomes 0.
            r.depth_bias = std::clamp(bias, 0.0f, 16.0f);
            break;
        }
        case keyword::trace: {
            constexpr std::uint32_t bits[3] = {xfile_flag::trace1, xfile_flag::trace2, xfile_flag::trace3};
            // All three numbers are required, one for each bit in order: 1 0 1 sets trace1 and
            // trace3, adding 0xA0000.
            for (std::uint32_t bit : bits) {
                std::int32_t value = 0;
                if (IntegerArgument(value, false) != a::present) return Fail("トレースの指定が間違ってます。%s");
                set_flag(e.flags, bit, value != 0);
            }
            break;
        }
        // This flag and the three after it take no argument, and no keyword turns them off again
        // within an entry.
        case keyword::effect_only: e.flags |= xfile_flag::effect_only; break;
        case keyword::normal_light: e.flags |= xfile_flag::normal_light; break;
        case keyword::fog_disable: e.flags |= xfile_flag::fog_disable; break;
        case keyword::light_disable: e.flags |= xfile_flag::light_disable; break;
        // Words that are valid only as arguments, such as none or cw, also end up here when they
        // stand where a keyword is due.
        default: return Fail(message_unknown);
        }
    }
    // The end of the text closes the last entry just as a new texture or material keyword would.
    return true;
}
