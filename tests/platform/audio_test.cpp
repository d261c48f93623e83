/*
 * Exercises the sound device and its buffers at three levels: plain conversions, live playback on
 * OpenAL Soft's null output, and a capture of the samples that were really mixed. Playback runs at
 * real pace, so the tests wait for a cursor or status to arrive and then check it, with positions
 * counted in bytes. Streaming is tried with ring_feeder_t, whose thread refills a looping buffer
 * behind the play cursor with a running counter. The capture runs in a child process that plays
 * into a WAV file; the parent reads that file back and checks the frames and the counter's order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/audio.h"

using namespace platform::audio;
using namespace std::chrono_literals;

namespace {

// Waits up to timeout for the condition; the null output plays at the real
// pace, so waits are bounded by generous limits, never asserted as times.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3000ms) {
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // a sleep that overran the limit. The steady clock keeps a change of the system time from
    // stretching or cutting the wait.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 0 leaves a driver already named in the environment in force. It must be set
        // before the device is opened, and without it the tests would need a real sound output.
        setenv("ALSOFT_DRIVERS", "null", 0);
        ASSERT_EQ(device_t::open(device), ds_ok);
    }

    // Mono 16-bit at 8,000 Hz: 16,000 bytes a second.
    std::shared_ptr<buffer_t> make(double seconds, std::uint32_t flags = caps_ctrl_volume) {
        // At 16,000 bytes a second, make(0.1) gives 1,600 bytes and make(2.0) gives 32,000. The
        // tests' cursor positions and waits are worked out from this rate.
        buffer_desc_t desc;
        desc.flags = flags;
        desc.format = pcm_format(1, 8000, 16);
        desc.bytes = static_cast<std::uint32_t>(seconds * 16000);
        std::vector<std::uint8_t> data(desc.bytes, 0x11);
        std::shared_ptr<buffer_t> b;
        EXPECT_EQ(device->create_buffer(desc, data, b), ds_ok);
        return b;
    }

    // Leaves out the write cursor by passing null for it, which get_current_position() has to
    // accept.
    static std::uint32_t position(buffer_t& b) {
        std::uint32_t play = 0;
        EXPECT_EQ(b.get_current_position(&play, nullptr), ds_ok);
        return play;
    }

    std::shared_ptr<device_t> device;
};

// Refills a looping 16-bit mono buffer the way music streams: a thread of
// its own writes what was played behind the play cursor, with a counter
// 1..30000 that goes round, so the order of what plays can be checked.
class ring_feeder_t {
public:
    // Stays below the 16-bit limit of 32,767, and since the count starts at 1, a sample of 0 is
    // always silence and never part of the count.
    static constexpr int counter_top = 30000;

    // Fills the whole ring before anything plays, so the first sample heard is 1 and the thread
    // has nothing to write until the play cursor has moved. A 4,000-byte ring at 16,000 bytes a
    // second gives a ring_time_ of 0.25 s.
    explicit ring_feeder_t(std::shared_ptr<buffer_t> b)
        : buffer_(std::move(b)),
          ring_(buffer_->bytes()),
          ring_time_(std::chrono::duration<double>(double(ring_) / buffer_->format().avg_bytes_per_sec)) {
        lock_t parts;
        EXPECT_EQ(buffer_->lock(0, 0, parts, lock_entire_buffer), ds_ok);
        write(parts);
    }
    // Kept apart from the constructor so that the caller can start the buffer first; the thread
    // takes both cursors to begin at 0.
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // The flag is set before the join, or the thread would never leave its loop. Once joined, the
    // thread is no longer joinable, so the destructor's second call does nothing.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Destroying a std::thread that is still joinable ends the program, so an early return from a
    // test has to pass through stop() as well.
    ~ring_feeder_t() { stop(); }

    // A running total of bytes over all rounds of the ring, not a position in it. The test's
    // thread reads it while the feeder adds to it, hence the atomic.
    std::atomic<std::uint64_t> played {0};
    // bad_locks counts refused locks and also rounds in which the part to refill would have
    // reached into sound already handed over for playing.
    std::atomic<int> refills {0}, bad_locks {0};
    // Rounds in which the thread woke too late to know where the play cursor
    // had been (a loaded machine): the cursors are taken up again as found.
    std::atomic<int> late_wakes {0};

private:
    // Writes both parts of a lock as one run of samples. The counter carries on from part1 into
    // part2 and from one call to the next, so the sequence stays unbroken across the ring's end.
    // The same lock is then given back to the buffer.
    void write(const lock_t& parts) {
        auto put = [&](std::uint8_t* p, std::uint32_t n) {
            for (std::uint32_t i = 0; i + 1 < n; i += 2) {
                // Taking the remainder before adding 1 keeps the value in 1..30000: 0 becomes 1,
                // 29,999 becomes 30,000, and 30,000 becomes 1.
                counter_ = static_cast<std::int16_t>(counter_ % counter_top + 1);
                std::memcpy(p + i, &counter_, 2);
            }
        };
        put(parts.part1, parts.bytes1);
        put(parts.part2, parts.bytes2);
        buffer_->unlock(parts);
    }
    // Every 20 ms, compares the play cursor with its last position and refills what was played
    // since the last refill. Both starting positions of 0 match a ring that was filled whole and
    // is played from its start.
    void run() {
        std::uint32_t last_write = 0, last_play = 0;
        auto last_round = std::chrono::steady_clock::now();
        while (!stopping_) {
            std::uint32_t play = 0, write_cursor = 0;
            buffer_->get_current_position(&play, &write_cursor);
            const auto now = std::chrono::steady_clock::now();
            // Cursor distances are known only modulo the ring, so a full turn would look like no
            // movement. Half the ring's time is the limit: 125 ms for a ring of 0.25 s.
            const bool late = now - last_round > ring_time_ / 2;
            last_round = now;
            if (late) {
                // The cursor may have gone round the ring unseen: what it
                // played and where the free part starts are unknown.
                ++late_wakes;
                // Both marks move to the present cursor, so the unknown stretch is neither counted
                // as played nor written to.
                last_play = last_write = play;
                std::this_thread::sleep_for(20ms);
                continue;
            }
            // Adding the ring's size first keeps the unsigned difference from going below zero
            // after a wrap: with a ring of 4,000, a last position of 3,800 and a present one of
            // 200, it gives 400.
            played += (play + ring_ - last_play) % ring_;
            last_play = play;
            // The bytes from the last refill's end up to the play cursor have been heard and may
            // be overwritten. With a ring of 4,000, last_write at 3000 and play at 200, that is
            // 1,200, which leaves 2,800 for the stretch between the play and write cursors.
            std::uint32_t free = (play + ring_ - last_write) % ring_;
            // What was handed over (play to write cursor) is never refilled.
            if ((write_cursor + ring_ - play) % ring_ > ring_ - free) ++bad_locks;
            // Waits for a fifth of the ring, so that refills come in larger steps than the 20 ms
            // rounds. For 4,000 bytes that is 800, or 50 ms of sound.
            if (free >= ring_ / 5) {
                lock_t parts;
                // The free stretch may run over the ring's end, in which case the lock returns two
                // parts. A refusal ends the thread, and the count tells the test.
                if (buffer_->lock(last_write, free, parts) != ds_ok) {
                    ++bad_locks;
                    return;
                }
                write(parts);
                // Takes the cursor as read before the lock, which is where the written stretch
                // ends. Reading it afresh here would skip the bytes played in the meantime.
                last_write = play;
                ++refills;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // The order of these members matters: ring_ is initialised from buffer_, and ring_time_ from
    // both.
    std::shared_ptr<buffer_t> buffer_;
    std::uint32_t ring_;
    std::chrono::duration<double> ring_time_;
    // Used by the constructor and afterwards only by the feeder's thread, so it needs no lock of
    // its own.
    std::int16_t counter_ = 0;
    std::atomic<bool> stopping_ {false};
    std::thread thread_;
};

}  // namespace

TEST(AudioConversions, VolumeAndPanInHundredthsOfADecibel) {
    struct case_t {
        std::int32_t value;
        double amplitude;
        double left, right;  // the gains of the same number as a pan
    };
    // The gain is 10^(value / 2000), so -600 gives 0.5011872. At -10000 the formula would still
    // give 0.00001, but the result must be exactly silent, and the tolerance of 1e-6 is fine
    // enough to tell. Volumes above 0 stay at 1. A negative pan lowers the right side and a
    // positive one the left.
    const case_t cases[] = {
        {-10001, 0.0, 1.0, 0.0},
        {-10000, 0.0, 1.0, 0.0},
        {-2000, 0.1, 1.0, 0.1},
        {-600, 0.5011872, 1.0, 0.5011872},
        {-1, 0.9988493, 1.0, 0.9988493},
        {0, 1.0, 1.0, 1.0},
        {600, 1.0, 0.5011872, 1.0},
        {10000, 1.0, 0.0, 1.0},
    };
    for (const case_t& c : cases) {
        EXPECT_NEAR(volume_to_amplitude(c.value), c.amplitude, 1e-6) << c.value;
        pan_gains_t g = pan_to_gains(c.value);
        EXPECT_NEAR(g.left, c.left, 1e-6) << c.value;
        EXPECT_NEAR(g.right, c.right, 1e-6) << c.value;
    }
    EXPECT_STREQ(result_name(dserr_badformat), "DSERR_BADFORMAT");
    EXPECT_STREQ(result_name(dserr_invalidcall), "DSERR_INVALIDCALL");
    EXPECT_EQ(result_name(dserr_invalidparam), nullptr);  // a common name, told elsewhere
}

TEST_F(Audio, DeviceDescribesTheOutput) {
    const device_description_t& d = device->description();
    EXPECT_FALSE(d.name.empty());
    EXPECT_NE(d.renderer.find("OpenAL"), std::string::npos);
    // Major and minor version are joined into one number, so 1.0 counts as 100 and 1.1 as 101.
    EXPECT_GE(d.version[0] * 100 + d.version[1], 100) << d.version_text;
    EXPECT_EQ(device->master_volume(), 0);
    EXPECT_EQ(device->set_master_volume(-1500), ds_ok);
    EXPECT_EQ(device->master_volume(), -1500);
    // Master volume only lowers the sound: the first values above 0 and below -10000 are refused.
    EXPECT_EQ(device->set_master_volume(1), dserr_invalidparam);
    EXPECT_EQ(device->set_master_volume(-10001), dserr_invalidparam);
}

TEST_F(Audio, BuffersRefuseWhatTheyCannotPlay) {
    // Starts from a consistent format and then alters the tag or block align on their own, so that
    // a refused row fails for the one reason its name gives.
    auto with = [](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, int align_delta) {
        buffer_desc_t d;
        d.bytes = 4000;
        d.format = pcm_format(channels, rate, bits);
        d.format.format_tag = tag;
        d.format.block_align = static_cast<std::uint16_t>(d.format.block_align + align_delta);
        return d;
    };
    struct case_t {
        const char* name;
        buffer_desc_t desc;
        result_t result;
    };
    buffer_desc_t tiny = with(wave_format_pcm, 2, 44100, 16, 0);
    // Less than one 4-byte frame of 16-bit stereo. The format itself is good, so the size is
    // reported as a bad parameter and not as a bad format.
    tiny.bytes = 3;
    buffer_desc_t primary = with(wave_format_pcm, 2, 44100, 16, 0);
    primary.flags = caps_primary_buffer;
    const case_t cases[] = {
        {"MPEG data", with(wave_format_mpeglayer3, 2, 44100, 16, 0), dserr_badformat},
        {"24 bits", with(wave_format_pcm, 2, 44100, 24, 0), dserr_badformat},
        {"3 channels", with(wave_format_pcm, 3, 44100, 16, 0), dserr_badformat},
        {"block align", with(wave_format_pcm, 2, 44100, 16, 2), dserr_badformat},
        {"rate 50", with(wave_format_pcm, 1, 50, 16, 0), dserr_badformat},
        {"3 bytes", tiny, dserr_invalidparam},
        {"a primary buffer", primary, dserr_invalidparam},
        {"8-bit stereo", with(wave_format_pcm, 2, 11025, 8, 0), ds_ok},
    };
    for (const case_t& c : cases) {
        std::shared_ptr<buffer_t> b;
        EXPECT_EQ(device->create_buffer(c.desc, {}, b), c.result) << c.name;
        // The pointer has to be set exactly when the call succeeds and stay null on a refusal.
        EXPECT_EQ(b != nullptr, c.result == ds_ok) << c.name;
    }

    // A size that is no whole number of frames grows to the next one; data
    // longer than the buffer is cut, shorter leaves silence.
    buffer_desc_t odd = with(wave_format_pcm, 2, 44100, 16, 0);
    // 10 bytes are two and a half 4-byte frames, so the buffer becomes 12. Its last byte, checked
    // below, comes from the 30 bytes of data, which shows that the added space is filled too.
    odd.bytes = 10;
    std::vector<std::uint8_t> data(30, 0x7F);
    std::shared_ptr<buffer_t> b;
    ASSERT_EQ(device->create_buffer(odd, data, b), ds_ok);
    EXPECT_EQ(b->bytes(), 12u);
    lock_t parts;
    ASSERT_EQ(b->lock(0, 0, parts, lock_entire_buffer), ds_ok);
    EXPECT_EQ(parts.bytes1, 12u);
    EXPECT_EQ(parts.part1[11], 0x7F);
    odd.bytes = 8;
    // Only two of the eight bytes are supplied; byte 1 is the last of them, and byte 2 must be
    // zero, which is silence in 16-bit sound.
    ASSERT_EQ(device->create_buffer(odd, std::span<const std::uint8_t>(data.data(), 2), b), ds_ok);
    ASSERT_EQ(b->lock(0, 0, parts, lock_entire_buffer), ds_ok);
    EXPECT_EQ(parts.part1[1], 0x7F);
    EXPECT_EQ(parts.part1[2], 0x00);
}

TEST_F(Audio, StaticBufferPlaysStopsWhereItIsAndGoesOn) {
    auto b = make(2.0);
    EXPECT_EQ(b->status(), 0u);
    EXPECT_EQ(position(*b), 0u);
    ASSERT_EQ(b->play(0), ds_ok);
    EXPECT_EQ(b->status(), status_playing);
    ASSERT_TRUE(wait_until([&] { return position(*b) >= 1600; }));  // 0.1 s in
    std::uint32_t play = 0, write = 0;
    ASSERT_EQ(b->get_current_position(&play, &write), ds_ok);
    EXPECT_EQ(play % 2, 0u);
    // The distance is taken round the ring, since the write cursor may already have wrapped while
    // the play cursor has not.
    EXPECT_GT((write + b->bytes() - play) % b->bytes(), 0u);  // the write cursor runs ahead

    ASSERT_EQ(b->stop(), ds_ok);
    EXPECT_EQ(b->status(), 0u);
    const std::uint32_t stopped = position(*b);
    EXPECT_GE(stopped, 1600u);
    // Had the buffer kept playing, 60 ms would have moved the cursor by about 960 bytes. Once it
    // is stopped, both cursors rest on the same byte.
    std::this_thread::sleep_for(60ms);
    ASSERT_EQ(b->get_current_position(&play, &write), ds_ok);
    EXPECT_EQ(play, stopped);
    EXPECT_EQ(write, stopped);

    ASSERT_EQ(b->play(0), ds_ok);
    ASSERT_TRUE(wait_until([&] { return position(*b) >= stopped + 1600; }));
    ASSERT_EQ(b->stop(), ds_ok);

    // Play from a set position.
    ASSERT_EQ(b->set_current_position(30001), ds_ok);
    EXPECT_EQ(position(*b), 30000u);  // on a whole frame
    EXPECT_EQ(b->set_current_position(b->bytes()), dserr_invalidparam);
}

TEST_F(Audio, PlayedOnceItEndsStoppedAtTheStart) {
    auto b = make(0.15);
    auto ended = std::make_shared<platform::event_t>();
    // The stop mark has to fire when the sound runs out by itself as well as after a call to
    // stop().
    notify_position_t stop {notify_offset_stop, ended};
    ASSERT_EQ(b->set_notification_positions({&stop, 1}), ds_ok);
    ASSERT_EQ(b->play(0), ds_ok);
    ASSERT_TRUE(wait_until([&] { return b->status() == 0; }));
    // Reaching the end puts the cursor back to 0, whereas stop() leaves it where it was.
    EXPECT_EQ(position(*b), 0u);
    EXPECT_TRUE(ended->wait(1000));
    // And it plays again from there.
    ASSERT_EQ(b->play(0), ds_ok);
    EXPECT_EQ(b->status(), status_playing);
}

TEST_F(Audio, LoopingWrapsAndKeepsPlaying) {
    auto b = make(0.1);  // 1,600 bytes
    ASSERT_EQ(b->play(play_looping), ds_ok);
    EXPECT_EQ(b->status(), status_playing | status_looping);
    int wraps = 0;
    std::uint32_t last = position(*b);
    // A wrap is seen as a cursor lower than the one before. The loop lasts 0.1 s and is looked at
    // about every 2 ms, so three wraps take roughly 0.3 s.
    ASSERT_TRUE(wait_until([&] {
        std::uint32_t now = position(*b);
        EXPECT_LT(now, b->bytes());
        if (now < last) ++wraps;
        last = now;
        return wraps >= 3;
    }));
    EXPECT_EQ(b->status(), status_playing | status_looping);
    ASSERT_EQ(b->stop(), ds_ok);
    const std::uint32_t stopped = position(*b);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(position(*b), stopped);

    // A looping buffer told to play once plays to the end and stops.
    ASSERT_EQ(b->play(play_looping), ds_ok);
    // The second call drops the looping flag without stopping the sound, so the current round
    // becomes the last.
    ASSERT_EQ(b->play(0), ds_ok);
    EXPECT_EQ(b->status(), status_playing);
    ASSERT_TRUE(wait_until([&] { return b->status() == 0; }));
}

TEST_F(Audio, NotificationFiresWhenThePlayCursorPassesIt) {
    auto b = make(0.5, caps_ctrl_volume | caps_ctrl_position_notify);
    auto half = std::make_shared<platform::event_t>();
    auto start = std::make_shared<platform::event_t>();
    auto stopped = std::make_shared<platform::event_t>();
    const notify_position_t marks[] = {{4000, half}, {0, start}, {notify_offset_stop, stopped}};
    ASSERT_EQ(b->set_notification_positions(marks), ds_ok);
    // 8000 is the buffer's size, one past its last byte. Neither this refusal nor the one for a
    // missing event may disturb the marks set before, since the waits below rely on them.
    EXPECT_EQ(b->set_notification_positions(std::vector<notify_position_t> {{8000, half}}), dserr_invalidparam);
    EXPECT_EQ(b->set_notification_positions(std::vector<notify_position_t> {{0, nullptr}}), dserr_invalidparam);

    ASSERT_EQ(b->play(0), ds_ok);
    EXPECT_EQ(b->set_notification_positions(marks), dserr_invalidcall);
    ASSERT_TRUE(start->wait(2000));
    ASSERT_TRUE(half->wait(2000));
    EXPECT_GE(position(*b), 4000u);
    // The cursor is about halfway, so a quarter of a second is left before the sound could end by
    // itself. After stop() the event must already be set when the call returns.
    EXPECT_FALSE(stopped->is_set());
    ASSERT_EQ(b->stop(), ds_ok);
    EXPECT_TRUE(stopped->is_set());
}

TEST_F(Audio, FrequencyChangesThePace) {
    // Three seconds are 48,000 bytes, which the fast buffer plays in 0.75 s. It is therefore still
    // running when the slow one reaches 0.2 s; had it ended, its cursor would be back at 0.
    auto slow = make(3.0), fast = make(3.0);
    EXPECT_EQ(fast->frequency(), 8000u);
    EXPECT_EQ(fast->set_frequency(99), dserr_invalidparam);
    EXPECT_EQ(fast->set_frequency(200001), dserr_invalidparam);
    ASSERT_EQ(fast->set_frequency(32000), ds_ok);
    EXPECT_EQ(fast->frequency(), 32000u);
    ASSERT_EQ(slow->play(0), ds_ok);
    ASSERT_EQ(fast->play(0), ds_ok);
    ASSERT_TRUE(wait_until([&] { return position(*slow) >= 3200; }));  // 0.2 s
    std::uint32_t s = position(*slow), f = position(*fast);
    // At four times the pace the fast buffer should be near 12,800 when the slow one is at 3,200.
    // Asking only for more than double leaves room for delays between the calls.
    EXPECT_GT(f, s * 2) << "slow " << s << ", fast " << f;
    ASSERT_EQ(fast->set_frequency(frequency_original), ds_ok);
    EXPECT_EQ(fast->frequency(), 8000u);
}

TEST_F(Audio, VolumeAndPanAreKeptInTheirRanges) {
    auto b = make(0.5, caps_ctrl_volume | caps_ctrl_pan);
    EXPECT_EQ(b->volume(), 0);
    EXPECT_EQ(b->pan(), 0);
    EXPECT_EQ(b->set_volume(-10000), ds_ok);
    EXPECT_EQ(b->set_volume(1), dserr_invalidparam);
    EXPECT_EQ(b->set_volume(-10001), dserr_invalidparam);
    // A refused value must leave the last accepted one in place, here and for the pan below.
    EXPECT_EQ(b->volume(), -10000);
    EXPECT_EQ(b->set_pan(-10000), ds_ok);
    EXPECT_EQ(b->set_pan(10001), dserr_invalidparam);
    EXPECT_EQ(b->pan(), -10000);
    // A panned 8-bit stereo buffer plays too (its pieces are converted).
    buffer_desc_t desc;
    desc.format = pcm_format(2, 22050, 8);
    desc.bytes = 4410;
    std::shared_ptr<buffer_t> eight;
    ASSERT_EQ(device->create_buffer(desc, {}, eight), ds_ok);
    ASSERT_EQ(eight->set_pan(2500), ds_ok);
    ASSERT_EQ(eight->play(0), ds_ok);
    ASSERT_TRUE(wait_until([&] { return eight->status() == 0; }));
}

TEST_F(Audio, LocksSplitAtTheRingsEndAndDuplicatesShareTheBytes) {
    auto b = make(0.1);  // 1,600 bytes
    lock_t parts;
    // From byte 1000 only 600 bytes remain before the end, so the other 400 come from the start of
    // the ring. part2 is thus the buffer's first byte, 1,000 below part1.
    ASSERT_EQ(b->lock(1000, 1000, parts), ds_ok);
    EXPECT_EQ(parts.bytes1, 600u);
    EXPECT_EQ(parts.bytes2, 400u);
    EXPECT_EQ(parts.part2 + 1000, parts.part1);
    std::memset(parts.part1, 0x22, parts.bytes1);
    std::memset(parts.part2, 0x33, parts.bytes2);
    EXPECT_EQ(b->unlock(parts), ds_ok);

    // unlock() has to check what it is given: a first part of 601 bytes from offset 1000 would run
    // one byte past the end, and the second attempt points to memory outside the buffer.
    lock_t foreign = parts;
    foreign.bytes1 = 601;
    EXPECT_EQ(b->unlock(foreign), dserr_invalidparam);
    std::uint8_t elsewhere[4];
    foreign = {elsewhere, 4, nullptr, 0};
    EXPECT_EQ(b->unlock(foreign), dserr_invalidparam);
    // The offset must lie inside the buffer and the length be between 1 and its size. A length of
    // 0 is accepted only together with lock_entire_buffer.
    EXPECT_EQ(b->lock(1600, 1, parts), dserr_invalidparam);
    EXPECT_EQ(b->lock(0, 1601, parts), dserr_invalidparam);
    EXPECT_EQ(b->lock(0, 0, parts), dserr_invalidparam);

    // Stopped, the write cursor is the play cursor.
    ASSERT_EQ(b->set_current_position(200), ds_ok);
    ASSERT_EQ(b->lock(0, 100, parts, lock_from_write_cursor), ds_ok);
    EXPECT_EQ(parts.bytes1, 100u);

    std::shared_ptr<buffer_t> copy;
    ASSERT_EQ(b->set_volume(-300), ds_ok);
    // The copy takes over the volume but not the cursor, which starts at 0 while the original
    // stands at 200.
    ASSERT_EQ(b->duplicate(copy), ds_ok);
    EXPECT_EQ(copy->volume(), -300);
    EXPECT_EQ(position(*copy), 0u);
    lock_t same;
    ASSERT_EQ(copy->lock(0, 0, same, lock_entire_buffer), ds_ok);
    // These are the bytes written through the original before it was duplicated: 0x22 from offset
    // 1000 on and 0x33 in the first 400.
    EXPECT_EQ(same.part1[1000], 0x22);
    EXPECT_EQ(same.part1[0], 0x33);
    // Each plays on its own cursor.
    ASSERT_EQ(copy->play(play_looping), ds_ok);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(b->status(), 0u);
    EXPECT_EQ(position(*b), 200u);
    b.reset();  // the copy keeps the bytes
    EXPECT_EQ(copy->status(), status_playing | status_looping);
}

// The music thread's way of streaming, while the main thread meanwhile
// changes the volume and asks for the status.
TEST_F(Audio, StreamingKeepsPlayingWhileAThreadFeedsIt) {
    const std::uint32_t ring = 4000;  // a quarter of a second
    buffer_desc_t desc;
    desc.format = pcm_format(1, 8000, 16);
    desc.bytes = ring;
    std::shared_ptr<buffer_t> b;
    ASSERT_EQ(device->create_buffer(desc, {}, b), ds_ok);
    ring_feeder_t feeder(b);
    ASSERT_EQ(b->play(play_looping), ds_ok);
    feeder.start();
    bool kept_playing = true;
    bool enough = wait_until(
        [&] {
            // Sweeps the volume between 0 and -1999 as the sound advances, so these calls keep
            // meeting the feeder's own calls on the same buffer.
            b->set_volume(-static_cast<std::int32_t>(feeder.played.load() % 2000));
            // Once false it stays false, so a single moment without both flags fails the test even
            // if the buffer recovers.
            kept_playing = kept_playing && b->status() == (status_playing | status_looping);
            return feeder.played >= 4 * ring;
        },
        8000ms);
    // The thread is joined before the counters are read, so they no longer change. Four rounds are
    // 16,000 bytes, about one second of sound.
    feeder.stop();
    EXPECT_TRUE(enough) << "played " << feeder.played;
    EXPECT_TRUE(kept_playing);
    EXPECT_GE(feeder.refills, 4);
    EXPECT_EQ(feeder.bad_locks, 0);
}

namespace {

// Plays into OpenAL Soft's wave writer: a lowered, panned mono sound, an
// 8-bit stereo sound, then a ring refilled while it loops; each after the
// one before ended. Runs in a process of its own, since the output is
// chosen once per process.
void play_into_wave_writer(const std::filesystem::path& folder) {
    // Dither and limiter would alter the samples, so both are off. The output runs at 44,100 Hz
    // like the three sounds, so no resampling stands between what is written and what is captured.
    const auto conf = folder / "alsoft.conf";
    std::ofstream(conf) << "[general]\nsample-type=int16\nchannels=stereo\nfrequency=44100\ndither=false\noutput-limiter=false\n"
                           "[wave]\nfile=" << (folder / "out.wav").string() << "\n";
    // Unlike in the fixture, values already in the environment are replaced here, since the
    // capture works only with the wave writer.
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    std::shared_ptr<device_t> device;
    // Each step that can fail leaves with a number of its own, from 2 to 8, so the exit code tells
    // how far the process came.
    if (device_t::open(device) != ds_ok) std::exit(2);
    auto play_to_end = [](buffer_t& b) {
        if (b.play(0) != ds_ok || !wait_until([&] { return b.status() == 0; }, 5000ms)) std::exit(3);
    };
    buffer_desc_t desc;
    std::shared_ptr<buffer_t> b;

    desc.format = pcm_format(1, 44100, 16);
    desc.bytes = 4410 * 2;
    std::vector<std::uint8_t> tone(desc.bytes);
    // The low byte comes first: 0x2710 is 10,000.
    for (std::size_t i = 0; i < tone.size(); i += 2) tone[i] = 0x10, tone[i + 1] = 0x27;  // 10000
    if (device->create_buffer(desc, tone, b) != ds_ok || b->set_volume(-600) != ds_ok || b->set_pan(-2000) != ds_ok)
        std::exit(4);
    play_to_end(*b);

    desc.format = pcm_format(2, 44100, 8);
    desc.bytes = 3000 * 2;
    std::vector<std::uint8_t> eight(desc.bytes);
    // 8-bit samples are unsigned around 128. 0xC0 is 64 above it and becomes 64 * 256 = 16,384;
    // 0x40 is 64 below and becomes -16,384. The two opposite sides also show whether the channels
    // were swapped.
    for (std::size_t i = 0; i < eight.size(); i += 2) eight[i] = 0xC0, eight[i + 1] = 0x40;
    if (device->create_buffer(desc, eight, b) != ds_ok) std::exit(5);
    play_to_end(*b);

    desc.format = pcm_format(1, 44100, 16);
    desc.bytes = 22050 * 2;  // half a second
    if (device->create_buffer(desc, {}, b) != ds_ok) std::exit(6);
    {
        // The block ends the feeder before the buffer is released, because the feeder holds a
        // reference of its own that would keep the buffer alive.
        ring_feeder_t feeder(b);
        if (b->play(play_looping) != ds_ok) std::exit(7);
        feeder.start();
        // Three rounds are 132,300 bytes, or 66,150 frames. A timeout is not reported here, but
        // the parent would then find too few frames.
        wait_until([&] { return feeder.played >= 3 * desc.bytes; }, 10000ms);
        feeder.stop();
        if (feeder.bad_locks) std::exit(8);
    }
    b->stop();
    b.reset();
    // std::exit() does not destroy local objects, so the buffer and then the device have to be
    // released by hand for the file to be complete.
    device.reset();  // the writer finishes its file
    std::exit(0);
}

// The frames of a 16-bit stereo WAV file (the writer's header has an
// extended format chunk).
std::vector<std::pair<int, int>> read_frames(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::pair<int, int>> frames;
    // The chunks begin after the 12 bytes of RIFF, size and WAVE. Each has a 4-byte name and a
    // 4-byte size, and all chunks before the data are stepped over by that size. Without a data
    // chunk the result is empty.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // Limits the data to the bytes that are really there, in case the chunk's size claims
            // more; a last frame that is not whole is dropped.
            std::size_t end = std::min(bytes.size(), at + 8 + size);
            for (std::size_t i = at + 8; i + 4 <= end; i += 4) {
                std::int16_t l, r;
                std::memcpy(&l, bytes.data() + i, 2);
                std::memcpy(&r, bytes.data() + i + 2, 2);
                frames.emplace_back(l, r);
            }
            break;
        }
        at += 8 + size;
    }
    return frames;
}

}  // namespace

TEST(AudioOutput, WhatPlaysIsWhatWasWritten) {
    // The parent names the folder; the child process started for the
    // statement below finds it in the environment.
    if (!std::getenv("HALVORINE_WAVE_CAPTURE")) {
        auto folder = std::filesystem::temp_directory_path() / ("halvorine_capture_" + std::to_string(getpid()));
        setenv("HALVORINE_WAVE_CAPTURE", folder.c_str(), 1);
    }
    const std::filesystem::path folder = std::getenv("HALVORINE_WAVE_CAPTURE");
    std::filesystem::create_directories(folder);
    // A fresh process, not a fork of this one with its sound threads.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its top and leaves inside the call with std::exit(), so
    // only the parent goes on to read the file and remove the folder.
    EXPECT_EXIT(play_into_wave_writer(folder), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);

    const auto frames = read_frames(folder / "out.wav");
    std::filesystem::remove_all(folder);
    int panned = 0, eight_bit = 0;
    std::vector<int> ramp;
    for (const auto& [l, r] : frames) {
        // The three sounds are told apart by their values alone. The counter is equal on both
        // sides and above 0, so it can match neither of the other two, and silent frames between
        // the sounds are left out.
        if (std::abs(l - 5012) <= 1 && std::abs(r - 501) <= 1) ++panned;  // 10000 at -6 dB, right side -20 dB more
        else if (l == 16384 && r == -16384) ++eight_bit;
        else if (l == r && l > 0) ramp.push_back(l);
    }
    // Exact counts: a tenth of a second is 4,410 frames, and one frame lost or played twice would
    // change them.
    EXPECT_EQ(panned, 4410);
    EXPECT_EQ(eight_bit, 3000);
    // The streamed counter plays in order, nothing repeated or lost, across
    // every wrap of the ring and every refill.
    ASSERT_GE(ramp.size(), 3u * 22050);
    EXPECT_EQ(ramp[0], 1);
    // Counts every break in the order but prints only the first five, so that one lost stretch
    // does not flood the log. The expected follower uses the feeder's own rule, by which 1 comes
    // after 30,000.
    std::size_t breaks = 0;
    for (std::size_t i = 1; i < ramp.size(); ++i)
        if (ramp[i] != ramp[i - 1] % ring_feeder_t::counter_top + 1 && breaks++ < 5)
            ADD_FAILURE() << "frame " << i << ": " << ramp[i - 1] << " then " << ramp[i];
    EXPECT_EQ(breaks, 0u);
}
