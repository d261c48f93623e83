// The interface sounds of a game mode's screens: one player per bridge. A
// screen never plays a sound itself; it files a request number. Requests
// filed within a short window of each other form one batch, and only the
// newest playable one is heard, so a user action that runs through several
// screens (a dialog answers, its opener cancels, the next screen opens)
// makes one sound, the last step's, and a later step can withdraw its own.
//
// The player is an advancer node that sits in the current scene's advancer
// container only while a batch waits. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "olib/update_v2.h"

namespace orvik::UI {

// Request numbers. Any other number is queued and plays the sound of its
// row in sound_effect_t::sound_names, or the fallback sound.
inline constexpr std::int32_t sound_request_clear = -3;     // drop the batch; not queued
inline constexpr std::int32_t sound_request_withdraw = -2;  // drop the newest of two or more; not queued
inline constexpr std::int32_t sound_request_refused = -1;   // a menu that cannot be built
inline constexpr std::int32_t sound_request_none = 0;       // ignored; as the newest queued, plays nothing
inline constexpr std::int32_t sound_request_decide = 1;     // forward, open or answer a dialog
inline constexpr std::int32_t sound_request_cancel = 2;

struct sound_effect_i : public virtual virtual_t {
    // The player as its frame-driven node; throws std::bad_weak_ptr when the
    // player is being destroyed (a caller holding the interface holds it).
    virtual std::shared_ptr<UpdateV2::node_t> node() = 0;
    // The same, or empty when the player is gone.
    virtual std::shared_ptr<UpdateV2::node_t> node_if_alive() = 0;
    // Files a request number:
    //   sound_request_clear: a waiting batch is dropped unheard and the
    //     player leaves its container at once;
    //   sound_request_withdraw: with two or more queued, the newest goes;
    //     a single request stays;
    //   sound_request_none: nothing;
    //   any other: the first request of a batch puts the player into the
    //     current advancer container; the request is queued and the batch
    //     window starts again. With no current container "Container not
    //     found." is logged and the request plays at once, so a batch never
    //     waits for a step that will not come.
    virtual void request(std::int32_t value) = 0;
};

class sound_effect_t final : public sound_effect_i, public advancer::node_t {
public:
    // A batch plays once this much step time has passed since its newest
    // request.
    static constexpr double batch_window_seconds = 0.05;

    // The sound of each request number 0 to 13 (0 plays nothing), and the
    // sound of every other number, negative ones included.
    static constexpr std::array<std::u16string_view, 14> sound_names = {
        u"", u"se001", u"se002", u"se004", u"se087", u"se087", u"ef906",
        u"se001", u"se001", u"se071", u"se003", u"se076", u"se002", u"se071"};
    static constexpr std::u16string_view fallback_sound_name = u"se003";
    // The sound of a request number; empty for sound_request_none.
    static std::u16string_view sound_name(std::int32_t value) noexcept;

    // Made by pre_shared::make_shared<sound_effect_t>(); idle until the
    // first request.
    explicit sound_effect_t(const std::shared_ptr<sound_effect_t>& self);
    // Plays a waiting batch.
    ~sound_effect_t() override;

    std::shared_ptr<UpdateV2::node_t> node() override;
    std::shared_ptr<UpdateV2::node_t> node_if_alive() override;
    void request(std::int32_t value) override;

    // Counts the step time down; at the end of the window the player leaves
    // its container and plays the batch.
    void advance(const inputter::state_t& state) override;
    // The container lets its nodes go (its scene ends): the batch plays now
    // and the player leaves the container.
    void release() override;

    // Plays the batch through the sound front: newest first, the first
    // request whose sound can be played is heard and the rest are dropped.
    // Nothing playable drops the batch silently. The queue is empty
    // afterwards.
    void flush();

    // The requests waiting, oldest first.
    const std::vector<std::int32_t>& queue() const noexcept { return queue_; }
    // The seconds left before the batch plays.
    double delay() const noexcept { return delay_; }

private:
    std::vector<std::int32_t> queue_;
    double delay_ = 0.0;
};

}  // namespace orvik::UI
