/*
 * Turns the elements of a stage document into command and condition objects, and carries those
 * objects out when the battle runs the stage. Work falls into two phases: constructors take their
 * fields off a cursor in a fixed order, logging odd values but keeping them, and apply or test
 * later acts on the stored values. The reading phase shares read_context_t, so level and replace
 * elements affect what is read after them. The running phase shares data_t: placing commands
 * record units under marks there, and activation and the dead and turn conditions look them up.
 */
#include "data/stage_commands.h"

#include <charconv>
#include <string>

#include "data/stage.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/puppet.h"
#include "platform/text.h"


namespace orvik::Info::Stage {

namespace {

// The source name of this reader's log lines, and the fixed line number
// that each of its checks writes.
constexpr const char* stage_commands_source_path = "battle\\btStage";
constexpr int line_unit_mark = 212;
constexpr int line_unit_position = 215;
constexpr int line_unit_direction = 220;
constexpr int line_unit_race = 223;
constexpr int line_enemy_level = 241;
constexpr int line_hotspot_mark = 268;
constexpr int line_hotspot_position = 271;
constexpr int line_hotspot_race = 275;
constexpr int line_script_name = 318;
constexpr int line_script_module = 322;
constexpr int line_level = 347;
constexpr int line_karma_small = 368;
constexpr int line_karma_large = 370;
constexpr int line_karma_boss = 372;
constexpr int line_camera_angle = 398;
constexpr int line_camera_distance = 401;
constexpr int line_activate_mark = 426;
constexpr int line_replace_from = 449;
constexpr int line_replace_to = 451;
constexpr int line_reward_race = 489;
constexpr int line_popup_race = 512;
constexpr int line_popup_level = 515;
constexpr int line_pop_rate_rate = 538;
constexpr int line_pop_rate_twin = 540;
constexpr int line_pop_rate_minimum = 542;
constexpr int line_pop_rate_order = 544;
constexpr int line_powerup_level = 567;
constexpr int line_powerup_life = 569;

// Directions 0 to 3 pass the check; the bound itself is included.
constexpr std::int32_t last_direction = 3;
// Upper bound of the camera angle in radians, itself excluded.
constexpr float half_pi = 1.57079633f;
constexpr float degrees_per_radian = 57.29578f;
// The largest 32-bit value, so that a count condition without a number sets no real upper bound.
constexpr std::int32_t unlimited_count = 2147483647;
constexpr char16_t default_module[] = u"battle";
// The script entry of the data file-name table ("script\%s" ".scb").
constexpr std::int32_t script_file_category = 6;

// One error line: the message, then the values streamed after it.
class report_t {
public:
    // The text is gathered first and written by the destructor. Used as a temporary, the report
    // therefore goes out as one line at the end of the statement, after the last streamed value.
    explicit report_t(int line) : line_(line) {}
    ~report_t() { LOG::write_line(stage_commands_source_path, line_, LOG::level_t::error, text_); }
    // A copy would write the same line a second time when destroyed.
    report_t(const report_t&) = delete;
    report_t& operator=(const report_t&) = delete;

