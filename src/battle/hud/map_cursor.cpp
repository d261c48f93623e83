/*
 * Runs the stack of cursor contexts and turns cell changes, decisions and cancels into calls on
 * the top context's receiver. Making or destroying a context edits the stack and then calls
 * refresh, which deactivates the contexts, activates the newest and joins or leaves the input
 * container. Moves end in notify_cell, which reads cursor_cell, so that value has to be written
 * first. jump_to_best narrows a candidate list in stages and then notifies the same way. Receivers
 * are held weakly and locked for the length of each call, since they may vanish between calls.
 */
#include "battle/hud/map_cursor.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <typeinfo>

#include "battle/system/system.h"
#include "data/enum_texts.h"
#include "data/terrain.h"
#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "platform/text.h"
#include "ui/bridge.h"
#include "ui/sound_effect.h"

namespace orvik::UI::Cursor {

using input_info::device;
using Info::Terrain::invalid_cell;

cell_t cursor_cell{5, 5};

namespace {

// The receiver's warning after the context's name.
void warn(const context_t& context, int line, std::string_view text) {
    std::string message(context.name.view());
    message += text;
    LOG::write_line(source_path, line, LOG::level_t::warning, message);
}

// The battle's grid holds the cell.
bool inside_grid(const Battle::system_t& system, const cell_t& cell) {
    // The upper bounds are exclusive: a grid of width 20 takes x from 0 to 19.
    const Info::Terrain::terraininf_t& terrain = system.terrain();
    return cell.x >= 0 && cell.z >= 0 && cell.x < terrain.width && cell.z < terrain.height;
}

// While it lives the device owner's cached view, projection and viewport
// are those the battle's 3D view was last drawn with (picking reads them).
class battle_view_in_cache_t {
public:
    // The copies are taken in the initialiser list, before the body overwrites the cache, so the
    // destructor has the earlier values to put back.
    battle_view_in_cache_t() : cache_(graphic::DeviceCache()), view_(cache_.view), projection_(cache_.projection),
                               viewport_(cache_.viewport) {
        const graphic::screen_context_t& screen = graphic::view_context().screen;
        cache_.view = screen.view;
        cache_.projection = screen.projection;
        cache_.viewport = screen.viewport;
    }
    ~battle_view_in_cache_t() {
        cache_.view = view_;
        cache_.projection = projection_;
        cache_.viewport = viewport_;
    }
    // A copy would restore the cache a second time when it died, so copying is ruled out.
    battle_view_in_cache_t(const battle_view_in_cache_t&) = delete;
    battle_view_in_cache_t& operator=(const battle_view_in_cache_t&) = delete;

private:
    // Members are initialised in declaration order, and the three below read through this
    // reference, so it has to stay first.
    graphic::device_cache_t& cache_;
    graphic::matrix_t view_, projection_;
    graphic::viewport_t viewport_;
};

// The non-negative remainder.
std::int32_t wrap4(std::int32_t value) { return ((value % 4) + 4) % 4; }

// The pointer in whole client pixels: the shell's, else the input cursor's.
bool pointer_in_client(float& x, float& y) {
    std::int32_t ix = 0, iy = 0;
    if (GetCursorClientPosition(ix, iy)) {
        x = static_cast<float>(ix);
        y = static_cast<float>(iy);
        return true;
    }
    Battle::system_t* system = Battle::current_system();
    input_info::input_inf_t::cursor_t* cursor = system ? system->input_cursor() : nullptr;
    if (!cursor) return false;
    // The coordinates are read only after this refresh; they may still be non-finite, which counts
    // as having no pointer.
    cursor->update();
    if (!std::isfinite(cursor->x) || !std::isfinite(cursor->y)) return false;
    // Floor rounds towards negative infinity, so -0.5 becomes pixel -1, where a plain cast would
    // give 0.
    x = std::floor(cursor->x);
    y = std::floor(cursor->y);
    return true;
}

}  // namespace

// --- the receiver ---

shared_string_t notice_i::name() const {
    // Dereferencing a polymorphic object makes typeid report the most derived class, so each
    // receiver gets its own name without overriding this.
    const char* raw = typeid(*this).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    shared_string_t name(status == 0 && readable ? readable : raw);
    // The demangler allocates its result with malloc, hence free. On failure the pointer is null,
    // which free accepts, and the raw name has been used instead.
    std::free(readable);
    return name;
}

// The defaults from here on permit everything and do nothing, so a receiver overrides just the
// questions and events it cares about.
bool notice_i::can_pick(const cell_t&) { return true; }

bool notice_i::can_start(const inputter::state_t&, action_t, device) { return true; }

void notice_i::on_activate(handles_t&) {}

void notice_i::on_deactivate() {}

ref_system_t::ref_system_t() {
    // The battle is looked up once, at construction; a battle that starts later is not picked up
    // by an existing object.
    if (Battle::system_t* running = Battle::current_system()) system = running->shared_this();
}

// --- contexts ---

context_t::context_t(const std::shared_ptr<context_t>& owner, const std::shared_ptr<notice_i>& receiver_,
                     std::shared_ptr<sound_effect_i> sound)
    : shared(acquire_shared()),
      name(receiver_ ? receiver_->name() : shared_string_t("(NULL)")),
      receiver(receiver_),
      cell(cursor_cell) {
    // Receivers called from the stack's refresh below may already ask for
    // the context.
    set_weak_this(owner);
    // A context made without a player leaves the one already set by an earlier context in place.
    if (sound) shared->sound = std::move(sound);
    if (const auto system = shared->system.lock()) {
        const Info::Terrain::terraininf_t& terrain = system->terrain();
        // cell is a reference to cursor_cell, so this clamp changes the process-wide value: with
        // width 20, an x of 25 becomes 19 and an x of -3 becomes 0.
        if (cell.x > terrain.width - 1) cell.x = terrain.width - 1;
        else if (cell.x < 0) cell.x = 0;
        if (cell.z > terrain.height - 1) cell.z = terrain.height - 1;
        else if (cell.z < 0) cell.z = 0;
    }
    // The front of the list is the top of the stack. The entry must be in place before refresh,
    // which activates the first live entry it finds.
    shared->contexts.insert(shared->contexts.begin(), shared_t::entry_t{owner, this});
    shared->refresh();
}

context_t::~context_t() {
    // The receiver is told while the members are still intact. The destroyed state set next makes
    // later activate and deactivate calls do nothing.
    deactivate();
    state = state_destroyed;
    // By now this context's own weak reference has expired, so the plain address identifies its
    // entry; other expired entries are swept out as well.
    std::erase_if(shared->contexts, [this](const shared_t::entry_t& e) { return e.plain == this || e.context.expired(); });
    shared->refresh();
}

void context_t::activate() {
    if (state != state_inactive) return;
    // Set before the receiver is called, so a nested activate returns at once.
    state = state_active;
    const std::shared_ptr<notice_i> r = receiver.lock();
    if (!r) {
        cursor_handles.clear();
        warn(*this, line_activated_released, activated_released_text);
        return;
    }
    r->on_activate(activation_handles);
    handles_t fresh;
    // The receiver fills a fresh list, and the swap leaves the old handles to die at the end of
    // the function, after the new ones exist.
    r->on_cursor(cursor_cell, device::none, fresh);
    cursor_handles.swap(fresh);
}

void context_t::deactivate() {
    if (state < state_active) return;
    // Changed before on_deactivate, so a receiver that causes another deactivate is not told
    // twice.
    state = state_inactive;
    if (const std::shared_ptr<notice_i> r = receiver.lock()) r->on_deactivate();
    // Released on the way out, after the members are empty.
    handles_t cursor_gone, activation_gone;
    cursor_gone.swap(cursor_handles);
    activation_gone.swap(activation_handles);
}

// --- the shared part ---

shared_t::shared_t(const std::shared_ptr<shared_t>& owner) : UpdateV2::node_t(owner), inputter::node_t(owner) {
    const auto battle = system.lock();
    if (!battle) return;
    if (input_info::input_inf_t::cursor_t* cursor = battle->input_cursor()) {
        // Position and wheel count start from the present input rather than from zero.
        cursor->update();
        pointer_position = {cursor->x, cursor->y};
        wheel_count = input_info::state_of(*cursor).wheel_notches;
    }
    // The pointer handed over shares ownership with owner but points at this object's supplier_t
    // base.
    if (debug_overlay::implement_t* overlay = battle->debug_overlay())
        overlay->add_supplier(std::shared_ptr<debug_overlay::supplier_t>(owner, this));
}

shared_t::~shared_t() { leave_inputter(); }

std::vector<std::shared_ptr<context_t>> shared_t::live_contexts() const {
    std::vector<std::shared_ptr<context_t>> live;
    for (const entry_t& e : contexts)
        if (std::shared_ptr<context_t> c = e.context.lock()) live.push_back(std::move(c));
    return live;
}

void shared_t::refresh() {
    // fetch_add returns the earlier depth, so zero marks the outermost call, the one that does the
    // work.
    if (refresh_depth.fetch_add(1) != 0) {
        // Called from a receiver inside the pass below: that pass starts over.
        restart = true;
        refresh_depth.fetch_sub(1);
        return;
    }
    // The last context may go during the pass; this object stays until its
    // end. Declared before the depth guard, so it is let go last.
    const std::shared_ptr<shared_t> keep = shared_from_this_as<shared_t>();
    // Lowers the depth on each way out of the loop, including the early returns; a depth left
    // raised would turn every later refresh into a mere restart request.
    struct depth_guard_t {
        std::atomic<std::int32_t>& depth;
        ~depth_guard_t() { depth.fetch_sub(1); }
    } guard{refresh_depth};

    for (;;) {
        // Cleared at the start of each pass, so only requests made during this pass count. The
        // loop ends with a pass in which nobody asked for another.
        restart = false;
        std::erase_if(contexts, [](const entry_t& e) { return e.context.expired(); });
        // The stack is walked through a copy of weak references: a context
        // that a receiver drops meanwhile is skipped, and one that goes
        // while locked here is destroyed when its lock is let go, at the
        // end of its turn, whose destructor then asks for a new pass.
        const std::vector<entry_t> snapshot = contexts;
        if (snapshot.empty()) {
            active_context.reset();
            leave_inputter();
            return;
        }
        // Even a context that stays on top is deactivated here and activated again below. If A
        // lies under B and A is dropped, B hears on_deactivate and then on_activate.
        for (const entry_t& e : snapshot) {
            if (const std::shared_ptr<context_t> c = e.context.lock()) c->deactivate();
        }
        if (restart) continue;

        std::weak_ptr<context_t> activated;
        bool any = false;
        {
            // The strong reference ends with this block. If the receiver dropped its own context
            // while being activated, the destructor runs here and sets restart before the check
            // that follows.
            std::shared_ptr<context_t> newest;
            for (const entry_t& e : contexts)
                if ((newest = e.context.lock())) break;
            if (newest) {
                any = true;
                newest->activate();
                activated = newest;
            }
        }
        if (restart) continue;
        if (!any) {
            active_context.reset();
            leave_inputter();
            return;
        }
        // Written only after a pass without restarts. While on_activate and its first on_cursor
        // run, active() still reports what the previous pass left.
        active_context = activated;
        join_inputter();
        return;
    }
}

void shared_t::join_inputter() {
    // With a battle, attach is called on each refresh; without one, the node joins the general
    // inputter only if it is not attached yet.
    if (const auto battle = system.lock()) {
        (void)inputter::container_t::attach(battle->core().inputter_container(), *this);
        return;
    }
    if (!attached()) (void)UpdateV2::attach_to_inputter(*this);
}

void shared_t::leave_inputter() {
    auto& l = link();
    const auto container = l.container.lock();
    // The link is emptied before the container is told, and the local strong reference keeps the
    // container alive through remove.
    l.container.reset();
    if (container) container->remove(this);
}

bool shared_t::ask_start(const inputter::state_t& state, action_t action, device d) {
    const std::shared_ptr<context_t> c = active();
    if (!c) return false;
    const std::shared_ptr<notice_i> r = c->receiver.lock();
    return r && r->can_start(state, action, d);
}

bool shared_t::ask_pick(const cell_t& cell) {
    const std::shared_ptr<context_t> c = active();
    if (!c) return false;
    const std::shared_ptr<notice_i> r = c->receiver.lock();
    return r && r->can_pick(cell);
}

bool shared_t::move_active_to(const cell_t& cell, device d) {
    const std::shared_ptr<context_t> c = active();
    return c && move_to(*c, cell, d, false);
}

cell_t shared_t::cell_under_mouse() {
    const auto battle = system.lock();
    input_info::input_inf_t::cursor_t* cursor = battle ? battle->input_cursor() : nullptr;
    if (!cursor) return invalid_cell;
    cursor->update();
    if (!cursor->inside) return invalid_cell;
    // Lives until the function returns, so the pick below, including the can_pick calls it makes
    // through ask_pick, runs with the battle's view in the cache.
    const battle_view_in_cache_t view;
    return battle->terrain().pick_cell(cursor->x, cursor->y, [this](const cell_t& cell) { return ask_pick(cell); });
}

void shared_t::decide(const inputter::state_t& state, device d) {
    const std::shared_ptr<context_t> c = active();
    if (!c) return buzz();
    // Copied, so the receiver is told the cell as it stood when the player confirmed, even if
    // can_pick moves the cursor.
    const cell_t cell = cursor_cell;
    bool accepted = ask_pick(cell);
    // The pointer is looked up only for a mouse decision the receiver has allowed. With the cursor
    // on (4, 7) and the pointer over (4, 8), accepted turns false, yet on_decide is still called
    // and has to handle the refusal.
    if (accepted && d == device::mouse && cell_under_mouse() != cell) accepted = false;
    if (const std::shared_ptr<notice_i> r = c->receiver.lock()) {
        r->on_decide(state, cell, accepted, d);
        return;
    }
    buzz();
    warn(*c, line_decided_released, decided_released_text);
}

void shared_t::cancel(const inputter::state_t& state, device d) {
    const std::shared_ptr<context_t> c = active();
    if (!c) return buzz();
    if (const std::shared_ptr<notice_i> r = c->receiver.lock()) {
        r->on_cancel(state, d);
        return;
    }
    buzz();
    // Logs the same text as a decision; the line value tells the two apart.
    warn(*c, line_cancelled_released, decided_released_text);
}

void shared_t::buzz() {
    if (sound) return sound->request(sound_request_refused);
    // A cursor made outside any interface (no bridge) has nobody to play it.
    static bool said = false;
    if (said) return;
    said = true;
    DebugPrintf("The map cursor has no sound player: its buzzer is not heard.");
}

const char16_t* shared_t::line(std::int32_t index) {
    if (index != 0) return nullptr;
    Info::Terrain::TERRAIN_ID kind = Info::Terrain::terrain_none;
    if (const auto battle = system.lock()) kind = battle->terrain().cell_at(cursor_cell);
    Info::enum_text_buffer_t buffer{};
    debug_text = u"grid(" + platform::text::utf8_to_utf16(std::to_string(cursor_cell.x)) + u"," +
                 platform::text::utf8_to_utf16(std::to_string(cursor_cell.z)) + u"):" +
                 platform::text::utf8_to_utf16(Info::Terrain::terrain_text(buffer, kind)) + u" latest:" +
                 input_info::describe_device(last_device);
    // The pointer refers to debug_text, so it stays valid only until the next call with index 0 or
    // the end of this object.
    return debug_text.c_str();
}

// --- entry points ---

std::shared_ptr<shared_t> acquire_shared() {
    // A weak static does not prolong the object's life: once the last owner lets go, the next call
    // builds a new one, which looks up the running battle afresh.
    static std::weak_ptr<shared_t> kept;
    if (std::shared_ptr<shared_t> live = kept.lock()) return live;
    std::shared_ptr<shared_t> made = pre_shared::make_shared<shared_t>();
    kept = made;
    return made;
}

std::shared_ptr<context_t> make_context(const std::shared_ptr<notice_i>& receiver) {
    std::shared_ptr<sound_effect_i> sound;
    if (bridge_i* bridge = current_bridge()) sound = bridge->sound_player();
    return pre_shared::make_shared<context_t>(receiver, std::move(sound));
}

void notify_cell(context_t& context, device d, bool clear_first) {
    // A receiver may drop the context while it is told.
    const std::shared_ptr<context_t> keep = context.shared_from_this();
    const std::shared_ptr<notice_i> r = context.receiver.lock();
    if (!r) {
        context.cursor_handles.clear();
        return;
    }
    if (clear_first) {
        // Dies at the end of this block, so anything appended for "no cell" is gone before the
        // real cell is announced. The context's current handles stay until the swap.
        handles_t dropped;
        r->on_cursor(invalid_cell, d, dropped);
    }
    handles_t fresh;
    r->on_cursor(cursor_cell, d, fresh);
    // The old handles go when `fresh` does, after the new ones exist.
    context.cursor_handles.swap(fresh);
}

bool move_to(context_t& context, const cell_t& cell, device d, bool force) {
    Battle::system_t* system = Battle::current_system();
    // Checked before any side effect, so a refused move leaves the camera, the pointer and the
    // cell alone.
    if (!system || !inside_grid(*system, cell)) return false;
    if (d != device::mouse) follow_cell(cell);
    if (d == device::none && ::CursorAutoMove.enabled) set_pointer_target(cell);
    // An unchanged cell still counts as success, and the camera and pointer steps above have
    // already run for it; only the notification is skipped.
    if (cell != cursor_cell || force) {
        cursor_cell = cell;
        notify_cell(context, d, false);
    }
    return true;
}

std::int32_t facing_key(const cell_t& cell, const cell_t& origin, std::int32_t facing) {
    constexpr double quarter = std::numbers::pi / 2.0;
    const double dx = static_cast<double>(cell.x) - origin.x;
    const double dy = static_cast<double>(cell.z) - origin.z;
    // Measures clockwise from straight up, with z growing downwards. Each quadrant includes its
    // starting axis and ends just before the next: from origin (5, 5), cell (7, 3) gives 45
    // degrees and quadrant 0, (8, 5) gives 90 and quadrant 1, while (3, 3) gives -45, which floors
    // to -1 and wraps to quadrant 3.
    const double angle = quarter - std::atan2(-dy, dx);
    std::int32_t q = -1;
    if (std::isfinite(angle)) q = wrap4(static_cast<std::int32_t>(std::floor(angle / quarter)));
    // The distance between two quadrants around a ring of four. Facing 3 with a cell in quadrant 0
    // gives wrap4(-1) = 3, minus 2 is 1, a side; a plain difference would say 3.
    return std::abs(wrap4(q - facing + 2) - 2);
}

namespace {

// Keeps, when more than one entry remains, the entries of the lowest
// direction key; the origin keeps the lowest key there is.
void filter_by_direction(std::vector<cell_entry_t>& entries, const cell_t& origin, std::int32_t facing) {
    // A lone entry is kept wherever it lies, even behind the unit.
    if (entries.size() <= 1) return;
    for (cell_entry_t& e : entries)
        e.key = e.cell == origin ? std::numeric_limits<std::int32_t>::min() : facing_key(e.cell, origin, facing);
    // Stable, so entries with equal keys keep the caller's order, which settles ties at the very
    // end of jump_to_best.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const cell_entry_t& a, const cell_entry_t& b) { return a.key < b.key; });
    // The best key present wins, not necessarily 0: keys 1, 1, 2 keep the two side cells. If the
    // origin is itself among several candidates, it alone remains.
    const std::int32_t first = entries.front().key;
    std::erase_if(entries, [first](const cell_entry_t& e) { return e.key != first; });
}

std::vector<cell_entry_t> entries_of(const std::vector<cell_t>& cells) {
    std::vector<cell_entry_t> entries;
    entries.reserve(cells.size());
    for (const cell_t& c : cells) entries.push_back(cell_entry_t{c});
    return entries;
}

}  // namespace

bool jump_to_best(context_t& context, const std::vector<cell_t>& candidates, const cell_t& origin, std::int32_t facing,
                  const std::vector<group_t>* groups) {
    Battle::system_t* system = Battle::current_system();
    if (!system || !inside_grid(*system, origin)) return false;
    follow_cell(origin);

    std::vector<cell_entry_t> entries = entries_of(candidates);
    filter_by_direction(entries, origin, facing);

    if (groups) {
        std::size_t largest = 0;
        std::vector<const group_t*> holding;
        for (const group_t& g : *groups) {
            const bool holds = std::any_of(entries.begin(), entries.end(), [&g](const cell_entry_t& e) {
                // Binary search relies on each group's cells being sorted by the cell type's own
                // ordering.
                return std::binary_search(g.cells.begin(), g.cells.end(), e.cell);
            });
            if (!holds) continue;
            holding.push_back(&g);
            // Only groups holding a surviving candidate count towards the largest size. Holding
            // groups of 4, 9 and 9 cells yield the two representatives of the nines.
            largest = std::max(largest, g.cells.size());
        }
        if (!holding.empty()) {
            std::vector<cell_t> representatives;
            for (const group_t* g : holding)
                if (g->cells.size() == largest) representatives.push_back(g->representative);
            entries = entries_of(representatives);
        }
        // A representative may lie in a different quadrant from the candidate that brought its
        // group in, so the direction is filtered again.
        filter_by_direction(entries, origin, facing);
    }

    if (entries.size() > 1) {
        const auto steps = [&origin](const cell_entry_t& e) {
            // Steps are the sum of both axis distances, widened to 64 bits before subtracting so
            // that they cannot overflow. From (5, 5), cells (7, 6) and (5, 8) are both 3 steps
            // away and stay, while (9, 5) at 4 goes.
            return std::abs(static_cast<std::int64_t>(e.cell.x) - origin.x) +
                   std::abs(static_cast<std::int64_t>(e.cell.z) - origin.z);
        };
        std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
        for (const cell_entry_t& e : entries) nearest = std::min(nearest, steps(e));
        std::erase_if(entries, [&](const cell_entry_t& e) { return steps(e) != nearest; });
    }

    project_cells(entries);

    cell_t winner = origin;
    if (entries.size() > 1) {
        float px = 0.0f, py = 0.0f;
        const bool pointer = pointer_in_client(px, py);
        std::size_t best = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            cell_entry_t& e = entries[i];
            const double dx = static_cast<double>(e.screen_x) - px + 0.5;
            const double dy = static_cast<double>(e.screen_y) - py + 0.5;
            // Without a pointer every distance is 0, so the first entry wins.
            const double d = pointer ? std::sqrt(dx * dx + dy * dy) : 0.0;
            e.distance = static_cast<float>(d);
            // Strictly less, so the earlier entry wins a tie.
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        winner = entries[best].cell;
    } else if (!entries.empty()) {
        winner = entries.front().cell;
    }

    if (::CursorAutoMove.enabled) set_pointer_target(winner);
    // Unlike move_to, this notifies the receiver even when the winner is the cell the cursor
    // already stood on.
    cursor_cell = winner;
    notify_cell(context, device::none, false);
    return true;
}

}  // namespace orvik::UI::Cursor
