/*
 * Plays a list of effect requests one after another and logs what each put on screen at its
 * fullest. The JSON entry is checked as a whole first and turned into a list of turns, so a
 * malformed id stops the sequence before anything is spawned. The view item then works as a small
 * state machine driven by update: start a turn, advance the effect table until the turn's time is
 * up, log and clear, and after the last turn log the totals. Drawing feeds the same state with its
 * counts. Turns must not overlap, since each one ends by clearing the whole shared table.
 */
#include "effects/effects_sequence.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "effects/blocks/pulse.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace effects {

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

// The limits here are also written out in the log texts of MakeEffectSequence, which must change
// with them.
constexpr std::size_t id_limit = 1024;
constexpr double seconds_low = 0.05, seconds_high = 60;

// A cell pulse the turn builds as the battle does, in place of an id: its
// colour code, the code it turns to halfway through the turn, and its
// smoke ring.
struct pulse_turn_t {
    std::int32_t code = 0, recolour = 0;
    bool smoke = false;
};

// The seconds are filled in for every turn, from the id's own value or from the sequence's
// "every". A set pulse means that the request's id is not used, though its position and scale are.
struct turn_t {
    EffectRequest request;
    double seconds;
    std::optional<pulse_turn_t> pulse;
};

struct camera_t {
    math::vector3_t eye{0, 6, -14};
    math::vector3_t target{0, 1, 0};
    // Seen through a field's own 3D layer, whose passes draw the effect
    // layers and the effect meshes with the field's camera.
    bool over_field = false;
};