    report_t& operator<<(std::string_view ascii) {
        text_ += platform::text::utf8_to_utf16(ascii);
        return *this;
    }
    report_t& operator<<(const char* ascii) { return *this << std::string_view(ascii); }
    report_t& operator<<(std::u16string_view wide) {
        text_ += wide;
        return *this;
    }
    report_t& operator<<(std::int32_t v) { return *this << std::string_view(std::to_string(v)); }
    // Six significant digits, as the log stream writes reals.
    report_t& operator<<(double v) {
        // to_chars adds no terminating zero, so the length comes from the returned end pointer. A
        // failed conversion adds nothing. 57.29578 is written as 57.2958.
        char digits[64];
        const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6);
        if (r.ec == std::errc()) *this << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
        return *this;
    }
    report_t& operator<<(float v) { return *this << static_cast<double>(v); }

private:
    int line_;
    std::u16string text_;
};

// Marks are expected to be negative. Zero is reported too, which includes a mark field that fell
// back to its default of 0. The mark stays in use either way.
void check_mark(LOCAL_ID mark, int line) {
    if (mark >= 0) report_t(line) << "Unit No abnormality. " << mark;
}

// The fallback coordinate is -1, so a position left out of the document is reported here as well.
void check_position(position_t p, int line) {
    if (p.x < 0 || p.y < 0) report_t(line) << "Position anomaly. " << "(" << p.x << "," << p.y << ")";
}

bool is_identifier(std::string_view name) {
    // The empty test has to come first, because front() below needs at least one character.
    if (name.empty() || name.size() > script_call_t::max_name_length) return false;
    if (name.front() >= '0' && name.front() <= '9') return false;
    // Only ASCII letters, digits and the underscore pass; with the digit test above, "init_2" is
    // accepted and "2nd" is not. Bytes of multi-byte UTF-8 characters match none of the ranges.
    for (char c : name)
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// A plain script name whose file the file layer finds.
bool is_game_script(std::u16string_view module) {
    if (module.empty() || module.size() > script_call_t::max_name_length) return false;
    // The two directory names hold no forbidden character, so the loop below would let them
    // through.
    if (module == u"." || module == u"..") return false;
    // Separators and the drive colon would let a module name point outside the script directory
    // once it is put into the path.
    for (char16_t c : module)
        if (c == u'\\' || c == u'/' || c == u':' || c < u' ') return false;
    // The bare name becomes a path through the file-name table, so "battle" is looked up as
    // battle.scb in the script directory. A null or empty path counts as not found, before the
    // file layer is asked.
    const char16_t* path = CreateFileName(DataFileNames, script_file_category, module);
    return path && *path && FileExists(path);
}

// The module name of a script call: texts and numbers as their text; null,
// false and true are no name.
shared_wstring_t read_module(const binvalue::value_t& item) {
    // These three kinds are sorted out before the text conversion and select the default module.
    switch (item.kind()) {
        case binvalue::k_null:
        case binvalue::k_false:
        case binvalue::k_true: return shared_wstring_t(std::u16string_view(default_module));
        default: break;
    }
    // A value that is no view, or whose text conversion is not valid, also ends at the default
    // module. The default gets no exemption: the caller checks that its file exists like that of
    // any other name.
    if (item.is_view()) {
        auto text = binvalue::to_wide_text(item.item(), item.end(), item.table().get());
        if (text.valid) return text.value;
    }
    return shared_wstring_t(std::u16string_view(default_module));
}

// Takes the function name, then the module. A rejected call yields null, the same answer
// read_command gives for an unknown kind, so the caller must expect null for a known kind too.
std::unique_ptr<command_t> read_script_call(binvalue::items_t& fields) {
    const auto name = fields.next().to_text();
    shared_string_t script = name.valid ? name.value : shared_string_t();
    shared_wstring_t module = read_module(fields.next());
    // The battle calls what is queued here by name: anything but a plain
    // function in a game script stays out of the queue.
    if (!is_identifier(script.view())) {
        report_t(line_script_name) << "Script name abnormality. " << u"\"" << platform::text::utf8_to_utf16(script.view())
                                   << u"\"";
        return nullptr;
    }
    if (!is_game_script(module.view())) {
        report_t(line_script_module) << "Script module abnormality. " << u"\"" << module.view() << u"\"";
        return nullptr;
    }
    return std::make_unique<script_call_t>(std::move(script), std::move(module));
}

}  // namespace

// ---- placed units ----

unit_command_t::unit_command_t(binvalue::items_t& fields, read_context_t& context, bool enemy) {
    // Each next() moves the cursor on, so the order of these reads is the document's field order:
    // mark, x, y, direction, race, two factors, group, level. Swapping two lines would load the
    // wrong fields.
    mark = fields.next().to_int(0);
    position.x = fields.next().to_int(-1);
    position.y = fields.next().to_int(-1);
    check_mark(mark, line_unit_mark);
    check_position(position, line_unit_position);
    direction = fields.next().to_int(0);
    race = fields.next().to_int(0);
    factors.first = fields.next().to_float(1.0f);
    factors.second = fields.next().to_float(1.0f);
    group = fields.next().to_int(0);
    if (direction < 0 || direction > last_direction) {
        enum_text_buffer_t buffer;
        report_t(line_unit_direction) << "An abnormal direction. " << dir_text(buffer, direction);
    }
    // Checked before any substitution, so the log shows the race as the document has it.
    if (race <= 0) report_t(line_unit_race) << "Race ID abnormality. " << race;
    // An enemy without a level takes the one in force at this point of the document: after [51, 5]
    // it gets 5. Humans and valets fall back to 0 instead.
    level = fields.next().to_int(enemy ? context.current_level : 0);
    if (enemy) {
        if (level < 1) report_t(line_enemy_level) << "Level anomaly. " << level;
        // Only enemies are substituted here, and once, while reading. A replace element further
        // down the document does not change this enemy.
        race = context.substitute(race);
    }
}

// Unit 0 means nothing was placed, and the mark then keeps whatever it had. Otherwise the newest
// unit takes the mark over, replacing an earlier one. The answer is true in both cases, so a
// failed placement counts as done and is not tried again.
bool unit_command_t::placed(data_t& data, gameid::UNIT_ID unit) const {
    if (unit != 0) data.locals[mark] = local_t{unit, race};
    return true;
}

bool human_t::apply(on_stage_i& receiver, conditional_i&, data_t& data, std::u16string_view) {
    return placed(data, receiver.add_human(position, direction, race, factors, level, group));
}

bool valet_t::apply(on_stage_i& receiver, conditional_i&, data_t& data, std::u16string_view) {
    return placed(data, receiver.add_valet(position, direction, race, factors, level, group));
}

// The bonus is added when the enemy is placed, not when it is read: level 5 with a bonus of 2 is
// placed at 7. Humans and valets get their level unchanged.
bool enemy_t::apply(on_stage_i& receiver, conditional_i&, data_t& data, std::u16string_view) {
    return placed(data, receiver.add_enemy(position, direction, race, factors, level + data.level_bonus, group));
}

// The race here is taken as written; replace elements do not touch it.
hotspot_t::hotspot_t(binvalue::items_t& fields) {
    mark = fields.next().to_int(0);
    position.x = fields.next().to_int(-1);
    position.y = fields.next().to_int(-1);
    check_mark(mark, line_hotspot_mark);
    check_position(position, line_hotspot_position);
    race = fields.next().to_int(default_race);
    if (race < 1) report_t(line_hotspot_race) << "Race ID abnormality. " << race;
}

bool hotspot_t::apply(on_stage_i& receiver, conditional_i&, data_t& data, std::u16string_view) {
    const gameid::UNIT_ID unit = receiver.add_reimyaku(position, race);
    // Shares the mark table with the placed units, so a hotspot and a unit using one mark
    // overwrite each other.
    if (unit != 0) data.locals[mark] = local_t{unit, race};
    return true;
}

// ---- settings ----

phase_shift_t::phase_shift_t(binvalue::items_t& fields) : value(fields.next().to_int(0)) {}

bool phase_shift_t::apply(on_stage_i& receiver, conditional_i&, data_t&, std::u16string_view) {
    receiver.phase_shift(value);
    return true;
}

debug_options_t::debug_options_t(binvalue::items_t& fields) : value(fields.next().to_int(0)) {}

bool debug_options_t::apply(on_stage_i&, conditional_i&, data_t&, std::u16string_view) { return true; }

stage_options_t::stage_options_t(binvalue::items_t& fields) : value(fields.next().to_int(0)) {}

bool stage_options_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    // Only the value 1 has an effect. Other values do not clear the option once it is set.
    if (value == 1) data.stage_option = true;
    return true;
}

