// Sound output over OpenAL Soft: one device and its sound buffers, with the
// numbers the game works in (volumes in hundredths of a decibel, pan, byte
// cursors, status bits). Headless runs use OpenAL Soft's null output
// (ALSOFT_DRIVERS=null), which plays into nothing at the real pace.
//
// Every buffer is a byte ring of PCM that a feeder thread of the device
// hands to OpenAL piece by piece, a little ahead of the play cursor. So a
// buffer filled once plays like a static buffer, and a caller may lock and
// refill the part behind the play cursor while it loops, like a streaming
// secondary buffer. The write cursor is the end of what was handed over:
// bytes from the play cursor up to it must not be changed.
//
// Threads: every call of device_t and buffer_t may be made from any thread
// (the music stream thread included); the device's lock guards them. Only
// the bytes inside a lock are written without it, by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_decode.h"
#include "platform/error.h"
#include "platform/sync.h"

namespace platform::audio {

using result_t = hr::result_t;

// Results, with the values the game compares and logs.
inline constexpr result_t ds_ok = 0;
inline constexpr result_t dserr_generic = hr::e_fail;
inline constexpr result_t dserr_invalidparam = hr::e_invalidarg;
inline constexpr result_t dserr_outofmemory = hr::e_outofmemory;
inline constexpr result_t dserr_unsupported = hr::e_notimpl;
inline constexpr result_t dserr_allocated = static_cast<result_t>(0x8878000Au);
inline constexpr result_t dserr_controlunavail = static_cast<result_t>(0x8878001Eu);
inline constexpr result_t dserr_invalidcall = static_cast<result_t>(0x88780032u);
inline constexpr result_t dserr_badformat = static_cast<result_t>(0x88780064u);
inline constexpr result_t dserr_nodriver = static_cast<result_t>(0x88780078u);
inline constexpr result_t dserr_bufferlost = static_cast<result_t>(0x88780096u);

// The name of one of the sound results above that the common names lack
// ("DSERR_BADFORMAT"), or nullptr.
const char* result_name(result_t code);

// Volumes in hundredths of a decibel.
inline constexpr std::int32_t volume_min = -10000;  // silent
inline constexpr std::int32_t volume_max = 0;
// Pan: the other side is lowered by that many hundredths of a decibel.
inline constexpr std::int32_t pan_left = -10000;
inline constexpr std::int32_t pan_center = 0;
inline constexpr std::int32_t pan_right = 10000;
// Frequency in samples per second; 0 restores the buffer's own rate.
inline constexpr std::uint32_t frequency_original = 0;
inline constexpr std::uint32_t frequency_min = 100;
inline constexpr std::uint32_t frequency_max = 200000;

// Buffer description flags, kept for the caller to read back.
inline constexpr std::uint32_t caps_primary_buffer = 0x1;
inline constexpr std::uint32_t caps_static = 0x2;
inline constexpr std::uint32_t caps_ctrl_3d = 0x10;
inline constexpr std::uint32_t caps_ctrl_frequency = 0x20;
inline constexpr std::uint32_t caps_ctrl_pan = 0x40;
inline constexpr std::uint32_t caps_ctrl_volume = 0x80;
inline constexpr std::uint32_t caps_ctrl_position_notify = 0x100;
inline constexpr std::uint32_t caps_global_focus = 0x8000;
inline constexpr std::uint32_t caps_get_current_position2 = 0x10000;

inline constexpr std::uint32_t play_looping = 0x1;

inline constexpr std::uint32_t status_playing = 0x1;
inline constexpr std::uint32_t status_looping = 0x4;

inline constexpr std::uint32_t lock_from_write_cursor = 0x1;
inline constexpr std::uint32_t lock_entire_buffer = 0x2;

// Buffer sizes in bytes.
inline constexpr std::uint32_t buffer_size_min = 4;
inline constexpr std::uint32_t buffer_size_max = 0x0FFFFFFF;

// A notification at this offset fires when the buffer stops.
inline constexpr std::uint32_t notify_offset_stop = 0xFFFFFFFFu;

// Linear amplitude of a volume: 10^(v / 2000), 0 at -10000 and below, 1 at
// 0 and above.
double volume_to_amplitude(std::int32_t volume);
// Amplitudes of the left and right channel for a pan.
struct pan_gains_t {
    double left = 1.0;
    double right = 1.0;
};
pan_gains_t pan_to_gains(std::int32_t pan);

// What the "[DirectSound]" log block tells of the output.
struct device_description_t {
    std::string name;         // the output device
    std::string hardware_id;  // empty: OpenAL names no hardware
    std::string renderer;     // "OpenAL Soft"
    std::string version_text; // the library's own version text
    std::array<int, 4> version {0, 0, 0, 0};  // e.g. 1.19.1.0
};

struct buffer_desc_t {
    std::uint32_t flags = caps_ctrl_volume;
    std::uint32_t bytes = 0;
    wave_format_t format;  // PCM, 8 or 16 bits, 1 or 2 channels
};

// The two parts of a locked range: the second is the wrapped part at the
// start of the ring, empty when the range does not wrap.
struct lock_t {
    std::uint8_t* part1 = nullptr;
    std::uint32_t bytes1 = 0;
    std::uint8_t* part2 = nullptr;
    std::uint32_t bytes2 = 0;
};

struct notify_position_t {
    std::uint32_t offset = 0;  // a byte offset, or notify_offset_stop
    std::shared_ptr<event_t> event;
};

class device_t;
namespace detail {
struct voice_t;
}

class buffer_t {
public:
    ~buffer_t();
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;

