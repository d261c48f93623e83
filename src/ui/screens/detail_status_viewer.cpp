/*
 * Places the detailed status panel on a 1280 by 720 design screen and fills it for one unit or one
 * synthesis candidate. make_panel opens the panel at the spot panel_left and panel_top give, and
 * the viewers differ mainly in those two. The battle and synthesis viewers call start_page first
 * and build only when it succeeds, while the camp viewers go through show_unit. The two page
 * builders then add rows to the viewer they are given, one reading a living unit from the bridge,
 * the other working mostly from the candidate and its race record. For a browsable page the help
 * layout is begun before the build, handed down as the context and linked after the last row.
 */
#include "ui/screens/detail_status_viewer.h"

#include <algorithm>
#include <limits>

#include "data/skill_records.h"
#include "data/unit_levels.h"
#include "data/unit_status.h"
#include "files/bt_config.h"
#include "olib/rounding.h"

namespace orvik::UI {

namespace {

// The screen the panels are placed on.
constexpr float detail_status_viewer_design_width = 1280.0f, detail_status_viewer_design_height = 720.0f;

// Race flags: party races and valet-like races.
constexpr std::uint8_t race_party = 0x03, race_valet_like = 0x0C;

// Tuning keys: the rows of a candidate's skill list (signed, default 1)
// and the factor of a candidate race's point capacity (signed, default 1).
constexpr std::int32_t tuning_candidate_skill_rows = 55, tuning_point_factor = 60;

// The anchors of the pages' rows.
constexpr wide_anchor_t name_at{0.5f, -0.25f, 0.0f};
constexpr cell_anchor_t affinities_at{1.25f, 12.45f}, passives_at{1.25f, 10.95f};
constexpr cell_anchor_t race_row_at{17.5f, 13.175f};
constexpr wide_anchor_t valet_rows_at{17.5f, 0.5f, 8.0f};
// The low anchors push the skills down by 3.5 and the equipment by 0.825. With skills_low, the
// space from 0.5 to 4.0 stays free for the valet rows, which start at the same point as
// skills_high.
constexpr cell_anchor_t skills_high{17.5f, 0.5f}, skills_low{17.5f, 4.0f};
constexpr cell_anchor_t equipment_high{17.5f, 9.175f}, equipment_low{17.5f, 10.0f};
// The battle's value column stands further right than the camp's.
constexpr float battle_column = 9.0f, camp_column = 8.25f;

// The column fills the first and third fields: level_at(9.0f) gives {9, 0, 9, 1.25, 0.75}. The
// battle and candidate pages therefore share every other offset, and a change here moves both.
constexpr level_anchor_t level_at(float column) { return {column, 0.0f, column, 1.25f, 0.75f}; }
constexpr wide_anchor_t status_at(float column) { return {1.25f, 2.15f, column}; }
constexpr wide_anchor_t movement_at(float column) { return {1.25f, 6.55f, column}; }

// Narrows to 32 bits by limiting instead of wrapping: 3,000,000,000 becomes 2,147,483,647, where a
// plain cast would give a negative number.
std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// Keeps panel edges on whole pixels. A centred panel 401 wide would start at 439.5 and is put at
// 440; one 399 wide would start at 440.5 and is put at 440 too, since halves go to the even
// neighbour.
float rounded(float value) { return Battle::round_half_even(value); }

// The candidate page's build, with a build context when browsable.
void show_candidate(detail_status_viewer_t& viewer, const Data::synthesize_candidate1_t& candidate,
                    gameid::SKILL_ID extra, bool browsable) {
    if (!browsable) {
        build_candidate_page(viewer, candidate, extra, nullptr);
        return;
    }
    // The layout must exist before the build, because the builder receives it as its context, and
    // it is linked only after the page is complete. If begin_areas gives none, the builder gets
    // null, as on a page that is not browsable, and there is nothing to link.
    std::unique_ptr<help_layout_t> areas = viewer.begin_areas();
    build_candidate_page(viewer, candidate, extra, areas.get());
    if (areas) viewer.link_areas(*areas);
}

}  // namespace

// --- placement ---------------------------------------------------------------

float detail_status_viewer_t::panel_top(panel_size_t) const { return screen_panel_top; }

// The height is asked for at each opening, and the same size goes to the placement methods and to
// open_at, so a panel placed from its right or bottom edge keeps its margin whatever its height.
draw::has_children_t* detail_status_viewer_t::make_panel(std::weak_ptr<const void>& frame) {
    const panel_size_t size{status_panel_width, status_panel_height()};
    return open_at(panel_left(size), panel_top(size), size.width, size.height, frame);
}

float detail_status_viewer_for_battle_from_user_menu_t::panel_left(panel_size_t size) const {
    return rounded((detail_status_viewer_design_width - size.width) * 0.5f);
}

// Leaves 200 pixels between the panel and the right edge of the design screen: a panel 400 wide
// starts at 1280 - 400 - 200 = 680. The items and synthesis viewers work the same way with 100 and
// 160.
float detail_status_viewer_for_battle_from_right_menu_t::panel_left(panel_size_t size) const {
    return rounded((detail_status_viewer_design_width - size.width) - 200.0f);
}

float detail_status_viewer_for_camp_from_status_t::panel_left(panel_size_t) const { return 385.0f; }

float detail_status_viewer_for_camp_from_items_t::panel_left(panel_size_t size) const {
    return rounded((detail_status_viewer_design_width - size.width) - 100.0f);
}

float detail_status_viewer_for_synthesize_t::panel_left(panel_size_t size) const {
    return rounded((detail_status_viewer_design_width - size.width) - 160.0f);
}

float detail_status_viewer_for_synthesized_t::panel_left(panel_size_t size) const {
    return rounded((detail_status_viewer_design_width - size.width) * 0.5f);
}

// Measured from the bottom, unlike the fixed top of the other viewers: a panel 500 high starts at
// 720 - 500 - 80 = 140.
float detail_status_viewer_for_synthesized_t::panel_top(panel_size_t size) const {
    return rounded((detail_status_viewer_design_height - size.height) - 80.0f);
}

// --- pages -------------------------------------------------------------------

void detail_status_viewer_for_battle_t::set_unit(gameid::UNIT_ID key) {
    if (!start_page(key)) return;
    // The battle's page is browsable whatever the suppression token says.
    std::unique_ptr<help_layout_t> areas = begin_areas();
    build_battle_status_page(*this, key, areas.get());
    if (areas) link_areas(*areas);
}

void detail_status_viewer_for_camp_t::set_unit(gameid::UNIT_ID key) { show_unit(key, false); }
void detail_status_viewer_for_camp_from_status_t::set_unit(gameid::UNIT_ID key) { show_unit(key, true); }
void detail_status_viewer_for_camp_from_items_t::set_unit(gameid::UNIT_ID key) { show_unit(key, true); }

void detail_status_viewer_for_synthesize_t::on_candidate2(
    const std::shared_ptr<const Data::synthesize_candidate2_t>& candidate) {
    if (!candidate) {
        (void)clear();
        return;
    }
    // The page is started under the candidate's unit key, the same key the builder later uses for
    // the equipment.
    if (!start_page(candidate->unit_key)) return;
    // The 0 means no extra skill row. Whether the page gets help areas is settled at this call:
    // only if the suppression token has expired.
    show_candidate(*this, *candidate, 0, status_area_suppression().expired());
}

void detail_status_viewer_for_synthesize_t::on_candidate1(
    const std::shared_ptr<const Data::synthesize_candidate1_t>& candidate, gameid::SKILL_ID skill) {
    if (!candidate) {
        (void)clear();
        return;
    }
    if (!start_page(candidate->unit_key)) return;
    // A skill the candidate already lists must not appear twice. If the list holds 12 and 30,
    // asking for 12 passes 0 and adds nothing, while asking for 41 adds a row for 41 after the
    // others.
    const bool known = std::any_of(candidate->skills.begin(), candidate->skills.end(),
                                   [skill](const Data::candidate_skill_t& s) { return s.entry.skill == skill; });
    show_candidate(*this, *candidate, known ? 0 : skill, false);
}

void build_battle_status_page(base_status_viewer_t& viewer, gameid::UNIT_ID key, help_layout_t* context) {
    const std::shared_ptr<bridge_i> bridge = viewer.bridge();
    if (!bridge) return;
    const gameid::RACE_ID race = bridge->unit_race(key);
    const Info::raceinf_t* record = Info::find_raceinf(race);
    // Either bit of a mask is enough, so flags of 0x02 count as party and 0x08 as valet-like. A
    // race without a record is neither, and the page then treats the unit as an enemy.
    const bool party = record && (record->flags & race_party);
    const bool valet_like = record && (record->flags & race_valet_like);
    const std::vector<Data::mastered_active_t> usable = bridge->unit_skills(key, true);

    viewer.add_name_row(bridge->unit_name(key), race, record, name_at);
    const Data::level_state_t* progress = bridge->unit_progress(key);
    // A unit without progress is shown at level 1. The remaining experience is worked out only for
    // party and valet-like races; an enemy passes -1 even when it has progress.
    const std::int32_t level = progress ? progress->level.value : 1;
    const std::int32_t next = progress && (party || valet_like) ? Data::remain_exp(*progress) : -1;
    viewer.add_level_row(level, next, level_at(battle_column));
    const gauge_pair_t gauges = bridge->unit_gauges(key);
    viewer.add_status_rows(bridge->unit_status(key), nullptr, &gauges, false, status_at(battle_column));
    const Data::small_status_t pair = bridge->unit_movement_pair(key);
    const std::int32_t range = bridge->unit_movement_range(key), value = bridge->unit_movement_value(key);
    viewer.add_movement_rows(pair, pair, range, range, value, value, bridge->unit_has_efficacy_1(key), false,
                             movement_at(battle_column));
    const base_status_viewer_t::affinity_passives_t affinities{
        bridge->unit_passives_of(key, Info::Passive::EFFICACY_ID::condition_affinity_add),
        bridge->unit_passives_of(key, Info::Passive::EFFICACY_ID::condition_affinity)};
    viewer.add_affinity_row(affinities, affinities, false, affinities_at);
    viewer.add_passive_list(bridge->unit_abilities(key), race, record, context, passives_at);

    if (!party && !valet_like) {
        // An enemy: the skills it can use, each drawn usable.
        viewer.begin_list(false, context, skills_low);
        // Entries whose range is empty are skipped, since first would then point at no record to
        // take the id from.
        for (const Data::mastered_active_t& skill : usable)
            if (skill.first != skill.last) viewer.add_skill_row(skill.first->id, true, record, false);
        viewer.end_list(row_count(bridge->unit_skill_capacity(key)));
    } else {
        // Here every skill of the unit is handed over, with the usable ones beside it, whereas an
        // enemy's list is made from the usable ones alone.
        viewer.add_skill_list(bridge->unit_all_skills(key), usable, skill_list_minimum(*bridge, key, party), record,
                              false, context, party ? skills_high : skills_low);
        if (valet_like) viewer.add_race_row(race, race_row_at);
    }
    // This asks about the unit and not its race flags, so the rows depend on unit_valet alone. The
    // owner's name is a local passed by address and has to outlive the call.
    if (bridge->unit_valet(key)) {
        const shared_wstring_t owner = bridge->valet_master_name(key);
        viewer.add_valet_rows(bridge->valet_parameter_total(key), bridge->unit_point_capacity(key, 0), &owner,
                              valet_rows_at);
    }
    if (record && (record->flags & (race_party | race_valet_like)))
        viewer.add_equipment_list(key, race, *bridge, false, context, party ? equipment_high : equipment_low);
}

void build_candidate_page(base_status_viewer_t& viewer, const Data::synthesize_candidate1_t& candidate,
                          gameid::SKILL_ID extra, help_layout_t* context) {
    const std::shared_ptr<bridge_i> bridge = viewer.bridge();
    if (!bridge) return;
    const gameid::UNIT_ID key = candidate.unit_key;
    const gameid::RACE_ID race = candidate.race;
    const Info::raceinf_t& record = *Info::get_raceinf(race);
    const bool valet_like = (record.flags & race_valet_like) != 0;

    // The candidate's status is calculated from its race record and level, not read from the
    // bridge as on the battle page, and no gauges are passed.
    const std::int32_t level = candidate.progress.level.value;
    const std::array<float, 4> parameters =
        Data::parameters_at_level(record, std::array<float, 4>{}, level, Data::level_divisor());
    const status_values_t status{parameters[0], parameters[1], parameters[2], parameters[3]};
    // The map holds the addresses of the passive records, grouped by efficacy. The affinity ranges
    // below are iterators into it, so it must stay alive and unchanged until the affinity row has
    // been added.
    Data::efficacy_map_t passives;
    for (const Info::Passive::passiveinf_t& passive : Info::Passive::find_by_owner(race))
        passives.emplace(passive.efficacy, &passive);
    const bool efficacy_1 = passives.count(Info::Passive::EFFICACY_ID::flies) != 0;

    viewer.add_name_row(candidate.name, race, &record, name_at);
    viewer.add_level_row(level, Data::remain_exp(candidate.progress), level_at(camp_column));
    viewer.add_status_rows(status, nullptr, nullptr, true, status_at(camp_column));
    const Data::small_status_t pair{record.move_land, record.move_water, 0, 0};
    viewer.add_movement_rows(pair, pair, record.jump, record.jump, record.base_value_74, record.base_value_74,
                             efficacy_1, false, movement_at(camp_column));
    const base_status_viewer_t::affinity_passives_t affinities{
        passives.equal_range(Info::Passive::EFFICACY_ID::condition_affinity_add),
        passives.equal_range(Info::Passive::EFFICACY_ID::condition_affinity)};
    viewer.add_affinity_row(affinities, affinities, false, affinities_at);
    viewer.add_passive_list(candidate.abilities, race, &record, context, passives_at);

    viewer.begin_list(false, context, valet_like ? skills_low : skills_high);
    for (const Data::candidate_skill_t& skill : candidate.skills)
        viewer.add_skill_row(skill.entry.skill, skill.usable != 0, &record, false);
    // The extra skill comes after the candidate's own, inside the same list, and is the one row
    // added with the last argument true. An id of 0 adds no row.
    if (extra != 0) viewer.add_skill_row(extra, true, &record, true);
    viewer.end_list(row_count(btConfig::table().get_int(tuning_candidate_skill_rows, 1)));

    // The equipment list takes unit_race, while the name, passives and race row take the
    // candidate's race. The two are separate fields and must not be swapped.
    viewer.add_equipment_list(key, candidate.unit_race, *bridge, false, context,
                              valet_like ? equipment_low : equipment_high);
    if (valet_like) viewer.add_race_row(race, race_row_at);
    // One factor is widened first so that the product is formed in 64 bits; saturate then limits
    // it. A product of 2,500,000,000 reaches the row as 2,147,483,647.
    const std::int64_t capacity =
        std::int64_t{record.valet_value} * btConfig::table().get_int(tuning_point_factor, 1);
    viewer.add_valet_rows(candidate.points, saturate(capacity), nullptr, valet_rows_at);
}

}  // namespace orvik::UI
