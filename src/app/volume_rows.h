// The rows of the settings' volume page: a slider, an edit box, a mute
// check box and a "%" label per channel, bound to the process-wide volume
// and mute settings, and the sample sounds that play while a slider is
// dragged. The rows live for the whole process once the page has been
// opened; each opening binds them to the new page through Init.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/ds_sound.h"
#include "platform/dialog_model.h"

namespace shell {

// A sample played at a row's level while its slider is dragged. Categories
// are the tags DSSound carries: 1 sound effects (named in the sound folder),
// 2 voices (named in the voice folder).
class VolumeSamplePlayer {
public:
    static constexpr std::int32_t category_sound_effect = 1;
    static constexpr std::int32_t category_voice = 2;

    // level points at the row's channel level (0..10000); boost_switch and
    // boost_factor, both or neither, at VoicePower and the voice boost
    // factor. The pointers must outlive the player.
    VolumeSamplePlayer(std::int32_t category, std::u16string_view name, const std::int32_t* level,
                       const std::uint32_t* boost_switch = nullptr, const float* boost_factor = nullptr);
    virtual ~VolumeSamplePlayer();
    VolumeSamplePlayer(const VolumeSamplePlayer&) = delete;
    VolumeSamplePlayer& operator=(const VolumeSamplePlayer&) = delete;

    // Starts the sample, looping, unless it exists already; a changed boost
    // makes the sound again with the new gain. Without a sound device, with
    // an empty name or a file that cannot be loaded no sound is made
    // (playing() stays false); the level is applied in every case.
    void Play();
    // Drops the sample, then applies the level (to the rest of the
    // category).
    void Stop();
    // With a sound device: every registered sound of the player's category
    // gets the level (less 10000, scaled by a percentage below 100), under
    // the sound lock. Nothing without a device.
    void ApplyVolume();

    bool playing() const { return playing_; }
    // The sample while it exists, else null.
    DSSound* sound() const { return sound_.get(); }
    std::int32_t category() const { return category_; }

private:
    std::int32_t category_;
    std::u16string name_;
    const std::int32_t* level_;
    const std::uint32_t* boost_switch_;
    const float* boost_factor_;
    float cached_factor_ = 1.0f;
    bool playing_ = false;
    sound_handle_t sound_;
};

// One volume row: a percentage 0..100 and a mute switch.
class volume_t {
public:
    static constexpr std::int32_t min_value = 0;
    static constexpr std::int32_t max_value = 100;
    // Greater than the range, so the slider shows no ticks.
    static constexpr std::int32_t tick_frequency = 1000;
    static constexpr std::int32_t edit_limit = 5;

    // What a row tells its notifier.
    enum class notify_t : std::int32_t {
        setup = 0,         // the row was bound to a page
        changed = 1,       // the value or the mute state changed: recompute the level
        mute_changed = 2,  // the mute state changed (the master row updates the others)
        reset = 3,         // set the value to its default, unmute
        is_disabled = 4,   // answer 1 when the row's slider, edit and label are to be disabled
    };
    using notifier_t = std::function<long(notify_t)>;

    struct ids_t {
        std::int32_t slider = 0, edit = 0, mute = 0, percent = 0;
    };

    // value and mute point at the settings the row edits; they must outlive
    // the row.
    volume_t(ids_t ids, std::uint32_t* value, std::uint32_t* mute, notifier_t notifier);
    virtual ~volume_t() = default;
    volume_t(const volume_t&) = delete;
    volume_t& operator=(const volume_t&) = delete;

    // Binds the row to a page: the slider's range 0..100 without ticks, the
    // edit box's limit, the shown value and mute state, then notify setup.
    // Controls the page lacks are skipped.
    void Init(platform::dialog_t& page);
    // Lets the page go (it is being destroyed); the row keeps its values.
    void Detach() { page_ = nullptr; }
    // A horizontal scroll of the control with the scroll code: false when
    // the control is not this row's slider. A moved thumb stores the
    // position (clamped to 0..100) and notifies changed; a track code plays
    // the sample, a position code stops it.
    [[nodiscard]] bool OnScroll(const platform::control_t* control, std::int32_t code);
    // A command of the control: false unless it is this row's edit box or
    // check box. A typed number (100 and above count as 100) different from
    // the value is stored; a text that is no number is replaced by the
    // value. A clicked check box whose state differs from the mute value
    // stores it and notifies changed and mute_changed.
    [[nodiscard]] bool OnCommand(std::int32_t control_id, std::int32_t notification);
    // Stops the sample, notifies reset, changed and mute_changed, and shows
    // the result.
    void Reset();

    // The slider and the edit box show the value.
    void UpdateValue();
    // The check box shows the mute value; the slider, the edit box and the
    // "%" label are enabled unless the notifier says the row is disabled.
    void UpdateMute();
    long Notify(notify_t what) const { return notifier_ ? notifier_(what) : 0; }

    const ids_t& ids() const { return ids_; }
    std::uint32_t value() const { return *value_; }
    std::uint32_t mute() const { return *mute_; }
    void set_value(std::uint32_t v) { *value_ = v; }
    void set_mute(std::uint32_t m) { *mute_ = m; }

protected:
    // The thumb is being dragged; released; the shown value or mute state
    // was brought up to date.
    virtual void on_track() {}
    virtual void on_release() {}
    virtual void on_changed() {}

private:
    platform::control_t* control(std::int32_t id) const;

    ids_t ids_;
    platform::dialog_t* page_ = nullptr;
    std::uint32_t* value_;
    std::uint32_t* mute_;
    notifier_t notifier_;
};

// A row whose slider plays a sample while it is dragged.
class se_volume_t : public volume_t {
public:
    se_volume_t(ids_t ids, std::uint32_t* value, std::uint32_t* mute, notifier_t notifier,
                std::int32_t category, std::u16string_view sample, const std::int32_t* level,
                const std::uint32_t* boost_switch = nullptr, const float* boost_factor = nullptr);

    VolumeSamplePlayer& player() { return player_; }

protected:
    void on_track() override { player_.Play(); }
    void on_release() override { player_.Stop(); }
    void on_changed() override { player_.ApplyVolume(); }

private:
    VolumeSamplePlayer player_;
};

}  // namespace shell