// The class name of an effect without its namespace.
std::string ClassName(const CEffect& effect) {
    // The demangled name is allocated with malloc by the C++ runtime, hence std::free. If
    // demangling fails, the mangled name is used instead. "efEffect::CPulse" comes out as
    // "CPulse".
    const char* mangled = typeid(effect).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    const std::size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// The output may be written even when the result is false, for a whole number out of range, so
// callers must test the result before using it.
bool ReadWhole(const nlohmann::json& value, std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (!value.is_number_integer()) return false;
    out = value.get<std::int64_t>();
    return out >= low && out <= high;
}

// One id of the list; nullopt when it is malformed.
std::optional<turn_t> ReadTurn(const nlohmann::json& item, double every, const EffectRequest& base) {
    // The turn starts as a copy of the base request, so whatever the item leaves out keeps the
    // base's value.
    turn_t turn{base, every};
    std::int64_t whole = 0;
    if (item.is_number_integer()) {
        if (!ReadWhole(item, INT32_MIN, INT32_MAX, whole)) return std::nullopt;
        turn.request.id = std::int32_t(whole);
        return turn;
    }
    // When an item holds both keys, "pulse" wins and "id" is not read.
    const bool pulse = item.is_object() && item.contains("pulse");
    // The order of these tests matters: a key is looked up on the const JSON value only after it
    // is known to be there. For a plain id this also leaves the number in whole, which is used
    // further down.
    if (!item.is_object() || (!pulse && !item.contains("id")) ||
        (!pulse && !ReadWhole(item["id"], INT32_MIN, INT32_MAX, whole)))
        return std::nullopt;
    EffectRequest& r = turn.request;
    if (pulse) {
        pulse_turn_t cell;
        if (!ReadWhole(item["pulse"], INT32_MIN, INT32_MAX, whole)) return std::nullopt;
        // Both codes start equal, so a pulse without "recolour" is set to its own colour halfway.
        cell.code = cell.recolour = std::int32_t(whole);
        if (item.contains("recolour")) {
            if (!ReadWhole(item["recolour"], INT32_MIN, INT32_MAX, whole)) return std::nullopt;
            cell.recolour = std::int32_t(whole);
        }
        if (item.contains("smoke")) {
            if (!item["smoke"].is_boolean()) return std::nullopt;
            cell.smoke = item["smoke"].get<bool>();
        }
        turn.pulse = cell;
    } else {
        r.id = std::int32_t(whole);
    }
    const std::pair<const char*, float*> points[] = {
        {"position", r.position}, {"target", r.target}, {"orientation", r.orientation}};
    for (const auto& [key, out] : points)
        if (item.contains(key) && !graphics::ViewPoint(item[key], out)) return std::nullopt;
    const std::pair<const char*, float*> numbers[] = {{"param_a", &r.param_a}, {"param_b", &r.param_b}};
    for (const auto& [key, out] : numbers) {
        // The present value serves as the default, so an absent key changes nothing.
        const auto v = graphics::ViewEntryNumber(item, key, *out, -1e9, 1e9);
        if (!v) return std::nullopt;
        *out = float(*v);
    }
    const auto scale = graphics::ViewEntryNumber(item, "scale", r.scale[0], 0, 1000);
    const auto start = graphics::ViewEntryNumber(item, "start_time", r.start_time, -60, 60);
    const auto seconds = graphics::ViewEntryNumber(item, "seconds", every, seconds_low, seconds_high);
    if (!scale || !start || !seconds) return std::nullopt;
    // One number scales all three axes; the default shown for it is the base's first axis.
    r.scale[0] = r.scale[1] = r.scale[2] = float(*scale);
    r.start_time = *start;
    turn.seconds = *seconds;
    if (item.contains("variant")) {
        if (!ReadWhole(item["variant"], INT32_MIN, INT32_MAX, whole)) return std::nullopt;
        r.variant = std::int32_t(whole);
    }
    // Read after "param_a", so the raw bits win when both are given. The range takes signed and
    // unsigned spelling alike: -1 and 4294967295 both become 0xFFFFFFFF, a bit pattern that is not
    // a number as a float and that JSON could not give as "param_a".
    if (item.contains("param_a_bits")) {
        if (!ReadWhole(item["param_a_bits"], INT32_MIN, UINT32_MAX, whole)) return std::nullopt;
        r.param_a = std::bit_cast<float>(std::uint32_t(whole));
    }
    return turn;
}

// What one frame of a turn held and drew.
struct frame_count_t {
    // Frames are numbered from 1 within a turn, so a frame of 0 in the log means that no frame was
    // counted.
    std::int32_t sprites = 0, models = 0;
    std::uint64_t draws = 0;
    std::int32_t frame = 0;
};

// A manager keeps freed slots for reuse, so the sprites held are its slots less the free ones: 10
// slots with 3 free hold 7.
std::int32_t HeldSprites() {
    std::int32_t held = 0;
    for (const CVertexMgr* manager : SpriteManagers())
        if (manager) held += std::int32_t(manager->sprites.size() - manager->free_slots.size());
    return held;
}

std::int32_t LiveModels() {
    std::int32_t models = 0;
    // The table can hold null entries, which are skipped here as in the other walks over it.
    for (CEffect* effect : Effects().entries)
        if (effect && dynamic_cast<CEffectModel*>(effect)) ++models;
    return models;
}

// Runs the turns in order. An update does one thing: start a turn, advance the running one and
// perhaps end it, or finish. Starting uses up an update of its own without passing time, so a new
// effect is first advanced in the update after it was spawned.
class sequence_item_t final : public graphics::view_item_t {
public:
    sequence_item_t(std::vector<turn_t> turns, camera_t camera, graphics::view_log_t log)
        : turns_(std::move(turns)), camera_(camera), log_(std::move(log)) {}

    void update(double seconds) override {
        if (done_) return;
        if (!in_turn_) {
            if (next_ >= turns_.size()) {
                Finish();
                return;
            }
            StartTurn();
            return;
        }
        // StartTurn has already moved next_ on, so the running turn is the one before it.
        const turn_t& turn = turns_[next_ - 1];
        // Holds for the single step that crosses the middle of the turn: with 1.5 seconds and
        // steps of 0.02, the one that takes the clock from 0.74 to 0.76. The colour is set before
        // the table is updated, so that step already runs with it, and the handle is asked first
        // because the pulse may have ended.
        if (turn.pulse && held_ && held_->get() && clock_ < turn.seconds / 2 && clock_ + seconds >= turn.seconds / 2)
            held_->get()->SetColor(std::uint32_t(turn.pulse->recolour));
        UpdateEffects(seconds);
        clock_ += seconds;
        // Steps that add up to the turn's length end it, rounding aside.
        if (clock_ >= turns_[next_ - 1].seconds - 1e-9) EndTurn();
    }

    void draw() override {
        if (done_) return;
        gpu::device_t* device = orvik::graphic::Device();
        // The device's draw counter keeps running, so a frame's draws are the difference of two
        // readings.
        const std::uint64_t total = device ? device->stats().draw_calls : 0;
        // Over a field the whole frame's draws since the last one count.
        const std::uint64_t before = camera_.over_field ? last_total_ : total;
        // Kept up to date before the return for frames between turns; otherwise the first counted
        // frame over a field would also include the draws of the frames that were skipped.
        last_total_ = total;
        if (!camera_.over_field) {
            graphics::SetViewCamera(camera_.eye, camera_.target, 0.1f, 200.0f);
            DrawLayers();
        }
        if (!in_turn_) return;
        ++frame_;
        // Counted once the table has run: sprites are drawn from their
        // first update on.
        if (clock_ <= 0) return;
        // The counter is read again after the layers were drawn: 280 before and 300 now make 20
        // draws.
        frame_count_t now{HeldSprites(), LiveModels(), (device ? device->stats().draw_calls : 0) - before, frame_};
        // The most sprites and models; of frames holding as many, the one
        // that drew most.
        const auto held = [](const frame_count_t& f) { return f.sprites + f.models; };
        // Both comparisons are strict, so of frames that tie in everything the earliest stays, and
        // its number is the one logged.
        if (held(now) > held(fullest_) || (held(now) == held(fullest_) && now.draws > fullest_.draws)) fullest_ = now;
    }

private:
    // As the 3D frame draws the effect layers: 0, 6, 2 and 5 (3 with 2 and
    // 5) blended over the scene, then 8 over everything.
    static void DrawLayers() {
        using orvik::graphic::render_state_guard_t;
        {
            // The inner block ends these guards before the set for layer 8 is made, so the two
            // sets do not nest.
            const render_state_guard_t states[] = {{gpu::rs::alphablendenable, 1},
                                                   {gpu::rs::zenable, 1},
                                                   {gpu::rs::zwriteenable, 0},
                                                   {gpu::rs::lighting, 0}};
            for (std::int32_t layer : {0, 6, 2, 5}) DrawEffectLayer(layer, all_effect_groups);
        }
        const render_state_guard_t states[] = {
            {gpu::rs::alphatestenable, 0},   {gpu::rs::alphablendenable, 1},
            {gpu::rs::srcblend, gpu::blend::srcalpha}, {gpu::rs::destblend, gpu::blend::invsrcalpha},
            {gpu::rs::fogenable, 0},         {gpu::rs::lighting, 0},
            {gpu::rs::specularenable, 0},    {gpu::rs::zenable, 0},
            {gpu::rs::zwriteenable, 0},      {gpu::rs::cullmode, gpu::cull::none},
        };
        DrawEffectLayer(8, all_effect_groups);
    }

    void StartTurn() {
        // Moves next_ past this turn at once; update and EndTurn rely on that when they look at
        // next_ - 1.
        const turn_t& turn = turns_[next_++];
        in_turn_ = true;
        clock_ = 0;
        frame_ = 0;
        fullest_ = {};
        // A snapshot of the table taken before spawning. Entries missing from it afterwards are
        // what this turn built, which gives a name even to an id that hands nothing back.
        std::unordered_set<const CEffect*> before(Effects().entries.begin(), Effects().entries.end());
        CEffect* made = nullptr;
        if (turn.pulse) {
            // Built directly rather than through the table of ids, so it has no row and no recipe
            // to look up below.
            made = new efEffect::CPulse(turn.request.position, turn.request.scale[0], turn.pulse->code);
            made->SetActive(turn.pulse->smoke, 0);
        } else {
            made = SpawnRequestedEffect(turn.request);
        }
        // A handed-over effect is the caller's: held until the turn ends, as
        // a holder holds it: registered so that it runs, and kept, so that
        // the table hands it back instead of deleting it when it ends.
        if (made) {
            if (!(made->flags & effect_registered)) made->Register(register_reuse_slot);
            made->flags |= effect_owner_keeps;
            held_ = std::make_unique<effect_handle_t>(made);
        }
        // The name is settled in order: the class of the effect handed over, else of the first new
        // table entry that qualifies, else "sprites". For ids, a row name may then replace it.
        name_.clear();
        if (made) name_ = ClassName(*made);
        for (CEffect* effect : Effects().entries) {
            // Sprite managers and delayed cues are not what the id built.
            if (!effect || before.count(effect) || dynamic_cast<CVertexMgr*>(effect) ||
                dynamic_cast<CSoundEffect*>(effect))
                continue;
            if (name_.empty()) name_ = ClassName(*effect);
        }
        if (name_.empty()) name_ = "sprites";
        // A named row says what the id is, whatever it built first.
        if (turn.pulse) return;
        ++ids_;
        // An id the table left empty stands in with the placeholder smoke.
        const bool stand_in = EffectIdHasRecipe(turn.request.id) && !EffectRowFilled(turn.request.id);
        if (const char* row = EffectRowName(turn.request.id); row && !stand_in && EffectIdHasRecipe(turn.request.id))
            name_ = row;
        if (stand_in) ++stand_ins_;
        if (!EffectIdHasRecipe(turn.request.id)) ++placeholders_;
    }

    // Logs first, while the counts and the name still belong to this turn. The held effect is then
    // let go before the table is cleared, because its keep flag leaves its deletion to the holder
    // and not to the table.
    void EndTurn() {
        const turn_t& turn = turns_[next_ - 1];
        const std::string what = turn.pulse ? "pulse " + std::to_string(turn.pulse->code) + " to " +
                                                  std::to_string(turn.pulse->recolour)
                                            : "id " + std::to_string(turn.request.id);
        log_(what + " " + name_ + ", at most " + std::to_string(fullest_.sprites) +
             " sprites and " + std::to_string(fullest_.models) + " models in " + std::to_string(fullest_.draws) +
             " draws (frame " + std::to_string(fullest_.frame) + ")");
        if (held_) held_->reset();
        held_.reset();
        ClearEffects();
        in_turn_ = false;
    }

    // Setting done_ makes later calls of update and draw return at once, so the totals are logged
    // a single time.
    void Finish() {
        done_ = true;
        log_(std::to_string(ids_) + " ids in turn, " + std::to_string(stand_ins_) + " stand-ins, " +
             std::to_string(placeholders_) + " placeholders");
        ClearEffectsAndReport(log_);
    }

    std::vector<turn_t> turns_;
    camera_t camera_;
    graphics::view_log_t log_;
    // The index of the turn to start next, one past the running turn while in_turn_ is set.
    std::size_t next_ = 0;
    bool in_turn_ = false, done_ = false;
    // Seconds passed in the running turn. It stays 0 until the first table update, which is how
    // draw knows to skip frames before that.
    double clock_ = 0;
    std::int32_t frame_ = 0;
    // The device's draw counter as read in the previous draw, needed when the field does the
    // drawing.
    std::uint64_t last_total_ = 0;
    frame_count_t fullest_;
    std::string name_;
    std::unique_ptr<effect_handle_t> held_;
    // Totals over the sequence; pulses enter none of them.
    std::int32_t ids_ = 0, stand_ins_ = 0, placeholders_ = 0;
};

}  // namespace

