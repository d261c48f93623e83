// The persistent units of the party: one human per playable character and
// any number of valets. They hold what outlives a battle: the race, levels
// and experience, carried items, a valet's own parameters, name and extra
// skill, and the cached collection of the unit's passives. Battles build
// their own units from them through a small battle view each unit makes on
// demand; the camp screens and the script functions read and change them.
//
// Units are made only through orvik::pre_shared::make_shared and shared by
// shared pointers; the registries (data/unit_registry.h) keep them alive.
// The unit is itself the observable of its race: every change that may
// change its passives, skills or status (skill level, level, carried items,
// a fusion) calls refresh, which notifies the followers with the race.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/unit_levels.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"

namespace orvik::Data {

class carry_on_items_t;

// Tuning values of group 0 the model reads.
inline constexpr std::int32_t config_human_carried_max = 7;   // unsigned; default 1, 0 counts as 1
inline constexpr std::int32_t config_valet_carried_max = 8;   // unsigned; default 1, 0 counts as 1
inline constexpr std::int32_t config_battle_scale = 12;       // double, percent; default 0
inline constexpr std::int32_t config_human_skill_slots = 54;  // integer; default 0
inline constexpr std::int32_t config_valet_skill_slots = 55;  // integer; default 0
// Tuning group of the valet parameter weights: key i + 1 weighs parameter i.
inline constexpr std::int32_t config_group_parameter_weights = 3;

// Battle text group of the race names.
inline constexpr std::int32_t race_name_text_group = 2;

inline constexpr std::int32_t human_kind = 0;
inline constexpr std::int32_t valet_kind = 1;

// Valet keys carry this top byte; humans are keyed by their race id.
inline constexpr std::uint32_t valet_key_top = 0x35000000;

// What a battle unit reads of a persistent unit beyond the unit itself.
class unit_for_battle_t : public virtual virtual_t, noncopyable {
public:
    // Reads the battle scale (tuning value 12, in percent) now.
    unit_for_battle_t();
    double battle_scale = 0.0;
};

class human_for_battle_t : public unit_for_battle_t {};

class valet_for_battle_t : public unit_for_battle_t {
public:
    // Two factors the battle units read; both start at 1.
    double factor_1 = 1.0;
    double factor_2 = 1.0;
};

// What enemies share with the party's units (the battle's enemy records
// implement it too).
class base_unit_t : public virtual virtual_t, noncopyable, public pre_shared::enable_pre_shared_from_this<base_unit_t> {
public:
    ~base_unit_t() override = default;

    // The unit's key: a human's race id, a valet's registered key.
    virtual gameid::UNIT_ID id() const = 0;
    // The battle text of group 2 for the race; empty when there is none.
    virtual shared_wstring_t name() const;
    virtual bool can_equip(const Info::iteminf_t& item) const = 0;
    virtual bool has_carried_items() const = 0;
    // The unit's own parameter values added to its race's; zeros by default.
    virtual std::array<float, 4> parameters() const;

    gameid::RACE_ID race = 0;

protected:
    base_unit_t(const std::shared_ptr<base_unit_t>& owner, gameid::RACE_ID race);
};

// A persistent unit: the common part of humans and valets.
class unit_t : public base_unit_t, public virtual OBSERVABLE::observable_i<gameid::RACE_ID> {
public:
    ~unit_t() override;

    bool has_carried_items() const override;

    // The battle view, made on the first call and kept until
    // release_battle_view or the unit's end.
    virtual unit_for_battle_t& for_battle() = 0;
    // Appends the unit's static passives in their owner-key order: the
    // kind's keys (human or valet first), then the race, every unit, the
    // element, each carried item not used up, and the unit's own passive.
    virtual void collect_passives(std::vector<static_passive_t>& out, const Info::raceinf_t& race_record) const;
    // Whether the unit masters the skill: one of its race's mastery slots
    // (or a valet's extra skill) names it.
    virtual bool has_active(gameid::SKILL_ID skill) const;
    // The default sort value: the race's order (a valet: its serial).
    virtual std::int64_t order_value() const;
    // The skill list before filtering by level: the race's mastery slots,
    // or the skills of its efficacy-49/50 passives where the race takes
    // them from there; a valet adds its extra skill.
    virtual std::vector<skill_entry_t> base_skills(const efficacy_map_t& efficacies) const;
    virtual std::int32_t skill_slots() const = 0;
    // Sets a valet's extra skill (flag 0 only); a human refuses. True when set.
    [[nodiscard]] virtual bool set_extra_skill(std::int32_t flag, gameid::SKILL_ID skill, std::int32_t min_level,
                                               double rate) = 0;
    // The passive owner key of the unit's own passive; 0 for none.
    virtual std::int32_t own_passive() const = 0;
    virtual void release_battle_view() = 0;

    // The unit's followers, forwarded to the race subject.
    [[nodiscard]] bool subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                                     completion_callback_t on_completed) override;
    [[nodiscard]] OBSERVABLE::token_t subscribe(value_callback_t on_value, completion_callback_t on_completed) override;

    // The unit changed in a way that may change its passives, skills or
    // status: the passive cache moves into the current deferred-release bin
    // (pointers already handed out stay valid until that bin is emptied) and
    // the race followers are notified, unless the race subject completed.
    void refresh();