script_call_t::script_call_t(shared_string_t script_name, shared_wstring_t module_name)
    : script(std::move(script_name)), module(std::move(module_name)) {}

// Nothing is called here. Entries go to the back of the queue and are taken from the front, so
// calls come out in the order their commands ran.
bool script_call_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    data.script_calls.push_back(script_call_entry_t{script, module});
    return true;
}

// Takes effect while reading: later enemies and popups without a level of their own use this one.
// A level below 1 is logged but still becomes the default.
level_t::level_t(binvalue::items_t& fields, read_context_t& context) : level(fields.next().to_int(context.current_level)) {
    if (level < 1) report_t(line_level) << "Level anomaly. " << level;
    context.current_level = level;
}

// The level did its work during reading; answering true lets the block drop the command.
bool level_t::apply(on_stage_i&, conditional_i&, data_t&, std::u16string_view) { return true; }

// Missing values read as 1. Zero is accepted without a report, only negative values are logged.
karma_t::karma_t(binvalue::items_t& fields) {
    small_zako = fields.next().to_int(1);
    large_zako = fields.next().to_int(1);
    boss = fields.next().to_int(1);
    if (small_zako < 0) report_t(line_karma_small) << "small zako karma anomaly. " << small_zako;
    if (large_zako < 0) report_t(line_karma_large) << "large zako karma anomaly. " << large_zako;
    if (boss < 0) report_t(line_karma_boss) << "boss karma anomaly. " << boss;
}

