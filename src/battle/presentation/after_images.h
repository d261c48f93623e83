// After-images and slow motion: two small frame-driven nodes that the
// motion states add to the show of an action.
//
// A trail (`nachbild_t`) leaves fading snapshots of a unit's puppet behind
// it while the unit moves or acts: one image every 0.075 s of step time
// scaled by the trail's rate, each fading out in 1 / rate seconds by itself
// (`nachbild_t::one_t`). The trail acts while its maker holds it and stops
// when the puppet has gone; its images outlive it.
//
// The slow-motion node (`accelerator_t`) lowers the global time scale for
// the duration of a skill and raises it again afterwards, in five phases:
//
// | phase | on each counted step                                              |
// |-------|-------------------------------------------------------------------|
// | 0     | wait for the start token to expire; then register the factor (1.0)|
// | 1     | while the hold token lives, lower the factor by step / 0.1 until  |
// |       | it reaches the target; then (or at once without a hold token) the |
// |       | factor is the target                                               |
// | 2     | wait while the hold token lives                                    |
// | 3     | raise the factor by step / 0.3 up to 1; then drop the factor      |
// | 4     | leave the suicider container                                       |
//
// A phase that ends goes on to the next in the same step. The node lives
// until phase 4 whatever its maker does, so the time scale always comes back
// to 1; when its scene is torn down first (the suicider container drained,
// or the scene core released), it drops its factor there and then.
//
// All three act only on counted steps, with the step's game seconds. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "olib/puppet.h"
#include "olib/service.h"
#include "olib/update_v2.h"

namespace orvik::puppet {
class implement_t;
class snapshot_ex;
}  // namespace orvik::puppet

namespace orvik::Battle {

class nachbild_t : public advancer::node_t {
public:
    class one_t;

    // Step time × rate between two images.
    static constexpr double interval = 0.075;

    // Attaches itself to the current advancer container; the puppet is kept
    // weakly. A not-a-number rate never reaches the interval: no images.
    nachbild_t(const std::shared_ptr<nachbild_t>& self, const std::shared_ptr<puppet::puppet_t>& puppet,
               double rate);

    void advance(const inputter::state_t& state) override;

    double rate() const noexcept { return rate_; }
    double accumulator() const noexcept { return accumulator_; }

private:
    std::weak_ptr<puppet::puppet_t> puppet_;
    double rate_;
    double accumulator_ = 0;
};

// One image: a snapshot of the puppet whose opacity falls by rate × step
// time; at 0 it lets the snapshot go and leaves its suicider container.
class nachbild_t::one_t : public advancer::node_t, public suicider::node_t {
public:
    // Snapshots the live puppet (its sprite as it was last drawn), puts the
    // snapshot's draw node into the current render container and attaches
    // itself to the current advancer and suicider containers, which keep it.
    one_t(const std::shared_ptr<one_t>& self, puppet::implement_t& live, double rate);
    ~one_t() override;

    void advance(const inputter::state_t& state) override;

    // Null once faded out.
    const std::shared_ptr<puppet::snapshot_ex>& snapshot() const noexcept { return snapshot_; }
    double opacity() const noexcept { return opacity_ ? *opacity_ : 0.0; }

private:
    double rate_;
    std::shared_ptr<puppet::snapshot_ex> snapshot_;
    std::shared_ptr<double> opacity_;
};

class accelerator_t : public advancer::node_t, public suicider::node_t, public suicider::has_on_suicide {
public:
    // Kept weakly: the start token's expiry starts the slowdown, the hold
    // token's expiry ends it. The target is clamped to 0 to 1 (a NaN target
    // counts as 1). Attaches itself to the current advancer and suicider
    // containers.
    accelerator_t(const std::shared_ptr<accelerator_t>& self, const std::shared_ptr<std::int32_t>& start,
                  const std::shared_ptr<std::int32_t>& hold, double target);
    ~accelerator_t() override;

    void advance(const inputter::state_t& state) override;
    // The scene core holding the advancer container is being destroyed.
    void release() override;
    void on_suicide(bool drained) override;

    // Called once, when the node has given up its factor (the time scale is
    // back to 1 as far as this node goes): at the end of phase 3, or when the
    // scene is torn down first; at once when that has happened already.
    // Replaces a callback set before.
    void on_end(std::function<void()> callback);
    bool ended() const noexcept { return ended_; }

    std::int32_t phase() const noexcept { return phase_; }
    double target() const noexcept { return target_; }
    // The current factor; 1.0 once it has been dropped.
    double factor() const noexcept { return factor_ ? *factor_ : 1.0; }

private:
    // Drops the factor, moves to phase 4 and tells the end callback, once.
    void finish();

    std::weak_ptr<std::int32_t> start_, hold_;
    std::shared_ptr<double> factor_;
    std::int32_t phase_ = 0;
    double target_;
    bool ended_ = false;
    std::function<void()> end_callback_;
};

// What the motion states make for the show of an action: a trail behind a
// puppet, and a slow-motion node. The battle start-up installs the makers
// of this file; the null makers make nothing and say so in the log once.
class after_image_makers_t {
public:
    virtual ~after_image_makers_t() = default;
    // A trail of the puppet at the rate, acting while the handle is held.
    virtual std::shared_ptr<nachbild_t> make_trail(const std::shared_ptr<puppet::puppet_t>& puppet, double rate) = 0;
    // A slow-motion node towards the factor; it keeps itself alive until
    // the time scale is back, so the caller need not hold it.
    virtual std::shared_ptr<accelerator_t> make_slow_motion(const std::shared_ptr<std::int32_t>& start,
                                                            const std::shared_ptr<std::int32_t>& hold,
                                                            double factor) = 0;
};

class null_after_image_makers_t : public after_image_makers_t {
public:
    std::shared_ptr<nachbild_t> make_trail(const std::shared_ptr<puppet::puppet_t>&, double) override {
        return said("make_trail"), nullptr;
    }
    std::shared_ptr<accelerator_t> make_slow_motion(const std::shared_ptr<std::int32_t>&,
                                                    const std::shared_ptr<std::int32_t>&, double) override {
        return said("make_slow_motion"), nullptr;
    }

private:
    static void said(const char* call) { service::report_null("after-images and slow motion", call); }
};

extern service::slot_t<after_image_makers_t> AfterImageMakers;

// The makers of this file.
std::shared_ptr<after_image_makers_t> make_after_image_makers();

}  // namespace orvik::Battle
