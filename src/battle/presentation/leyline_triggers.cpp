/*
 * Passes ley-line cells to the side of the unit standing in them and shows the change in a
 * separate step. Triggering alters the logic cell at once and appends an entry to the caller's
 * collector; playing walks those entries in order and updates the views.
 */
#include "battle/presentation/leyline_triggers.h"

#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/presentation/view_reimyaku.h"
#include "olib/log_stream.h"

namespace orvik::Battle {

namespace {

// The humans' side state; taking it clears a cell's pop-up mark.
constexpr std::int32_t humans_side = 1;

class leyline_services_t final : public leyline_services_i {
public:
    bool trigger_leyline_cell(leyline_triggers_t& collector, Logic::reimyaku_t& cell, Logic::unit_t& unit) override {
        const std::int32_t side = side_state_of(unit);
        if (!cell.set_state(side)) return false;
        // Keeps the side as it is now, so playback does not read the cell again.
        collector.entries.push_back({cell.key(), side});
        const Info::cell_rect_t rect = cell.rect();
        DebugPrintf("Ley line %u at (%d,%d) passes to side %d under unit %u.", cell.key(), rect.x0, rect.y0, side,
                    static_cast<unsigned>(unit.key()));
        return true;
    }

    void play_leyline_triggers(const leyline_triggers_t& triggers) override {
        // An entry with effect 1 passes -1, dropping the highlight; effect 2 passes 0.
        for (const leyline_triggers_t::entry_t& entry : triggers.entries)
            View::update_reimyaku(entry.cell_key, entry.effect, entry.effect == humans_side ? -1 : 0);
    }

    void show_popup_marker(Logic::reimyaku_t& cell, bool shown) override {
        // The cast gives null for no view or another view type, and the call is then skipped.
        if (auto* const view = dynamic_cast<View::reimyaku_t*>(View::find_under(cell.key()))) view->set_highlight(shown);
    }
};

}  // namespace

std::shared_ptr<leyline_services_i> make_leyline_services() { return std::make_shared<leyline_services_t>(); }

}  // namespace orvik::Battle