    // The efficacy map, built on first use and kept until refresh.
    const efficacy_map_t& efficacy_map();
    // The passives of one efficacy, unordered.
    passive_range_t passives_of(Info::Passive::EFFICACY_ID efficacy);
    bool has_efficacy(Info::Passive::EFFICACY_ID efficacy);
    // The usable skills: base skills inside the skill level's band (a
    // valet's own skill regardless), then skills granted by passives.
    std::vector<mastered_active_t> get_skills();

    // Status values, computed on every call.
    walk_profile compute_status();
    std::array<float, 4> compute_parameters();
    std::int32_t sum_efficacy_74();

    // The experience still needed for the next level (data/unit_levels.h).
    [[nodiscard]] std::int32_t remain_exp() const;

    carry_on_items_t& carried() noexcept { return *carried_; }
    const carry_on_items_t& carried() const noexcept { return *carried_; }

    // The unit's collected passives; empty until first asked for.
    passive_cache_t passive_cache;
    OBSERVABLE::subject_t<gameid::RACE_ID> race_subject;
    level_state_t level_state;
    std::int32_t kind = human_kind;

protected:
    // Builds the unit of a kind (human_kind or valet_kind): levels 1, no cap,
    // no experience, an empty carried-item list whose maximum is tuning value
    // 7 (human) or 8 (valet); the unit follows its skill level and level.
    unit_t(const std::shared_ptr<base_unit_t>& owner, gameid::RACE_ID race, std::int32_t kind);
    // Makes every change of the carried items refresh the unit.
    void follow_carried_items();

private:
    std::unique_ptr<carry_on_items_t> carried_;
};

class human_t final : public unit_t {
public:
    // A human of the race, as the human table's rebuild makes it.
    human_t(const std::shared_ptr<human_t>& owner, gameid::RACE_ID race);
    ~human_t() override;

    gameid::UNIT_ID id() const override { return race; }
    bool can_equip(const Info::iteminf_t& item) const override;
    human_for_battle_t& for_battle() override;
    void collect_passives(std::vector<static_passive_t>& out, const Info::raceinf_t& race_record) const override;
    std::int32_t skill_slots() const override;
    bool set_extra_skill(std::int32_t flag, gameid::SKILL_ID skill, std::int32_t min_level, double rate) override;
    // The race's mastery record's own passive; 0 without a mastery record.
    std::int32_t own_passive() const override;
    void release_battle_view() override;

    std::unique_ptr<human_for_battle_t> battle_view;
    // Whether the human may take the rewards of a battle: 0 not yet tested,
    // 1 available, -1 unavailable (the end of a battle tests it).
    std::int32_t availability = 0;
};

class valet_t final : public unit_t {
public:
    // A valet of the race with every own field zeroed and no key yet;
    // creation, fusion and restore fill the fields.
    valet_t(const std::shared_ptr<valet_t>& owner, gameid::RACE_ID race);
    ~valet_t() override;

    gameid::UNIT_ID id() const override { return static_cast<gameid::UNIT_ID>(valet_id); }
    // The player's name when given, otherwise the race's.
    shared_wstring_t name() const override;
    bool can_equip(const Info::iteminf_t& item) const override;
    // (individual + heredity) x the parameter weight of tuning group 3.
    std::array<float, 4> parameters() const override;
    valet_for_battle_t& for_battle() override;
    void collect_passives(std::vector<static_passive_t>& out, const Info::raceinf_t& race_record) const override;
    bool has_active(gameid::SKILL_ID skill) const override;
    std::int64_t order_value() const override { return static_cast<std::int64_t>(serial); }
    std::vector<skill_entry_t> base_skills(const efficacy_map_t& efficacies) const override;
    std::int32_t skill_slots() const override;
    bool set_extra_skill(std::int32_t flag, gameid::SKILL_ID skill, std::int32_t min_level, double rate) override;
    std::int32_t own_passive() const override { return own_passive_key; }
    void release_battle_view() override;

    // The valet's key, 0 until registered. (Named apart from id(), which
    // answers it.)
    VALET_ID valet_id {};
    // Acquisition serial: the default sort value.
    std::uint64_t serial = 0;
    std::array<std::int32_t, 4> individual_params {};
    std::array<std::int32_t, 4> heredity_params {};
    // Owner key of the valet's own passive (named apart from own_passive()).
    std::int32_t own_passive_key = 0;
    // Drawn at creation and after each fusion; mixed into the fusion pick.
    std::uint32_t random_word = 0;
    // The player's name; null when none.
    shared_wstring_t custom_name;
    // The one skill beyond the race's; source always 2, skill 0 for none.
    skill_entry_t extra_skill {};
    std::unique_ptr<valet_for_battle_t> battle_view;
    // Availability cache: 0 not yet known, 1 available, -1 unavailable.
    std::int32_t availability = 0;
    // Computed once: a valet whose race needs a model (flags2 bit 0x02) and
    // whose actor's model file is missing is unavailable and leaves the
    // party.
    bool is_available();
};

// Whether a unit of the race could equip the item (a unit not made yet):
// the human rule for a human race, the valet rule for a valet race,
// refused otherwise.
bool race_can_equip(const Info::iteminf_t& item, const Info::raceinf_t& race_record);

}  // namespace orvik::Data