    // Plays from the current position, once or (play_looping) round and
    // round; on a playing buffer it only changes the loop flag.
    result_t play(std::uint32_t flags);
    // Stops and keeps the position, so play goes on from there.
    result_t stop();
    // status_playing, with status_looping while it plays looping. A buffer
    // that played once to its end reads stopped at position 0.
    std::uint32_t status();
    // Byte offsets of the play cursor and the write cursor; either may be
    // null. Stopped, both are the position.
    result_t get_current_position(std::uint32_t* play, std::uint32_t* write);
    result_t set_current_position(std::uint32_t offset);

    result_t set_volume(std::int32_t volume);  // volume_min..volume_max
    std::int32_t volume() const;
    result_t set_pan(std::int32_t pan);  // pan_left..pan_right; heard from the next piece handed over
    std::int32_t pan() const;
    // frequency_min..frequency_max, or frequency_original.
    result_t set_frequency(std::uint32_t frequency);
    std::uint32_t frequency() const;

    const wave_format_t& format() const { return format_; }
    std::uint32_t bytes() const { return bytes_; }
    std::uint32_t flags() const { return flags_; }

    // Locks a range of the ring (offset from 0, or from the write cursor
    // with lock_from_write_cursor; the whole ring with lock_entire_buffer).
    // The parts point into the ring itself and stay valid while the buffer
    // lives; write only behind the play cursor while it plays.
    result_t lock(std::uint32_t offset, std::uint32_t bytes, lock_t& out, std::uint32_t flags = 0);
    // Ends a lock; parts that are not of this buffer give dserr_invalidparam.
    result_t unlock(const lock_t& parts);

    // Events set when the play cursor passes an offset (and at stop for
    // notify_offset_stop). Only while stopped: dserr_invalidcall while it
    // plays. An empty list removes them all.
    result_t set_notification_positions(std::span<const notify_position_t> positions);

    // A second buffer over the same bytes, with its own cursor, volume, pan
    // and frequency (starting at this one's), stopped at position 0.
    result_t duplicate(std::shared_ptr<buffer_t>& out);

private:
    friend class device_t;
    buffer_t();

    std::shared_ptr<device_t> device_;
    std::unique_ptr<detail::voice_t> voice_;
    wave_format_t format_;
    std::uint32_t bytes_ = 0;
    std::uint32_t flags_ = 0;
};

class device_t : public std::enable_shared_from_this<device_t> {
public:
    // Opens the default output, 16-bit stereo at 44,100 Hz. dserr_nodriver
    // when no output can be opened; the program then runs without sound.
    static result_t open(std::shared_ptr<device_t>& out);
    ~device_t();
    device_t(const device_t&) = delete;
    device_t& operator=(const device_t&) = delete;

    const device_description_t& description() const { return description_; }

    // A buffer of desc.bytes (rounded up to whole frames), filled from data
    // when given (data longer than the buffer is cut, shorter leaves
    // silence). Stopped at position 0, volume 0, pan 0, its own rate.
    result_t create_buffer(const buffer_desc_t& desc, std::span<const std::uint8_t> data,
                           std::shared_ptr<buffer_t>& out);

    // The volume of the whole output over every buffer's own; starts at 0.
    result_t set_master_volume(std::int32_t volume);
    std::int32_t master_volume() const;

private:
    friend class buffer_t;
    struct impl_t;
    device_t();

    std::unique_ptr<impl_t> impl_;
    device_description_t description_;
};

}  // namespace platform::audio
