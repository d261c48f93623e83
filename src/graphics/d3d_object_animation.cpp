// Mesh animation and events: advancing the controller in thirtieths of a
// second, choosing a set with a cross-fade between the two tracks, finding
// sets by name, and the file's event tables turned into callback keys that
// play sounds, call the owner back and stop once-type sets on their last
// pose.
#include "graphics/d3d_object.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <mutex>

#include "app/ds_sound.h"
#include "files/debug_print.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "graphics/mesh_files.h"
#include "olib/log_stream.h"
#include "platform/audio.h"

namespace graphics {

namespace {

namespace gpu = platform::gpu;
namespace anim = platform::anim;

constexpr double animation_step = 1.0 / 30;
constexpr std::int32_t sound_effect_names = 8;  // the data file-name row of sound effects

// Set names are narrow file text; folding only ASCII keeps the lookup the
// same whatever the locale.
std::string UpperSetName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The event whose `kind` a key's data points at.
const ObjectAnimationEvent* EventOfKeyData(const void* data) {
    return reinterpret_cast<const ObjectAnimationEvent*>(static_cast<const char*>(data) -
                                                         offsetof(ObjectAnimationEvent, kind));
}

// A sound the device already destroyed (its release frees every sound) is
// no longer ours to touch. Under the sound lock.
bool SoundAlive(shell::DSSound* sound) {
    shell::DirectSound* device = shell::GetDirectSound();
    return sound && device && device->IsRegistered(sound);
}

// "se%03d" below the sound-effect folder, loaded whole when a sound device
// exists; null without one or when the file cannot be loaded (the load logs).
shell::DSSound* LoadEventSound(std::int32_t number) {
    std::lock_guard lock(shell::SoundLock());
    shell::DirectSound* device = shell::GetDirectSound();
    if (!device) return nullptr;
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "se%03d", static_cast<int>(number));
    const std::u16string name(narrow, narrow + std::char_traits<char>::length(narrow));
    const std::u16string path = CreateFileName(DataFileNames, sound_effect_names, name.c_str());
    if (path.empty()) return nullptr;
    shell::DSSound* sound = nullptr;
    // 0x80 is the volume-control capability the file names beside it.
    if (platform::hr::failed(device->CreateWaveBuffer(path.c_str(), sound, platform::audio::caps_ctrl_volume, 0, 1.0f)))
        return nullptr;
    return sound;
}

// The last track position that still shows a set's last pose: the period
// itself is the first pose again for a looping set.
double LastPosePosition(double period) {
    return std::max(0.0, std::nextafter(period, -std::numeric_limits<double>::infinity()));
}

}  // namespace

void ReleaseEventSounds(ObjectEventTable& table) {
    std::lock_guard lock(shell::SoundLock());
    for (ObjectAnimationEvent& event : table.events) {
        if (SoundAlive(event.sound)) event.sound->Release();
        event.sound = nullptr;
    }
}

void ReleaseEventTables(std::map<std::string, ObjectEventTable>& tables) {
    for (auto& [name, table] : tables) ReleaseEventSounds(table);
    tables.clear();
}

hresult_t D3DObject::AdvanceAnimation(double step) {
    animation_time += step;
    if (!controller) return gpu::ok;
    // Whole thirtieths, then what fmod leaves, so that no event key is
    // stepped over by a long frame. The count is taken from the remainder
    // so that the calls add up to the step exactly.
    const double remainder = std::fmod(step, animation_step);
    const double whole = std::round((step - remainder) / animation_step);
    for (double i = 0; i < whole; ++i) (void)controller->advance_time(animation_step, callback_handler.get());
    (void)controller->advance_time(remainder, callback_handler.get());
    return gpu::ok;
}