// The kind counts are checked besides the entries, so a count left over without its effect is
// noticed too; the log then speaks of 0 entries.
void ClearEffectsAndReport(const graphics::view_log_t& log) {
    ClearEffects();
    const EffectTable& table = Effects();
    const bool counts_zero =
        std::all_of(table.kind_counts.begin(), table.kind_counts.end(), [](std::int32_t n) { return n == 0; });
    if (table.entries.empty() && counts_zero)
        log("table empty");
    else
        log("table not empty after ClearEffects: " + std::to_string(table.entries.size()) + " entries");
}

// Checks everything before building the item: the first malformed part is logged and ends in null,
// and nothing is spawned until the item's first update.
std::unique_ptr<graphics::view_item_t> MakeEffectSequence(const nlohmann::json& entry,
                                                          const graphics::view_log_t& log) {
    // The caller must have checked that "sequence" is there, as this lookup on a const value does
    // not add it.
    const nlohmann::json& s = entry["sequence"];
    const auto every = s.is_object() ? graphics::ViewEntryNumber(s, "every", 1.5, seconds_low, seconds_high)
                                     : std::nullopt;
    const bool listed = s.is_object() && s.contains("ids") && s["ids"].is_array() && !s["ids"].empty() &&
                        s["ids"].size() <= id_limit;
    if (!every || !listed) {
        log("an effects entry's \"sequence\" has \"every\" from 0.05 to 60 seconds and \"ids\": a list of 1 to "
            "1024 ids");
        return nullptr;
    }
    camera_t camera;
    if (entry.contains("camera")) {
        const nlohmann::json& c = entry["camera"];
        // Filled by ViewPoint in the condition below and read only once both calls have succeeded.
        float eye[3], target[3];
        if (!c.is_object() || !c.contains("eye") || !c.contains("target") || !graphics::ViewPoint(c["eye"], eye) ||
            !graphics::ViewPoint(c["target"], target)) {
            log("an effects entry's \"camera\" has an \"eye\" and a \"target\" of three numbers within 1000");
            return nullptr;
        }
        camera.eye = {eye[0], eye[1], eye[2]};
        camera.target = {target[0], target[1], target[2]};
    }
    if (entry.contains("over_field")) {
        if (!entry["over_field"].is_boolean()) {
            log("an effects entry's \"over_field\" is true or false");
            return nullptr;
        }
        camera.over_field = entry["over_field"].get<bool>();
    }
    // A little in front of the camera's target, as a unit stands.
    EffectRequest base;
    // An item's own "position" replaces this point; with no "camera" at all it is 0, 1, 0.
    base.position[0] = camera.target.x;
    base.position[1] = camera.target.y;
    base.position[2] = camera.target.z;
    std::vector<turn_t> turns;
    for (const nlohmann::json& item : s["ids"]) {
        // Each item is read against the same untouched base, so values given for one id do not
        // carry over to the next.
        const std::optional<turn_t> turn = ReadTurn(item, *every, base);
        if (!turn) {
            log("a sequence id is a whole number, {\"id\", request values, \"seconds\"} or {\"pulse\": code, "
                "\"recolour\": code, \"smoke\": true|false, request values, \"seconds\"}");
            return nullptr;
        }
        turns.push_back(*turn);
    }
    log("a sequence of " + std::to_string(turns.size()) + " ids");
    return std::make_unique<sequence_item_t>(std::move(turns), camera, log);
}

}  // namespace effects
