/*
 * Turns the rewards record of one finished action into what the player sees and hears: popups over
 * units, sounds, a rise effect and message lines. show_action_results takes the record out of the
 * output and runs a short-lived results_show_t over it, which goes through the per-unit gains, the
 * karuma gains and then the item lists. These steps share a running delay and a popup speed, so
 * their order matters. Message lines are gathered on the way and posted together at the end, while
 * the timed parts go on in timer callbacks after the show object is gone.
 */
#include "battle/presentation/action_results.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "battle/command/battle_texts_access.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/karma_state.h"
#include "battle/logic/active_output.h"
#include "battle/presentation/oneshot_commands.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "battle/system/system.h"
#include "data/battle_texts.h"
#include "data/enum_texts.h"
#include "olib/runner.h"
#include "olib/text_format.h"
#include "olib/unbuilt.h"

namespace orvik::Battle {
namespace {

const unbuilt::piece_t drop_popup_piece("orvik::UI::DROP_ITEM_VIEWER popup over a unit", ResultsHud);
const unbuilt::piece_t karuma_animation_piece("orvik::UI::KARMA_VIEWER change animation", ResultsHud);

class null_results_hud_t final : public results_hud_t {
public:
    // A timed line on the battle's message bar, which needs no installing.
    void post_message(const shared_wstring_t& text) override { UI::post_message_timed(text); }
    void popup_over_unit(const std::shared_ptr<View::unit_t>&, std::int32_t, std::int32_t,
                         const std::shared_ptr<void>&, bool) override {
        drop_popup_piece.reach();
    }
    // The viewer's change animation is not built yet: it shows the new value
    // at once.
    void show_karuma(std::int32_t value) override {
        karuma_animation_piece.reach();
        UI::KARMA_VIEWER::set_shown_karma(value);
    }
};
null_results_hud_t null_hud;

// Battle texts of group 0; each is read as string 1 of its entry.
constexpr std::int32_t text_karuma = 226;       // (total)
constexpr std::int32_t text_final_count = 227;  // (count)
constexpr std::int32_t text_first_own = 228;    // (first amount)
constexpr std::int32_t text_first_named = 229;  // (name, first amount)
constexpr std::int32_t text_second_rose = 230;  // (name, shown value)
constexpr std::uint32_t result_string = 1;
constexpr std::uint32_t fallback_string = 0;
constexpr std::int32_t group_captions = 0;

constexpr std::int32_t karuma_image = 206;
constexpr Info::Motion::EFFECT_ID rise_effect = 1024;
constexpr double rise_seconds = 0.75;
constexpr std::u16string_view result_sound = u"se071";
constexpr std::int32_t large_karuma = 5;

// The four item lists of the record, in the order they are shown, with
// their texts for one item and for several and whether they pop up.
struct item_list_t {
    // A pointer to member, so that show_items can serve all four lists with one body by applying
    // it to the record.
    Logic::item_tally_t Logic::active_rewards_t::*tally;
    std::int32_t text_one;
    std::int32_t text_several;
    bool shown;
};
constexpr std::array<item_list_t, 4> item_lists{{
    {&Logic::active_rewards_t::drops, 235, 236, true},
    {&Logic::active_rewards_t::taken_flagged, 231, 232, true},
    {&Logic::active_rewards_t::taken_plain, 233, 234, false},
    {&Logic::active_rewards_t::taken_players, 237, 238, true},
}};

// The popup picture of an item category (the id's top byte); 0 for none.
std::int32_t item_image(gameid::ITEM_ID item) {
    // The shift leaves only the top byte: 0x12000005 gives 0x12 and so picture 202.
    switch (item >> 24) {
    case 0x11: return 203;
    case 0x12: return 202;
    case 0x13: return 201;
    case 0x14: return 204;
    default: return 0;
    }
}

// Sums of counts saturate, so a huge tally shows its largest value instead
// of wrapping.
std::int32_t saturate(std::int64_t value) {
    // The clamp runs on the 64-bit value before the cast, so the narrowing can't change the
    // number.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The record keeps its entries in hash maps; they are shown by ascending
// key, so the same result always shows the same way.
template <typename Map>
std::vector<typename Map::key_type> sorted_keys(const Map& map) {
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The strong reference keeps the view alive while the caller uses it. The result is null when the
// unit has no view, and each caller has to check for that.
std::shared_ptr<View::unit_t> view_of(gameid::UNIT_ID key) {
    View::unit_t* view = View::find_unit(key);
    return view ? view->shared_from_this_as<View::unit_t>() : nullptr;
}

// A pattern from the battle texts, through the checked formatter only.
template <typename... A>
shared_wstring_t format_text(const char16_t* pattern, const A&... args) {
    shared_wstring_t text;
    (void)format_counted_string(text, std::u16string_view(pattern), args...);
    return text;
}
template <typename... A>
shared_wstring_t result_text(std::int32_t id, const A&... args) {
    return format_text(battle_text_chars(id, result_string), args...);
}
// String 1 of the entry, else its string 0.
const char16_t* item_pattern(std::int32_t id) {
    const text_holder_t* entry = Info::find_bt_text_entry(group_captions, id, result_string);
    return entry ? entry->wide().c_str() : battle_text_chars(id, fallback_string);
}

// With no current system nothing is held, and the show goes on without it.
void hold_battle(const std::shared_ptr<void>& handle) {
    if (system_t* system = current_system()) system->add_hold(handle);
}

// Runs the function once the delay has passed on the battle's clock.
void after(double delay, std::function<void()> function) {
    const std::shared_ptr<Runner::node_t> timer = Runner::make_timer(delay);
    (void)Runner::then(timer, Runner::make_callback(std::move(function)));
    timer->start();
}

// The messages, kept by kind and posted together at the end.
struct messages_t {
    // The order of posting differs from the order of gathering: the per-unit lines are made first
    // but posted last.
    std::vector<shared_wstring_t> ready, karuma, items, final_count, per_unit;

    void post() const {
        for (const auto* group : {&ready, &karuma, &items, &final_count, &per_unit})
            for (const shared_wstring_t& line : *group) ResultsHud->post_message(line);
    }
};

// Lives only for the call of run and keeps the record by reference. Callbacks given to after() run
// later, so they must capture copies or shared pointers, never this object or the record.
class results_show_t {
public:
    results_show_t(const Logic::active_rewards_t& record, gameid::UNIT_ID user_key)
        : record_(record), user_key_(user_key) {}

    void run() {
        messages_.ready = record_.items_list;
        // The per-unit step comes first because each rise adds to the delay that the later steps
        // start from. The karuma step must come before the items because it sets large_, which the
        // item popups and their timing read.
        show_per_unit();
        show_karuma();
        for (const item_list_t& list : item_lists) show_items(list);
        if (record_.money_gain >= 1) messages_.final_count.push_back(result_text(text_final_count, record_.money_gain));
        messages_.post();
    }

private:
    // A level-up entry: experience first, then the level it rose by and
    // the level it reached.
    void show_unit(gameid::UNIT_ID key, const Logic::level_up_t& entry) {
        const bool own = key == user_key_;
        const std::int32_t first = entry.experience;
        const std::int32_t second = entry.gain[0];
        const std::int32_t shown = entry.after[3];
        // The view is looked up only where it is needed: the user's own experience line has no
        // name in it, so without a level gain no view is fetched.
        const std::shared_ptr<View::unit_t> view = !own || second >= 1 ? view_of(key) : nullptr;
        if (first >= 1) {
            // Another unit without a view has no name to show, so its line falls back to the text
            // without one.
            messages_.per_unit.push_back(!own && view ? result_text(text_first_named, view->name().view(), first)
                                                      : result_text(text_first_own, first));
        }
        // A level gain without a view is left out altogether, since the effect needs the view's
        // place and the line its name.
        if (second >= 1 && view) {
            Motion::MotionSounds->play_se(result_sound, 1.0f);
            const std::optional<std::pair<std::int32_t, bool>> sprite = view->sprite_direction();
            const Unit::grid_position_t at = view->grid_position();
            (void)play_effect(rise_effect,
                              make_effect_target(view->race_record_id(), view->size(), {at.x, at.y, at.level}, 0.0, 1,
                                                 sprite ? std::optional<std::int32_t>(sprite->first) : std::nullopt),
                              0.0);
            // Pushes back the timers set after this one: two units that rise add 1.5 seconds
            // before the karuma step.
            delay_ += rise_seconds;
            messages_.per_unit.push_back(result_text(text_second_rose, view->name().view(), shown));
        }
    }

    void show_per_unit() {
        // The acting unit's entry is shown first, then the others by ascending key; the loop skips
        // the user's key so that it isn't shown twice.
        if (const auto own = record_.level_ups.find(user_key_); own != record_.level_ups.end())
            show_unit(own->first, own->second);
        for (const gameid::UNIT_ID key : sorted_keys(record_.level_ups))
            if (key != user_key_) show_unit(key, record_.level_ups.at(key));
    }

    void show_karuma() {
        // Summed in 64 bits so that many large counts can't overflow; saturate brings the total
        // back to 32 bits for the text.
        std::int64_t total = 0;
        std::int32_t largest = 0;
        for (const auto& [key, count] : record_.karuma_by_unit) {
            total += count;
            largest = std::max(largest, count);
        }
        if (total < 1) return;
        // The largest gain of a single unit decides, not the total: gains of 3 and 4 make 7 but
        // stay below the limit of 5, so the slower step is kept.
        large_ = largest >= large_karuma;
        auto handle = std::make_shared<int>(0);
        for (const gameid::UNIT_ID key : sorted_keys(record_.karuma_by_unit)) {
            const std::int32_t count = record_.karuma_by_unit.at(key);
            if (count < 1) continue;
            if (const std::shared_ptr<View::unit_t> view = view_of(key))
                ResultsHud->popup_over_unit(view, karuma_image, count, handle, large_);
        }
        hold_battle(handle);
        // The value is copied because the record is gone when the timer fires. The lambda is
        // mutable so that it can drop its own reference to the handle.
        after(delay_, [handle, value = record_.karuma_after]() mutable {
            handle.reset();
            ResultsHud->show_karuma(value);
        });
        // Makes room for the longest count plus one step: a largest gain of 3 adds 4 * 0.175 = 0.7
        // seconds, one of 5 adds 6 * 0.07 = 0.42.
        delay_ += (static_cast<double>(largest) + 1.0) * popup_step(large_, true);
        messages_.karuma.push_back(result_text(text_karuma, saturate(total)));
    }

    void show_items(const item_list_t& list) {
        const Logic::item_tally_t& tally = record_.*list.tally;
        if (tally.empty()) return;
        // One flag shared by the callbacks of all items in this list: the first to fire plays the
        // sound and clears it, so a list sounds once however many items it has.
        const auto sound_pending = std::make_shared<bool>(true);
        for (const gameid::ITEM_ID item : sorted_keys(tally)) {
            const auto& receivers = tally.at(item);
            std::int64_t sum = 0;
            for (const auto& [key, count] : receivers) sum += count;
            if (sum < 1) continue;
            const std::int32_t total = saturate(sum);
            if (list.shown) show_item_popups(item, receivers, sound_pending);
            const shared_wstring_t tag = Info::item_icon_tag(item);
            const shared_wstring_t name = battle_text_third(static_cast<std::int32_t>(item));
            messages_.items.push_back(format_text(item_pattern(total == 1 ? list.text_one : list.text_several),
                                                  tag.view(), name.view(), total));
        }
    }

    void show_item_popups(gameid::ITEM_ID item, const std::unordered_map<gameid::UNIT_ID, std::int32_t>& receivers,
                          const std::shared_ptr<bool>& sound_pending) {
        // Stays null for an item category without a picture. The timer is still set then, so the
        // list's sound can play, but no popup is made and the delay doesn't grow.
        std::shared_ptr<void> handle;
        std::int32_t largest = 0;
        if (const std::int32_t image = item_image(item); image != 0) {
            handle = std::make_shared<int>(0);
            for (const gameid::UNIT_ID key : sorted_keys(receivers)) {
                const std::int32_t count = receivers.at(key);
                if (count < 1) continue;
                const std::shared_ptr<View::unit_t> view = view_of(key);
                if (!view) continue;
                ResultsHud->popup_over_unit(view, image, count, handle, large_);
                // Only popups really handed over count here, so receivers without a view add no
                // waiting time.
                largest = std::max(largest, count);
            }
            hold_battle(handle);
        }
        after(delay_, [handle, sound_pending]() mutable {
            handle.reset();
            if (!*sound_pending) return;
            *sound_pending = false;
            Motion::MotionSounds->play_se(result_sound, 1.0f);
        });
        // With the slower step, a largest count of 2 adds 2 * 0.175 * 2.25 = 0.7875 seconds, and
        // the next item's timer starts from there.
        delay_ += static_cast<double>(largest) * popup_step(large_, false);
    }

    const Logic::active_rewards_t& record_;
    const gameid::UNIT_ID user_key_;
    messages_t messages_;
    // Seconds from the start of the show to the next timed step. It only grows, so later steps
    // never fire before earlier ones.
    double delay_ = 0.0;
    bool large_ = false;  // set by the "Karuma" gains; the item popups follow it
};

}  // namespace

// Must stay below null_hud in this file: objects of one file are constructed in order of
// definition, and the slot is given that object.
service::slot_t<results_hud_t> ResultsHud("results HUD", null_hud);

// Seconds per counted unit of a popup. The karuma popups use the short step, the item popups one
// 2.25 times as long.
double popup_step(bool large, bool short_step) noexcept {
    const double step = large ? 0.07 : 0.175;
    return short_step ? step : step * 2.25;
}

void show_action_results(Logic::active_output_t& output) {
    // Moving the record out leaves the output without one, so a second call for the same output
    // shows nothing. The local owner keeps the record alive until run returns.
    std::unique_ptr<Logic::active_rewards_t> record = std::move(output.rewards);
    if (!record) return;
    // The key stored in the output stands in when the acting unit's object is not set.
    const gameid::UNIT_ID user_key = output.user ? output.user->unit_key : output.user_key;
    results_show_t(*record, user_key).run();
}

}  // namespace orvik::Battle