hresult_t D3DObject::SetAnimation(std::int32_t set_index, double blend) {
    std::shared_ptr<anim::animation_set_t> set;
    const auto run = [&]() -> hresult_t {
        if (!controller || set_index < 0) return gpu::invalid_call;
        const double now = controller->time();
        const std::uint32_t old_track = static_cast<std::uint32_t>(current_track);
        const std::uint32_t new_track = old_track ^ 1u;
        set = controller->animation_set(static_cast<std::uint32_t>(set_index));
        if (!set) return gpu::invalid_call;
        hresult_t hr = controller->set_track_animation_set(new_track, set);
        if (gpu::failed(hr)) return hr;
        const double period = set->period();
        blend = std::min(blend, period);
        if (current_set_index == -1) blend = 0;
        (void)controller->unkey_all_track_events(0);
        (void)controller->unkey_all_track_events(1);

        if (!(blend > 0)) {
            (void)controller->set_track_enable(old_track, false);
            (void)controller->set_track_speed(old_track, 0);
            (void)controller->set_track_weight(old_track, 0);
            (void)controller->set_track_enable(new_track, true);
            (void)controller->set_track_position(new_track, 0);
            (void)controller->set_track_speed(new_track, 1);
            (void)controller->set_track_weight(new_track, 1);
        } else {
            anim::track_desc_t desc;
            hr = controller->track_desc(old_track, desc);
            if (gpu::failed(hr)) return hr;
            // Hold mode: an old set that has run out fades from its last
            // pose, not from a wrapped one.
            if (hold_mode() && !(current_period > desc.position))
                (void)controller->set_track_position(old_track, LastPosePosition(current_period));
            if (!desc.enable) (void)controller->set_track_enable(old_track, true);
            (void)controller->set_track_speed(old_track, 0);
            if (!controller->key_track_enable(old_track, false, now + blend)) return gpu::e_fail;
            if (!controller->key_track_weight(old_track, 0, now, blend, anim::transition_t::linear)) return gpu::e_fail;
            (void)controller->set_track_enable(new_track, true);
            (void)controller->set_track_position(new_track, 0);
            (void)controller->set_track_speed(new_track, 1);
            // The weight is keyed from whatever the track has now.
            if (!controller->key_track_weight(new_track, 1, now, blend, anim::transition_t::linear)) return gpu::e_fail;
        }

        current_set_index = set_index;
        current_period = period;
        animation_time = 0;
        track_owned[old_track] = 0;
        track_owned[new_track] = 1;
        flags |= animation_changed;
        current_track = static_cast<std::int32_t>(new_track);
        return gpu::ok;
    };
    const hresult_t hr = run();
    if (gpu::failed(hr))
        DebugPrintW(u"%S: %S \"%s:%d:%S\"", "D3DObject::SetAnimation", HResultName(hr),
                    named ? name.c_str() : u"(no name)", set_index, set ? set->name().c_str() : "(no anime)");
    return hr;
}

std::int32_t D3DObject::FindAnimationSet(const char* set_name) {
    if (!controller || !set_name) return -1;
    if (set_index_map.empty())
        for (std::uint32_t i = 0; i < controller->animation_set_count(); ++i)
            if (auto set = controller->animation_set(i))
                set_index_map.emplace(UpperSetName(set->name()), static_cast<std::int32_t>(i));  // first wins
    const auto found = set_index_map.find(UpperSetName(set_name));
    return found == set_index_map.end() ? -1 : found->second;
}

double D3DObject::GetAnimationPeriod(std::int32_t set_index) {
    if (set_index < 0) return current_period;
    if (!controller) return -1;
    const auto set = controller->animation_set(static_cast<std::uint32_t>(set_index));
    return set ? set->period() : -1;
}

void D3DObject::AddEventTable(const char* set_name, const AnimationEventTable& table) {
    if (!set_name) return;
    if (!event_tables) event_tables = std::make_unique<std::map<std::string, ObjectEventTable>>();
    // The first table of a name stays; a later one would only load sounds
    // to drop them.
    if (event_tables->contains(set_name)) return;
    ObjectEventTable copy;
    copy.playback = table.playback_type;
    copy.events.reserve(table.events.size());
    for (const AnimationEvent& e : table.events) {
        ObjectAnimationEvent event;
        event.time = e.time;
        event.kind = static_cast<std::int32_t>(e.kind);
        event.value = static_cast<std::int32_t>(e.value);
        if (event.kind == 0) event.sound = LoadEventSound(event.value);
        copy.events.push_back(event);
    }
    event_tables->emplace(set_name, std::move(copy));
}