// Replaces all three values together. After an earlier {2, 2, 2}, the element [52, 3] gives {3, 1,
// 1}, not {3, 2, 2}.
bool karma_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    data.karma = karma_values_t{small_zako, large_zako, boss};
    return true;
}

camera_t::camera_t(binvalue::items_t& fields) {
    kind = fields.next().to_int(0);
    angles.axis = fields.next().to_float(0.0f);
    angles.angle = fields.next().to_float(default_angle);
    angles.distance = fields.next().to_float(default_distance);
    hi = fields.next().to_float(0.0f);
    cell.x = fields.next().to_int(camera_cell_t{}.x);
    cell.z = fields.next().to_int(camera_cell_t{}.z);
    // The angle is held in radians and must lie strictly between 0 and a quarter turn. The log
    // shows degrees: 1.6 is reported as 91.6732.
    if (angles.angle <= 0.0f || angles.angle >= half_pi)
        report_t(line_camera_angle) << "Angle anomaly. " << angles.angle * degrees_per_radian;
    if (angles.distance <= 0.0f) report_t(line_camera_distance) << "Distance anomaly. " << angles.distance;
}

bool camera_t::apply(on_stage_i& receiver, conditional_i&, data_t&, std::u16string_view) {
    receiver.set_camera(kind, cell, angles, hi);
    return true;
}

activate_t::activate_t(binvalue::items_t& fields) {
    const auto flag = fields.next().to_bool();
    // The flag's field is used up even when it holds no valid flag, so marks always start at the
    // second field. Without a valid flag the command activates.
    active = flag.valid ? flag.value : true;
    // The remaining fields are all marks, however many there are: [54, false, -1, -2] switches
    // marks -1 and -2 with active false.
    while (!fields.done()) {
        const LOCAL_ID mark = fields.next().to_int(0);
        check_mark(mark, line_activate_mark);
        marks.push_back(mark);
    }
}

bool activate_t::apply(on_stage_i& receiver, conditional_i&, data_t& data, std::u16string_view label) {
    if (marks.empty()) return true;
    // Marks are handed over unresolved together with the resolver, so this command does not check
    // whether a mark has been placed.
    const mark_resolver& resolve = data.resolver();
    for (const LOCAL_ID mark : marks) receiver.activate(mark, resolve, active, label);
    return true;
}

