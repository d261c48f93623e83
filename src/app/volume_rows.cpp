#include "app/volume_rows.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "app/sound_front.h"
#include "files/file_names.h"
#include "platform/audio.h"
#include "platform/error.h"

namespace shell {

namespace {

// The file-name table's rows of the two sample folders.
constexpr std::int32_t sound_folder_row = 8;
constexpr std::int32_t voice_folder_row = 10;
// Sounds at full level play at their own volume.
constexpr std::int32_t full_level = 10000;
constexpr std::int32_t full_percentage = 100;
// DSSound::Play's flag: round and round until stopped.
constexpr std::uint32_t play_looping = 1;

}  // namespace

VolumeSamplePlayer::VolumeSamplePlayer(std::int32_t category, std::u16string_view name, const std::int32_t* level,
                                       const std::uint32_t* boost_switch, const float* boost_factor)
    : category_(category), name_(name), level_(level), boost_switch_(boost_switch), boost_factor_(boost_factor) {}

VolumeSamplePlayer::~VolumeSamplePlayer() = default;

void VolumeSamplePlayer::Play() {
    const float factor =
        boost_switch_ && boost_factor_ && *boost_switch_ != 0 ? *boost_factor_ : 1.0f;
    if (factor != cached_factor_) {
        // The gain is baked into the decoded samples: a new factor needs a
        // new sound.
        cached_factor_ = factor;
        sound_.reset();
        playing_ = false;
    }
    if (sound_) return;
    // The back-voice row has no sample of its own: it only applies its level.
    if (!name_.empty()) {
        std::lock_guard guard(SoundLock());
        if (DirectSound* device = GetDirectSound()) {
            const char16_t* path = CreateFileName(
                DataFileNames, category_ == category_voice ? voice_folder_row : sound_folder_row, name_.c_str());
            DSSound* made = nullptr;
            device->CreateWaveBuffer(path, made, platform::audio::caps_ctrl_volume, 0, factor);
            if (made) {
                sound_ = MakeSoundHandle(made);
                playing_ = !platform::hr::failed(made->Play(play_looping));
                made->category = category_;
                made->percentage = full_percentage;
            }
        }
    }
    ApplyVolume();
}

void VolumeSamplePlayer::Stop() {
    sound_.reset();
    playing_ = false;
    ApplyVolume();
}

void VolumeSamplePlayer::ApplyVolume() {
    std::lock_guard guard(SoundLock());
    DirectSound* device = GetDirectSound();
    if (!device) return;
    auto apply = [&](DSSound& sound) {
        std::int32_t volume = *level_ - full_level;
        if (sound.percentage < full_percentage)
            volume = orvik::sound::scale_volume(volume, sound.percentage / 100.0);
        if (volume != sound.volume) sound.SetVolume(volume);
    };
    // The whole category follows, so a drag is heard on the sounds that
    // play already as well as on the sample.
    for (DSSound* sound : device->sounds)
        if (sound->category == category_) apply(*sound);
}

}  // namespace shell

namespace shell {

namespace {

// The number an edit box's text gives, 100 for anything from 100 up (no
// number of digits overflows); none for an empty, signed-negative or
// non-numeric text, which the box then shows the value over.
std::optional<std::uint32_t> ParseVolumeText(std::u16string_view text) {
    const std::optional<std::int64_t> number = platform::parse_dialog_number(text);
    if (!number || *number < 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(*number, volume_t::max_value));
}

}  // namespace

volume_t::volume_t(ids_t ids, std::uint32_t* value, std::uint32_t* mute, notifier_t notifier)
    : ids_(ids), value_(value), mute_(mute), notifier_(std::move(notifier)) {}

platform::control_t* volume_t::control(std::int32_t id) const { return page_ ? page_->item(id) : nullptr; }

void volume_t::Init(platform::dialog_t& page) {
    page_ = &page;
    if (platform::trackbar_t* slider = page.trackbar(ids_.slider)) {
        slider->set_tick_frequency(tick_frequency);
        slider->set_range(min_value, max_value);
    }
    if (platform::edit_t* edit = page.edit(ids_.edit)) edit->set_limit(edit_limit);
    UpdateValue();
    UpdateMute();
    Notify(notify_t::setup);
}

void volume_t::UpdateValue() {
    if (!page_) return;
    const auto value = static_cast<std::int32_t>(*value_);
    if (platform::trackbar_t* slider = page_->trackbar(ids_.slider); slider && slider->pos() != value)
        slider->set_pos(value);
    if (platform::edit_t* edit = page_->edit(ids_.edit)) {
        // The number as typed, not as stored: "150" shows 100 at once.
        const std::optional<std::int64_t> shown = platform::parse_dialog_number(edit->text());
        if (!shown || *shown != value) page_->set_item_int(ids_.edit, value);
    }
    on_changed();
}

void volume_t::UpdateMute() {
    if (!page_) return;
    const std::int32_t state = *mute_ ? platform::bst::checked : platform::bst::unchecked;
    if (page_->button_state(ids_.mute) != state) page_->check_button(ids_.mute, state);
    // The check box stays usable, so a muted row can be unmuted.
    const bool enabled = Notify(notify_t::is_disabled) == 0;
    for (std::int32_t id : {ids_.slider, ids_.edit, ids_.percent}) page_->enable_item(id, enabled);
    on_changed();
}

bool volume_t::OnScroll(const platform::control_t* scrolled, std::int32_t code) {
    if (!page_ || !scrolled || scrolled != control(ids_.slider)) return false;
    const platform::trackbar_t* slider = page_->trackbar(ids_.slider);
    const std::int32_t position = std::clamp(slider ? slider->pos() : 0, min_value, max_value);
    if (static_cast<std::uint32_t>(position) != *value_) {
        *value_ = static_cast<std::uint32_t>(position);
        Notify(notify_t::changed);
        UpdateValue();
    }
    if (code == platform::tb::thumbtrack) on_track();
    else if (code == platform::tb::thumbposition) on_release();
    return true;
}

bool volume_t::OnCommand(std::int32_t control_id, std::int32_t notification) {
    if (!page_) return false;
    if (control_id == ids_.edit) {
        if (notification == static_cast<std::int32_t>(platform::en::update)) {
            const auto typed = ParseVolumeText(page_->item_text(ids_.edit));
            if (typed && *typed != *value_) {
                *value_ = *typed;
                Notify(notify_t::changed);
            }
            UpdateValue();
        }
        return true;
    }
    if (control_id == ids_.mute) {
        if (notification == static_cast<std::int32_t>(platform::bn::clicked)) {
            const std::uint32_t checked = page_->button_state(ids_.mute) == platform::bst::checked ? 1 : 0;
            if (checked != *mute_) {
                *mute_ = checked;
                Notify(notify_t::changed);
                Notify(notify_t::mute_changed);
                UpdateMute();
            }
        }
        return true;
    }
    return false;
}

void volume_t::Reset() {
    on_release();
    Notify(notify_t::reset);
    Notify(notify_t::changed);
    Notify(notify_t::mute_changed);
    UpdateValue();
    UpdateMute();
}

se_volume_t::se_volume_t(ids_t ids, std::uint32_t* value, std::uint32_t* mute, notifier_t notifier,
                         std::int32_t category, std::u16string_view sample, const std::int32_t* level,
                         const std::uint32_t* boost_switch, const float* boost_factor)
    : volume_t(ids, value, mute, std::move(notifier)),
      player_(category, sample, level, boost_switch, boost_factor) {}

}  // namespace shell