hresult_t D3DObject::AssignEvent() {
    if (!controller) {
        DebugPrintf("%s: %s", "D3DObject::AssignEvent", HResultName(gpu::e_fail));
        return gpu::e_fail;
    }
    // Unregistering moves the later sets down, so the list is taken first;
    // each rebuilt set goes to the end, which keeps the order.
    std::vector<std::shared_ptr<anim::animation_set_t>> sets;
    for (std::uint32_t i = 0; i < controller->animation_set_count(); ++i) sets.push_back(controller->animation_set(i));

    for (const auto& set : sets) {
        anim::playback_t playback = set->playback();
        const double ticks = set->ticks_per_second();
        const double period = set->period();
        std::vector<anim::callback_key_t> keys;
        if (event_tables) {
            const auto table = event_tables->find(set->name());
            if (table != event_tables->end()) {
                playback = static_cast<anim::playback_t>(table->second.playback);
                for (ObjectAnimationEvent& event : table->second.events)
                    keys.push_back({static_cast<double>(event.time), &event.kind});
            }
        }
        // The final key, a thirtieth of a second before the end.
        keys.push_back({period * ticks - ticks / 30, nullptr});

        // Keyframed the first time; later the compressed block is reused.
        std::vector<std::uint8_t> compressed;
        std::span<const std::uint8_t> data;
        if (const auto* keyframed = dynamic_cast<const anim::keyframed_set_t*>(set.get())) {
            const hresult_t hr = keyframed->compress(compressed);
            if (gpu::failed(hr)) return hr;
            data = compressed;
        } else if (const auto* packed = dynamic_cast<const anim::compressed_set_t*>(set.get())) {
            data = packed->compressed_data();
        } else {
            return gpu::e_fail;
        }
        std::shared_ptr<anim::compressed_set_t> rebuilt;
        hresult_t hr = anim::create_compressed_animation_set(set->name(), ticks, playback, data, keys, rebuilt);
        if (gpu::failed(hr)) return hr;
        hr = controller->unregister_animation_set(set);
        if (gpu::failed(hr)) return hr;
        hr = controller->register_animation_set(rebuilt);
        if (gpu::failed(hr)) return hr;
    }

    set_index_map.clear();
    flags |= sets_with_events | animation_changed;
    animation_time = 0;
    (void)controller->reset_time();
    if (!callback_handler) callback_handler = std::make_unique<D3DObjectHandler>(this);
    return gpu::ok;
}

hresult_t D3DObject::ResetAnimation(std::uint32_t track, void* data) {
    if (track > 1 || !track_owned[track] || !controller) return gpu::ok;
    const auto set = controller->track_animation_set(track);
    const std::string set_name = set ? set->name() : std::string();

    if (!data) {
        const ObjectEventTable* table = nullptr;
        if (event_tables) {
            const auto found = event_tables->find(set_name);
            if (found != event_tables->end()) table = &found->second;
        }
        const bool no_tables = !event_tables || event_tables->empty();
        if ((table && table->playback == static_cast<std::uint32_t>(anim::playback_t::once)) ||
            (no_tables && hold_mode())) {
            // Put on the period's end and disabled: the controller writes
            // this last pose now and leaves it in place. Just below the end,
            // since hold mode plays the file's sets, which loop.
            const auto held = static_cast<std::uint32_t>(current_track);
            hresult_t hr = controller->set_track_enable(held, true);
            if (!gpu::failed(hr)) hr = controller->set_track_position(held, LastPosePosition(current_period));
            if (!gpu::failed(hr)) hr = controller->set_track_speed(held, 1);
            if (!gpu::failed(hr)) hr = controller->set_track_weight(held, 1);
            if (!gpu::failed(hr)) hr = controller->set_track_enable(held, false);
            if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3DObject::ResetAnimation", HResultName(hr));
            track_owned[held] = 0;
        }
    }
    if (static_cast<std::int32_t>(track) != current_track) track_owned[track] = 0;

    // The pointer value 1 marks no event; it reaches the callback as it is.
    const bool event_data = data && data != reinterpret_cast<void*>(1);
    if (event_data) {
        const ObjectAnimationEvent* event = EventOfKeyData(data);
        if (event->kind == 0) {
            std::lock_guard lock(shell::SoundLock());
            if (SoundAlive(event->sound)) {
                (void)event->sound->Play(0);
                return gpu::ok;
            }
        }
    }
    if (event_callback) event_callback(set_name.c_str(), this, data, event_callback_argument);
    return gpu::ok;
}

platform::hr::result_t D3DObjectHandler::handle_callback(std::uint32_t track, void* data) {
    return object_->ResetAnimation(track, data);
}

}  // namespace graphics