replace_t::replace_t(binvalue::items_t& fields, read_context_t& context) {
    from = fields.next().to_int(0);
    to = fields.next().to_int(0);
    if (from <= 0) report_t(line_replace_from) << "Race ID abnormality. " << from;
    if (to < 0) report_t(line_replace_to) << "Race ID abnormality. " << to;
    // The fields above are read and checked even when substitution is off; only the map is left
    // out.
    if (!context.substitution) return;
    // With [55, 12, 40], enemies and popups of race 12 read from here on become 40. A later [55,
    // 12, 0] removes the entry, and race 12 is itself again.
    if (to != 0)
        (*context.substitution)[from] = to;
    else
        context.substitution->erase(from);
}

bool replace_t::apply(on_stage_i&, conditional_i&, data_t&, std::u16string_view) { return true; }

shadow_t::shadow_t(binvalue::items_t& fields) : value(fields.next().to_float(Battle::default_shadow_value)) {}

bool shadow_t::apply(on_stage_i&, conditional_i&, data_t&, std::u16string_view) {
    // Written outside the stage's own data, so the value does not go away with the stage record.
    puppet::battle_shadow_strength = value;
    return true;
}

reward_t::reward_t(binvalue::items_t& fields) : race(fields.next().to_int(0)) {
    if (race < 1) report_t(line_reward_race) << "Race ID abnormality. " << race;
}

bool reward_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    // Appended without a look at the list, so a race rewarded twice appears twice, in the order
    // the commands ran.
    data.rewards.push_back(race);
    return true;
}

popup_t::popup_t(binvalue::items_t& fields, read_context_t& context) {
    race = fields.next().to_int(0);
    level = fields.next().to_int(context.current_level);
    if (race <= 0) report_t(line_popup_race) << "Race ID abnormality. " << race;
    if (level <= 0) report_t(line_popup_level) << "Level anomaly. " << level;
    // Comes after the check, so the log names the document's race while the candidate uses the
    // substitute.
    race = context.substitute(race);
}

bool popup_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    // Race 0 is kept out because pick_popup uses it to say that there are no candidates. Life and
    // value start at zero; the power-up is added only when a candidate is picked.
    if (race != 0) data.popups.push_back(pop_entry_t{race, level + data.level_bonus, 0.0f, 0});
    return true;
}

pop_rate_t::pop_rate_t(binvalue::items_t& fields) {
    rate = fields.next().to_double(0.0);
    twin_rate = fields.next().to_double(0.0);
    minimum_turns = fields.next().to_int(1);
    maximum_turns = fields.next().to_int(3);
    if (rate < 0.0) report_t(line_pop_rate_rate) << "Popup rate anomaly. " << rate;
    if (twin_rate < 0.0) report_t(line_pop_rate_twin) << "Popup twin rate anomaly. " << twin_rate;
    if (minimum_turns <= 0) report_t(line_pop_rate_minimum) << "Minimum number of turns anomaly. " << minimum_turns;
    // Equal limits are accepted. With both at 3, nothing pops before round 3 and a popup is
    // certain from then on, so the popup chance is never drawn.
    if (minimum_turns > maximum_turns)
        report_t(line_pop_rate_order) << "The maximum number of turns is less than the minimum number of turns."
                                      << minimum_turns << " " << maximum_turns;
}

bool pop_rate_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    // The four values are replaced as one set; fields left out of a later element return to their
    // defaults instead of keeping the earlier rules.
    data.popup_rules = popup_rules_t{minimum_turns, maximum_turns, rate, twin_rate};
    return true;
}

pop_powerup_t::pop_powerup_t(binvalue::items_t& fields) {
    level = fields.next().to_int(0);
    life = fields.next().to_float(0.0f);
    value = fields.next().to_int(0);
    if (level < 0) report_t(line_powerup_level) << "Level anomaly. " << level;
    if (life < 0.0f) report_t(line_powerup_life) << "Life anomaly. " << life;
}

