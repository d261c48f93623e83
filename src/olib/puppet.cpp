/*
 * Turns battle-data puppet records into live puppets and converts between world and grid
 * positions. make_effect_puppet picks a factory by kind, the puppet_t constructor asks Service for
 * the implementation, and the live object is then placed and animated through its interface. The
 * handle shares ownership of the live object, which holds only a plain pointer back. Model file
 * paths come from DataFileService, and the grid conversions depend on the terrain held by
 * Info::current_terrain.
 */
#include "olib/puppet.h"

#include <algorithm>

#include "olib/file_services.h"
#include "platform/codepage.h"
#include "platform/format.h"

namespace orvik {

namespace {

// Leaves value untouched when the character is no hexadecimal digit.
bool hex_digit(char c, std::int32_t& value) {
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return false;
    return true;
}

// Reads hexadecimal digits from `at` up to the first other character.
std::int32_t read_hex(const std::string& text, std::size_t at) {
    // Unsigned, so shifting out high bits is well defined: past eight digits only the last eight
    // count. No digits at all give 0.
    std::uint32_t value = 0;
    std::int32_t digit = 0;
    for (std::size_t i = at; i < text.size() && hex_digit(text[i], digit); ++i)
        value = value << 4 | static_cast<std::uint32_t>(digit);
    return static_cast<std::int32_t>(value);
}

// Gives -1 for a kind without a file-name table, effects ('E') among them.
std::int32_t data_table_of_kind(std::uint32_t kind) {
    switch (kind) {
        case 'S': case 's': return 5;
        case 'A': case 'a': return 14;
        case 'M': case 'm': return 16;
        default: return -1;
    }
}

}  // namespace

std::string record_name(const puppet_record_t& record) {
    // The checked formatter: a record's name cannot reach printf itself.
    if (record.flags & puppet_flag_formatted) return platform::format(std::string_view(record.name), 0);
    return record.name;
}

void record_name_to_wide(const puppet_record_t& record, char16_t (&out)[512]) {
    // Model files are named in the thread's code page: a non-ASCII name is
    // decoded, not widened byte by byte, or neither the existence test nor
    // the model's loader would find the file on disk.
    std::string name = record_name(record);
    // This limit counts bytes before decoding; the one below counts UTF-16 units and leaves room
    // for the terminator.
    if (name.size() > 511) name.resize(511);
    std::u16string wide;
    // A name that cannot be decoded becomes an empty string, not a partial one.
    if (!platform::codepage::to_utf16(platform::codepage::thread_ansi(), name, wide).ok) wide.clear();
    const std::size_t n = std::min<std::size_t>(wide.size(), 511);
    std::copy_n(wide.begin(), n, out);
    out[n] = 0;
}

std::u16string resource_record_path(const puppet_record_t& record) {
    const std::int32_t table = data_table_of_kind(record.kind);
    if (table < 0) return {};
    char16_t wide[512];
    record_name_to_wide(record, wide);
    std::u16string path;
    if (!DataFileService->data_file_name(table, wide, path)) return {};
    return path;
}

bool resource_record_exists(const puppet_record_t& record) {
    const std::u16string path = resource_record_path(record);
    // An empty path means no table or a refused name, and is settled without asking for the file.
    return !path.empty() && DataFileService->file_exists(path);
}

namespace Info {
// Returned by reference so that the battle data can install or replace the surface through it.
std::shared_ptr<terrain_surface_i>& current_terrain() {
    static std::shared_ptr<terrain_surface_i> terrain;
    return terrain;
}
}  // namespace Info

namespace Battle {

vector3_t world_to_grid(const vector3_t& world) {
    const auto& terrain = Info::current_terrain();
    if (!terrain) return {0, 0, 0};
    const float gx = (world.x - terrain->origin_x) / terrain->cell_size;
    // Grid y runs against world z: with origin 0 and cell size 2, world x 6 and z -4 give grid (3,
    // 2).
    const float gy = (world.z - terrain->origin_z) / -terrain->cell_size;
    // Height 0 asks for the terrain surface itself, so world y 10 over ground at 7 gives a height
    // of 3.
    const vector3_t ground = terrain->intersect_ray(gx, gy, 0.0f);
    return {gx, gy, world.y - ground.y};
}

vector3_t grid_to_world(const vector3_t& grid) {
    const auto& terrain = Info::current_terrain();
    if (!terrain) return {0, 0, 0};
    return terrain->intersect_ray(grid.x, grid.y, grid.z);
}

}  // namespace Battle

namespace puppet {

namespace {
null_service_t null_puppets;
}  // namespace

// Calls reach null_puppets until a real service is installed; it is defined first so that it
// exists when the slot is built.
orvik::service::slot_t<service_t> Service("puppets", null_puppets);

shared_wstring_t effect_puppet_name(std::int32_t effect) {
    return shared_wstring_t(platform::format(std::u16string_view(u".EFFECT_%d"), effect));
}

std::pair<std::int32_t, std::int32_t> effect_numbers(const std::string& name) {
    // "0000001A 00000002" gives 26 and 2. The character at 8 must not be a hexadecimal digit, or
    // the first number runs on into the second; a name of nine characters or fewer gives 0 for the
    // second.
    return {read_hex(name, 0), name.size() > 9 ? read_hex(name, 9) : 0};
}

puppet_t::puppet_t(const std::shared_ptr<puppet_t>&, std::int32_t effect, std::int32_t other, float size,
                   std::uint32_t flags)
    : name_(effect_puppet_name(effect)) {
    implement_ = Service->make_implement('E', name_, effect, other, size, 1.0f, flags);
    implement_raw_ = implement_.get();
    // The service may return no live puppet; the handle then keeps its name and a null
    // implement().
    if (implement_) implement_->back = this;
}

puppet_t::puppet_t(const std::shared_ptr<puppet_t>&, std::uint32_t kind, shared_wstring_t name, float size,
                   float scale)
    : name_(std::move(name)) {
    implement_ = Service->make_implement(kind, name_, 0, 0, size, scale, 0);
    implement_raw_ = implement_.get();
    if (implement_) implement_->back = this;
}

// The live puppet may outlive the handle (a command can still hold it):
// it then no longer points here.
puppet_t::~puppet_t() {
    // A live puppet whose back pointer has since moved to another handle is left alone.
    if (implement_ && implement_->back == this) implement_->back = nullptr;
}

std::shared_ptr<puppet_t> make_puppet(std::int32_t effect, std::int32_t other, float size, std::uint32_t flags) {
    // pre_shared supplies the constructor's leading owner argument.
    return pre_shared::make_shared<puppet_t>(effect, other, size, flags);
}

std::shared_ptr<puppet_t> make_puppet_from_record(std::uint32_t kind, const shared_wstring_t& name, float size,
                                                  float scale) {
    return pre_shared::make_shared<puppet_t>(kind, name, size, scale);
}

float battle_shadow_strength = 0.0f;

std::shared_ptr<puppet_t> make_effect_puppet(const puppet_record_t& record, const vector3_t& position, float scale,
                                             float model_value) {
    std::shared_ptr<puppet_t> made;
    if (record.kind == 'E') {
        const auto [effect, other] = effect_numbers(record.name);
        // Effects take all scaling in one size, other kinds keep the base size apart: for size 2,
        // record scale 1.5 and caller scale 2, an effect gets size 6, a model size 2 with scale 3.
        made = make_puppet(effect, other, record.size * record.scale * scale, 0);
    } else {
        char16_t wide[512];
        record_name_to_wide(record, wide);
        shared_wstring_t name{std::u16string_view(wide)};
        name.to_upper();
        made = make_puppet_from_record(record.kind, name, record.size, scale * record.scale);
    }
    implement_i* impl = made ? made->implement() : nullptr;
    // The handle returned here can be non-null without a live puppet, so callers need to test
    // implement() too.
    if (!impl) return made;
    impl->attach_to_current_containers();
    // The caller's scale does not enter the shadow size.
    const float shadow = record.size * record.scale * record.shadow;
    if (shadow > 0.0f && Service->battle_has_shadows()) impl->give_shadow(shadow);
    impl->set_model_value(model_value);
    impl->set_position(position);
    impl->start_animation(record.animation_speed);
    if (record.flags & puppet_flag_no_fade) impl->set_fade_setting(0.0f);
    return made;
}

}  // namespace puppet
}  // namespace orvik