bool pop_powerup_t::apply(on_stage_i&, conditional_i&, data_t& data, std::u16string_view) {
    // Overwrites the previous power-up. Several of these commands do not add up; the last one run
    // counts.
    data.power_up = power_up_t{level, life, value};
    return true;
}

// ---- conditions ----

count_t::count_t(binvalue::items_t& fields) : mark_conditional_t(fields.next().to_int(unlimited_count)) {}

bool count_t::test(conditional_i& tester, data_t&) { return tester.enemies_at_most(value_); }

dead_t::dead_t(binvalue::items_t& fields) : mark_conditional_t(fields.next().to_int(0)) {}

bool dead_t::test(conditional_i& tester, data_t& data) {
    // find, unlike operator[], does not create an entry for an unknown mark. A unit that was never
    // placed does not count as dead, so the condition stays unmet until its mark exists.
    const auto it = data.locals.find(value_);
    return it != data.locals.end() && tester.is_dead(it->second.unit);
}

round_t::round_t(binvalue::items_t& fields) : mark_conditional_t(fields.next().to_int(1)) {}

bool round_t::test(conditional_i& tester, data_t&) { return tester.reached_round(value_); }

// The base class is initialised before mark_, which fixes the field order as turn first, then
// mark: [6, 2, -3] means turn 2 of the unit under mark -3.
turn_t::turn_t(binvalue::items_t& fields) : mark_conditional_t(fields.next().to_int(1)), mark_(fields.next().to_int(0)) {}

bool turn_t::test(conditional_i& tester, data_t& data) {
    const auto it = data.locals.find(mark_);
    // An unplaced mark leaves the condition unmet, and the tester is not asked.
    return it != data.locals.end() && tester.reached_turn(value_, it->second.unit);
}

// ---- reading ----

std::unique_ptr<command_t> read_command(std::int32_t kind, binvalue::items_t& fields, read_context_t& context) {
    // Expects the cursor to stand just after the kind. Construction can change the context, so
    // elements must be read once each and in document order. Kind 50, the conditional block, is
    // not built here and gets null like an unknown kind.
    switch (kind) {
        case 1: return std::make_unique<human_t>(fields, context);
        case 2: return std::make_unique<valet_t>(fields, context);
        case 3: return std::make_unique<enemy_t>(fields, context);
        case 4: return std::make_unique<hotspot_t>(fields);
        case 6: return std::make_unique<phase_shift_t>(fields);
        case 7: return std::make_unique<debug_options_t>(fields);
        case 8: return std::make_unique<stage_options_t>(fields);
        case 9: return read_script_call(fields);
        case 51: return std::make_unique<level_t>(fields, context);
        case 52: return std::make_unique<karma_t>(fields);
        case 53: return std::make_unique<camera_t>(fields);
        case 54: return std::make_unique<activate_t>(fields);
        case 55: return std::make_unique<replace_t>(fields, context);
        case 56: return std::make_unique<shadow_t>(fields);
        case 57: return std::make_unique<reward_t>(fields);
        case 100: return std::make_unique<popup_t>(fields, context);
        case 101: return std::make_unique<pop_rate_t>(fields);
        case 102: return std::make_unique<pop_powerup_t>(fields);
        default: return nullptr;
    }
}

std::unique_ptr<conditional_t> read_condition(const binvalue::value_t& condition) {
    binvalue::items_t fields(condition);
    if (!condition.is_array()) return nullptr;
    // Condition kinds are numbered separately from command kinds: 3 is a count here but an enemy
    // in read_command. A first item that gives no number reads as 0 and yields null.
    const std::int32_t kind = fields.next().to_int(0);
    switch (kind) {
        case 3: return std::make_unique<count_t>(fields);
        case 4: return std::make_unique<dead_t>(fields);
        case 5: return std::make_unique<round_t>(fields);
        case 6: return std::make_unique<turn_t>(fields);
        default: return nullptr;
    }
}

}  // namespace orvik::Info::Stage
