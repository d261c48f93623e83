/*
 * Plays looping or one-shot PCM ring buffers through OpenAL by copying short stereo pieces from
 * each ring into a streaming source. A feeder thread tops up the playing voices every few
 * milliseconds, and most buffer calls run the same service step first, so they act on an
 * up-to-date cursor. One mutex per device guards the voice list and playing state, and OpenAL
 * calls on a voice also need the device's context current. The cursor is the head, where the
 * oldest queued piece starts, plus the source's offset into its queue. Buffers keep their device
 * alive, and duplicates share sample memory but play independently.
 */
#include "platform/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace platform::audio {

namespace {

// What the feeder keeps handed over ahead of the play cursor, in seconds of
// playing time, and the length of one piece. The null output mixes about
// 23 ms at a time; the feeder wakes every 5 ms.
constexpr double queue_seconds = 0.1;
// Five pieces of this length make up the queue time. At 44100 frames a second that is 882 frames a
// piece and 4410 in the queue.
constexpr double piece_seconds = 0.02;
constexpr std::size_t max_pieces = 8;
constexpr auto feeder_period = std::chrono::milliseconds(5);

struct result_name_t {
    result_t code;
    const char* name;
};
// Only the codes listed here have a name; result_name() returns null for others.
constexpr result_name_t result_names[] = {
    {dserr_allocated, "DSERR_ALLOCATED"},         {dserr_controlunavail, "DSERR_CONTROLUNAVAIL"},
    {dserr_invalidcall, "DSERR_INVALIDCALL"},     {dserr_badformat, "DSERR_BADFORMAT"},
    {dserr_nodriver, "DSERR_NODRIVER"},           {dserr_bufferlost, "DSERR_BUFFERLOST"},
};

// Rounds before clamping, so 32767.6 becomes 32768 and is then held at 32767 instead of wrapping
// to a negative sample.
std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::clamp(std::lrint(v), -32768L, 32767L));
}

// The implementation's own version from the library's version text
// ("1.1 ALSOFT 1.19.1" gives 1.19.1.0): the last word with a dot in it.
std::array<int, 4> parse_version(const std::string& text) {
    std::array<int, 4> v {0, 0, 0, 0};
    std::string word;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string w = text.substr(at, end - at);
        // Later matches overwrite earlier ones: in the example "1.1" is taken first, "ALSOFT"
        // fails the digit test, and "1.19.1" replaces "1.1".
        if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0])) && w.find('.') != std::string::npos) word = w;
        at = end + 1;
    }
    std::size_t i = 0, pos = 0;
    while (i < 4 && pos < word.size() && std::isdigit(static_cast<unsigned char>(word[pos]))) {
        int n = 0;
        // The bound keeps n below 1000000, so a long run of digits cannot overflow. Digits left
        // over are not a dot, which ends the parse.
        while (pos < word.size() && std::isdigit(static_cast<unsigned char>(word[pos])) && n < 100000)
            n = n * 10 + (word[pos++] - '0');
        v[i++] = n;
        if (pos < word.size() && word[pos] == '.') ++pos;
        else break;
    }
    return v;
}

}  // namespace

namespace detail {

// One buffer's playing state. The ring is shared with its duplicates.
struct voice_t {
    struct piece_t {
        std::uint32_t start;
        std::uint32_t bytes;  // may run past the ring's end when looping
        ALuint id;
        // Handed over while the source was seen playing: it will be heard.
        bool confirmed = false;
    };

    // Bytes written through one buffer are heard through its duplicates too, once they are copied
    // into a piece.
    std::shared_ptr<std::vector<std::uint8_t>> ring;
    wave_format_t format;
    std::uint32_t size = 0;

    // An OpenAL source and its pieces exist only while the buffer plays, so
    // idle buffers hold no voices of the output.
    ALuint source = 0;
    // The OpenAL buffers ready for reuse. pieces_all holds every one generated for this voice, so
    // release_source() can delete them whether free or queued.
    std::vector<ALuint> pieces_free;
    std::vector<ALuint> pieces_all;
    std::deque<piece_t> queue;
    // Sum of the bytes of the pieces in `queue`; it must change with each push and pop, as fill()
    // measures its target against it.
    std::uint32_t queued = 0;

    std::uint32_t head = 0;  // ring offset of the first byte handed over, or the stopped position
    // For a voice played once this may equal `size` after the last piece, so it needs wrapping
    // before it is reported as an offset.
    std::uint32_t next = 0;  // ring offset of the next piece
    bool at_end = false;     // played once: the last piece is handed over
    bool playing = false;
    bool looping = false;
    // Together with check_played this tells how far the cursor moved between two checks, which
    // ring offsets alone cannot show after a full lap.
    std::uint64_t played = 0;  // bytes played at head, counted without wrapping

    // Where the last notification check stood.
    std::uint32_t check_pos = 0;
    std::uint64_t check_played = 0;
    std::vector<notify_position_t> notifications;

    std::int32_t volume = 0;
    std::int32_t pan = 0;
    // 0 means the format's own rate, as play_rate() resolves it.
    std::uint32_t frequency = 0;
    std::vector<std::int16_t> scratch;

    std::uint32_t play_rate() const { return frequency ? frequency : format.samples_per_sec; }
    std::uint32_t frames_for(double seconds) const {
        // The floor of 32 frames keeps pieces from shrinking to nothing at low rates: 0.02 s at
        // 1000 frames a second would be 20 frames and becomes 32.
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(play_rate() * seconds), 32);
    }
};

}  // namespace detail

using detail::voice_t;

struct device_t::impl_t {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Stays null when the thread-local context extension is absent; scope_t then falls back to the
    // process-wide current context.
    PFNALCSETTHREADCONTEXTPROC set_thread_context = nullptr;
    bool direct_channels = false;

    std::mutex mutex;
    std::condition_variable wake;
    // Plain pointers into the buffers. A buffer enters on creation and leaves in its destructor,
    // both under the mutex, so the feeder does not meet a dead voice.
    std::vector<voice_t*> voices;
    std::thread feeder;
    bool stopping = false;
    std::int32_t master_volume = 0;

    // Every OpenAL call runs under the device lock with this device's
    // context current on the calling thread, and only while it is held, so
    // no thread ends holding a context.
    struct scope_t {
        // The members are initialised in declaration order, so the mutex is held before the
        // context is made current.
        explicit scope_t(impl_t& d) : lock(d.mutex), reset(d.set_thread_context) {
            if (reset) reset(d.context);
            else alcMakeContextCurrent(d.context);
        }
        // The body runs before the lock member is destroyed, so the thread lets go of the context
        // while it still holds the mutex.
        ~scope_t() {
            if (reset) reset(nullptr);
        }
        std::unique_lock<std::mutex> lock;
        PFNALCSETTHREADCONTEXTPROC reset;
    };
    // The scope can be neither copied nor moved; returning it works because it is built directly
    // in the caller's variable, so lock and context are taken once.
    scope_t enter() { return scope_t(*this); }

    void feed_loop();
    void service(voice_t& v);
    void reclaim(voice_t& v);
    void confirm(voice_t& v);
    std::uint32_t settle(voice_t& v);
    bool start_source(voice_t& v);
    void release_source(voice_t& v);
    void fill(voice_t& v);
    void restart_at(voice_t& v, std::uint32_t pos);
    std::uint32_t offset_in_queue(voice_t& v);
    // The ring offset that lies bytes after from (the head by default).
    static std::uint32_t ring_offset(const voice_t& v, std::uint64_t bytes) { return ring_offset(v, bytes, v.head); }
    static std::uint32_t ring_offset(const voice_t& v, std::uint64_t bytes, std::uint32_t from) {
        // The sum is 64 bits wide, so it cannot overflow before the modulo. With a size of 1000,
        // 300 bytes from offset 900 end at 200.
        return static_cast<std::uint32_t>((from + bytes) % v.size);
    }
    std::uint32_t play_position(voice_t& v);
    void check_notifications(voice_t& v, std::uint32_t pos, std::uint64_t played);
    void notify_stop(voice_t& v);
    void finish(voice_t& v);
    void apply_gain(voice_t& v) {
        // Without a source the value just stays in the voice, and start_source() applies it at the
        // next play.
        if (v.source) alSourcef(v.source, AL_GAIN, static_cast<ALfloat>(volume_to_amplitude(v.volume)));
    }
    void apply_pitch(voice_t& v) {
        // Pieces are uploaded at the format's rate and the pitch does the rest: a 22050 format
        // played at 44100 gets pitch 2. Queued pieces therefore follow a change at once.
        if (v.source)
            alSourcef(v.source, AL_PITCH,
                      static_cast<ALfloat>(static_cast<double>(v.play_rate()) / v.format.samples_per_sec));
    }
};

// ------------------------------------------------------------ conversions

double volume_to_amplitude(std::int32_t volume) {
    if (volume <= volume_min) return 0.0;
    if (volume >= volume_max) return 1.0;
    // A step of 2000 is a factor of ten in amplitude: -2000 gives 0.1 and -600 about 0.5. The
    // lower limit is cut to true silence, which the power alone would not reach.
    return std::pow(10.0, volume / 2000.0);
}

pan_gains_t pan_to_gains(std::int32_t pan) {
    pan_gains_t g;
    // Panning weakens only the side turned away from: -2000 leaves the left gain at its default
    // and sets the right to 0.1.
    if (pan < 0) g.right = volume_to_amplitude(pan);
    else if (pan > 0) g.left = volume_to_amplitude(-pan);
    return g;
}

const char* result_name(result_t code) {
    for (const auto& n : result_names)
        if (n.code == code) return n.name;
    return nullptr;
}

// ------------------------------------------------------------ the feeder

void device_t::impl_t::feed_loop() {
    // The mutex is held for the whole loop except inside the waits, which release it so that other
    // threads can call in. A stray wake-up merely costs one more round of service.
    auto lock = enter();
    while (!stopping) {
        bool any = false;
        for (voice_t* v : voices) {
            service(*v);
            any = any || v->playing;
        }
        // Nothing plays: sleep until a play wakes the feeder.
        if (any) wake.wait_for(lock.lock, feeder_period);
        else wake.wait(lock.lock);
    }
}

// Takes back the pieces played, hands over new ones, restarts a source that
// ran dry and finishes a buffer that played to its end.
void device_t::impl_t::service(voice_t& v) {
    // Runs on the feeder and at the start of most buffer calls, under the device scope. It may
    // finish the voice, so callers have to read `playing` after it, not before.
    if (!v.playing || !v.source) return;
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        // Taking played pieces back first frees their ids and lowers `queued`, which gives fill()
        // room to work.
        reclaim(v);
        fill(v);
        // Asked again because the source may have run dry during the fill. The new pieces then
        // stay unconfirmed, and the next service hands them over again.
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) confirm(v);
    } else {
        // It ran dry (the feeder was held up, or the end was reached). A
        // stopped source counts every queued piece as processed, also those
        // handed over after it stopped: only the confirmed ones were heard,
        // the rest is handed over again.
        alSourcei(v.source, AL_BUFFER, 0);
        // Confirmed pieces stand before unconfirmed ones. If one covering 0 to 3528 is confirmed
        // and the next is not, head and next both become 3528 and `played` grows by 3528; the
        // first unconfirmed piece fixes the point to resume from.
        bool rewound = false;
        for (const voice_t::piece_t& piece : v.queue) {
            if (piece.confirmed && !rewound) {
                v.head = ring_offset(v, piece.bytes, piece.start);
                v.played += piece.bytes;
            } else if (!rewound) {
                v.next = piece.start;
                v.at_end = false;
                rewound = true;
            }
            v.pieces_free.push_back(piece.id);
        }
        v.queue.clear();
        v.queued = 0;
        fill(v);
        // An empty queue after a fill means there was nothing more to hand over, and the voice is
        // treated as played out.
        if (v.queue.empty()) {
            finish(v);
            return;
        }
        alSourcePlay(v.source);
        confirm(v);
    }
    std::uint32_t offset = offset_in_queue(v);
    check_notifications(v, ring_offset(v, offset), v.played + offset);
}

void device_t::impl_t::confirm(voice_t& v) {
    for (voice_t::piece_t& piece : v.queue) piece.confirmed = true;
}

// OpenAL gives buffers back in the order they were queued, so each id belongs to the front piece.
// Head and `played` advance by the same bytes, which keeps the cursor steady while the source's
// offset shrinks by that piece.
void device_t::impl_t::reclaim(voice_t& v) {
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed && !v.queue.empty(); ++i) {
        ALuint id = 0;
        alSourceUnqueueBuffers(v.source, 1, &id);
        const voice_t::piece_t piece = v.queue.front();
        v.queue.pop_front();
        v.queued -= piece.bytes;
        v.head = ring_offset(v, piece.bytes, piece.start);
        v.played += piece.bytes;
        v.pieces_free.push_back(id);
    }
}

// The cursor is about to leave the pieces handed over (stop, a jump, a
// change of the loop flag): notifications up to it, and it becomes the head.
std::uint32_t device_t::impl_t::settle(voice_t& v) {
    // The queue itself is left alone, so the offset would be counted twice if this ran again.
    // Callers follow it with restart_at() or release_source(), which empty the queue.
    std::uint32_t offset = offset_in_queue(v);
    std::uint32_t pos = ring_offset(v, offset);
    check_notifications(v, pos, v.played + offset);
    v.played += offset;
    v.head = pos;
    return pos;
}

// Copies ring data into OpenAL buffers until the target is queued. A break on failure keeps what
// is already queued, and a later service tries again. 16-bit stereo at 44100 has a target of 17640
// bytes in pieces of 3528.
void device_t::impl_t::fill(voice_t& v) {
    const std::uint32_t align = v.format.block_align;
    const std::uint32_t target = v.frames_for(queue_seconds) * align;
    const std::uint32_t piece_bytes = v.frames_for(piece_seconds) * align;
    // Pan is mixed into the samples here, so a change is heard from the next piece filled; pieces
    // already queued keep the old gains.
    const pan_gains_t gains = pan_to_gains(v.pan);
    const std::uint8_t* ring = v.ring->data();
    while (v.queued < target) {
        if (v.next >= v.size) {
            if (!v.looping) {
                v.at_end = true;
                break;
            }
            v.next = 0;
        }
        // Played once, a piece stops at the ring's end; looping, it wraps,
        // so a tiny ring still fills a whole piece.
        std::uint32_t n = v.looping ? piece_bytes : std::min(piece_bytes, v.size - v.next);
        if (v.pieces_free.empty()) {
            if (v.pieces_all.size() >= max_pieces) break;
            ALuint id = 0;
            // Reading the error clears any older one, so the check below speaks for this call
            // alone.
            alGetError();
            alGenBuffers(1, &id);
            if (alGetError() != AL_NO_ERROR) break;
            v.pieces_all.push_back(id);
            v.pieces_free.push_back(id);
        }
        // Ring size, offsets and piece lengths are whole multiples of the frame size, so nothing
        // is lost in this division.
        const std::uint32_t frames = n / align;
        v.scratch.resize(static_cast<std::size_t>(frames) * 2);
        std::uint32_t at = v.next;
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::uint8_t* s = ring + at;
            double left, right;
            if (v.format.bits_per_sample == 16) {
                // Samples are put together low byte first: bytes FF FF become -1. Mono is copied
                // to both sides, so one output format serves all rings.
                left = static_cast<std::int16_t>(s[0] | (s[1] << 8));
                right = v.format.channels == 2 ? static_cast<std::int16_t>(s[2] | (s[3] << 8)) : left;
            } else {
                // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512.
                left = (s[0] - 128) * 256.0;
                right = v.format.channels == 2 ? (s[1] - 128) * 256.0 : left;
            }
            v.scratch[2 * f] = clamp16(left * gains.left);
            v.scratch[2 * f + 1] = clamp16(right * gains.right);
            at += align;
            // Lets a looping piece run across the ring's end, several times if the ring is shorter
            // than the piece.
            if (at >= v.size) at = 0;
        }
        ALuint id = v.pieces_free.back();
        // The id leaves the free list only once both upload and queueing have succeeded, so a
        // failure neither loses it nor records a piece the source does not hold.
        alGetError();
        alBufferData(id, AL_FORMAT_STEREO16, v.scratch.data(), static_cast<ALsizei>(frames * 4),
                     static_cast<ALsizei>(v.format.samples_per_sec));
        alSourceQueueBuffers(v.source, 1, &id);
        if (alGetError() != AL_NO_ERROR) break;
        v.pieces_free.pop_back();
        v.queue.push_back({v.next, n, id});
        v.queued += n;
        // A voice played once may land exactly on `size`, which the next pass of the loop
        // recognises as the end.
        v.next = v.looping ? ring_offset(v, n, v.next) : v.next + n;
    }
}

bool device_t::impl_t::start_source(voice_t& v) {
    if (v.source) return true;
    alGetError();
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
        v.source = 0;
        return false;
    }
    // A position of zero relative to the listener keeps the source centred wherever the listener
    // is.
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    // Sends left and right straight to the matching outputs where the extension exists, without
    // virtual speaker processing.
    if (direct_channels) alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    apply_gain(v);
    apply_pitch(v);
    return true;
}

void device_t::impl_t::release_source(voice_t& v) {
    if (v.source) {
        // The order matters: OpenAL refuses to detach the queue of a playing source or to delete
        // buffers still attached to one. Head, next and `played` survive, so a stopped voice keeps
        // its position.
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        alDeleteSources(1, &v.source);
        v.source = 0;
    }
    if (!v.pieces_all.empty()) alDeleteBuffers(static_cast<ALsizei>(v.pieces_all.size()), v.pieces_all.data());
    v.pieces_all.clear();
    v.pieces_free.clear();
    v.queue.clear();
    v.queued = 0;
}

std::uint32_t device_t::impl_t::offset_in_queue(voice_t& v) {
    if (!v.source || v.queue.empty()) return 0;
    ALint frames = 0;
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &frames);
    // The source counts frames from the start of its queue, including processed pieces not yet
    // taken back. Multiplying by the ring's frame size gives ring bytes: 500 frames of 8-bit mono
    // are 500 bytes, though the uploaded stereo is larger.
    std::uint64_t bytes = static_cast<std::uint64_t>(std::max<ALint>(frames, 0)) * v.format.block_align;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, v.queued));
}

std::uint32_t device_t::impl_t::play_position(voice_t& v) {
    return v.playing ? ring_offset(v, offset_in_queue(v)) : v.head;
}

// An offset fires when the cursor moved from at or before it to past it.
void device_t::impl_t::check_notifications(voice_t& v, std::uint32_t pos, std::uint64_t played) {
    // With size 1000, a last check at 900 and 200 bytes moved, offset 50 lies 150 ahead and fires,
    // while offset 100 lies 200 ahead and waits for the next move. An event is set once per check
    // even if the cursor passed it on several laps.
    if (played > v.check_played) {
        const std::uint64_t moved = played - v.check_played;
        for (const notify_position_t& n : v.notifications) {
            if (n.offset == notify_offset_stop) continue;
            std::uint64_t distance = (static_cast<std::uint64_t>(n.offset) + v.size - v.check_pos) % v.size;
            if (distance < moved) n.event->set();
        }
    }
    v.check_pos = pos;
    v.check_played = played;
}

void device_t::impl_t::notify_stop(voice_t& v) {
    for (const notify_position_t& n : v.notifications)
        if (n.offset == notify_offset_stop) n.event->set();
}

// Played once to the end: stopped, back at the start.
void device_t::impl_t::finish(voice_t& v) {
    // Fires the offsets between the last check and the ring's end before the position is reset;
    // the stop events come last, when the voice is already back at the start.
    check_notifications(v, 0, v.played);
    release_source(v);
    v.playing = false;
    v.head = v.next = 0;
    v.at_end = false;
    v.check_pos = 0;
    notify_stop(v);
}

// Drops what was handed over and hands over again from pos.
void device_t::impl_t::restart_at(voice_t& v, std::uint32_t pos) {
    // Needs a live source, and settle() beforehand so the bytes heard are counted. The source must
    // be stopped before its queue can be detached.
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    for (const auto& piece : v.queue) v.pieces_free.push_back(piece.id);
    v.queue.clear();
    v.queued = 0;
    v.head = v.next = pos;
    v.at_end = false;
    // Moving the check point along with the cursor keeps the jump itself from firing the offsets
    // it skips.
    v.check_pos = pos;
    fill(v);
    alSourcePlay(v.source);
    confirm(v);
}

// ------------------------------------------------------------ device

device_t::device_t() : impl_(std::make_unique<impl_t>()) {}

device_t::~device_t() {
    {
        // Setting the flag under the mutex means the feeder cannot miss it between testing it and
        // going to sleep. The join comes before the context is destroyed, because the feeder still
        // uses it; it is skipped when opening failed before the thread began.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->feeder.joinable()) impl_->feeder.join();
    if (impl_->context) {
        // A context has to be released as current before it can be destroyed.
        if (impl_->set_thread_context) impl_->set_thread_context(nullptr);
        if (alcGetCurrentContext() == impl_->context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(impl_->context);
    }
    if (impl_->device) alcCloseDevice(impl_->device);
}

// Each early return drops `d`, whose destructor closes whatever was opened so far.
result_t device_t::open(std::shared_ptr<device_t>& out) {
    out.reset();
    std::shared_ptr<device_t> d(new (std::nothrow) device_t());
    if (!d) return dserr_outofmemory;
    impl_t& im = *d->impl_;
    im.device = alcOpenDevice(nullptr);
    if (!im.device) return dserr_nodriver;
    const ALCint attributes[] = {ALC_FREQUENCY, 44100, 0};
    im.context = alcCreateContext(im.device, attributes);
    if (!im.context) return dserr_nodriver;
    if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
        im.set_thread_context =
            reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
    {
        auto lock = im.enter();
        im.direct_channels = alIsExtensionPresent("AL_SOFT_direct_channels");
        alListenerf(AL_GAIN, 1.0f);
        device_description_t& desc = d->description_;
        const ALCchar* name = nullptr;
        // The fuller device name is preferred where the extension offers it, with the plain
        // specifier as fallback.
        if (alcIsExtensionPresent(im.device, "ALC_ENUMERATE_ALL_EXT"))
            name = alcGetString(im.device, ALC_ALL_DEVICES_SPECIFIER);
        if (!name) name = alcGetString(im.device, ALC_DEVICE_SPECIFIER);
        desc.name = name ? name : "";
        const ALchar* renderer = alGetString(AL_RENDERER);
        desc.renderer = renderer ? renderer : "";
        const ALchar* version = alGetString(AL_VERSION);
        desc.version_text = version ? version : "";
        desc.version = parse_version(desc.version_text);
    }
    // Started last, when context and description are complete. The reference stays valid because
    // the destructor joins the thread before impl_ goes away.
    im.feeder = std::thread([&im] { im.feed_loop(); });
    out = std::move(d);
    return ds_ok;
}

result_t device_t::create_buffer(const buffer_desc_t& desc, std::span<const std::uint8_t> data,
                                 std::shared_ptr<buffer_t>& out) {
    // Emptied before the lock is taken: if this drops the last reference to an older buffer, its
    // destructor locks the same mutex.
    out.reset();
    const wave_format_t& f = desc.format;
    if (f.format_tag != wave_format_pcm || (f.channels != 1 && f.channels != 2) ||
        (f.bits_per_sample != 8 && f.bits_per_sample != 16) || f.block_align != f.channels * f.bits_per_sample / 8 ||
        f.samples_per_sec < frequency_min || f.samples_per_sec > frequency_max)
        return dserr_badformat;
    if (desc.bytes < buffer_size_min || desc.bytes > buffer_size_max || (desc.flags & caps_primary_buffer))
        return dserr_invalidparam;
    try {
        std::shared_ptr<buffer_t> b(new buffer_t());
        b->device_ = shared_from_this();
        b->format_ = pcm_format(f.channels, f.samples_per_sec, f.bits_per_sample);
        // Rounds up to whole frames: 10 bytes with a frame of 4 become 12.
        b->bytes_ = (desc.bytes + f.block_align - 1) / f.block_align * f.block_align;
        b->flags_ = desc.flags;
        voice_t& v = *b->voice_;
        // The ring starts as silence, which is 0x80 for unsigned 8-bit samples. Data shorter than
        // the ring leaves the rest silent, and surplus data is ignored.
        v.ring = std::make_shared<std::vector<std::uint8_t>>(b->bytes_, f.bits_per_sample == 8 ? 0x80 : 0x00);
        if (!data.empty()) std::memcpy(v.ring->data(), data.data(), std::min<std::size_t>(data.size(), b->bytes_));
        v.format = b->format_;
        v.size = b->bytes_;
        // Declared after `b`, so if adding the voice throws, the lock is released before the
        // buffer's destructor asks for it.
        auto lock = impl_->enter();
        impl_->voices.push_back(&v);
        out = std::move(b);
    } catch (const std::bad_alloc&) {
        return dserr_outofmemory;
    }
    return ds_ok;
}

result_t device_t::set_master_volume(std::int32_t volume) {
    if (volume < volume_min || volume > volume_max) return dserr_invalidparam;
    auto lock = impl_->enter();
    impl_->master_volume = volume;
    // The listener's gain scales all sources of the context, so the volumes of the single buffers
    // stay untouched.
    alListenerf(AL_GAIN, static_cast<ALfloat>(volume_to_amplitude(volume)));
    return ds_ok;
}

std::int32_t device_t::master_volume() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->master_volume;
}

// ------------------------------------------------------------ buffer

buffer_t::buffer_t() : voice_(std::make_unique<voice_t>()) {}

// The voice leaves the list before its memory goes. The device reference is a member and is
// released after this body, so the mutex outlives the lock. Stop events are not set here.
buffer_t::~buffer_t() {
    if (!device_) return;
    auto lock = device_->impl_->enter();
    auto& voices = device_->impl_->voices;
    voices.erase(std::remove(voices.begin(), voices.end(), voice_.get()), voices.end());
    device_->impl_->release_source(*voice_);
}

result_t buffer_t::play(std::uint32_t flags) {
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    voice_t& v = *voice_;
    // A buffer that has just reached its end is finished here and so is started afresh below
    // instead of being taken for playing.
    im.service(v);
    const bool loop = (flags & play_looping) != 0;
    if (v.playing) {
        if (loop != v.looping) {
            // What was handed over may already run past the end (or stop
            // at it): hand over again from where the cursor is.
            std::uint32_t pos = im.settle(v);
            // Has to change before the restart, since fill() reads it to decide between wrapping
            // and stopping at the end.
            v.looping = loop;
            im.restart_at(v, pos);
        }
        return ds_ok;
    }
    if (!im.start_source(v)) return dserr_allocated;
    v.playing = true;
    v.looping = loop;
    // Checking begins at the head, so an offset exactly there fires once the cursor moves.
    v.check_pos = v.head;
    v.check_played = v.played;
    v.next = v.head;
    v.at_end = false;
    im.fill(v);
    if (v.queue.empty()) {
        im.release_source(v);
        v.playing = false;
        return dserr_generic;
    }
    alSourcePlay(v.source);
    im.confirm(v);
    // With no voice playing the feeder sleeps without a timeout, so a start has to wake it.
    im.wake.notify_all();
    return ds_ok;
}

result_t buffer_t::stop() {
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    voice_t& v = *voice_;
    im.service(v);
    if (!v.playing) return ds_ok;
    // Must come before the source is released, as the offset is read from it. The position is
    // kept, and the next play resumes there.
    v.next = im.settle(v);
    im.release_source(v);
    v.playing = false;
    im.notify_stop(v);
    return ds_ok;
}

std::uint32_t buffer_t::status() {
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    voice_t& v = *voice_;
    im.service(v);
    if (!v.playing) return 0;
    return status_playing | (v.looping ? status_looping : 0);
}

result_t buffer_t::get_current_position(std::uint32_t* play, std::uint32_t* write) {
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    voice_t& v = *voice_;
    im.service(v);
    std::uint32_t p = im.play_position(v);
    if (play) *play = p;
    // While playing, the write cursor is where the next piece will be copied from; a `next` equal
    // to the size is reported as 0. When stopped, both cursors are the same.
    if (write) *write = v.playing ? v.next % v.size : p;
    return ds_ok;
}

result_t buffer_t::set_current_position(std::uint32_t offset) {
    if (offset >= bytes_) return dserr_invalidparam;
    // Rounds down to a whole frame: 10 with a frame of 4 becomes 8.
    offset -= offset % format_.block_align;
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    voice_t& v = *voice_;
    im.service(v);
    if (v.playing) {
        // Offsets passed up to the moment of the jump still fire.
        im.settle(v);
        im.restart_at(v, offset);
    } else {
        v.head = v.next = offset;
        v.check_pos = offset;
    }
    return ds_ok;
}

result_t buffer_t::set_volume(std::int32_t volume) {
    if (volume < volume_min || volume > volume_max) return dserr_invalidparam;
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    voice_->volume = volume;
    im.apply_gain(*voice_);
    return ds_ok;
}

std::int32_t buffer_t::volume() const {
    std::lock_guard<std::mutex> lock(device_->impl_->mutex);
    return voice_->volume;
}

result_t buffer_t::set_pan(std::int32_t pan) {
    if (pan < pan_left || pan > pan_right) return dserr_invalidparam;
    std::lock_guard<std::mutex> lock(device_->impl_->mutex);
    // No OpenAL call is needed, so the plain mutex is enough; fill() picks the value up.
    voice_->pan = pan;
    return ds_ok;
}

std::int32_t buffer_t::pan() const {
    std::lock_guard<std::mutex> lock(device_->impl_->mutex);
    return voice_->pan;
}

result_t buffer_t::set_frequency(std::uint32_t frequency) {
    if (frequency != frequency_original && (frequency < frequency_min || frequency > frequency_max))
        return dserr_invalidparam;
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    // Later fills also size their pieces by the new rate, which keeps the queue near the same
    // playing time.
    voice_->frequency = frequency;
    im.apply_pitch(*voice_);
    return ds_ok;
}

std::uint32_t buffer_t::frequency() const {
    std::lock_guard<std::mutex> lock(device_->impl_->mutex);
    return voice_->frequency ? voice_->frequency : format_.samples_per_sec;
}

result_t buffer_t::lock(std::uint32_t offset, std::uint32_t bytes, lock_t& out, std::uint32_t flags) {
    out = {};
    if (flags & lock_from_write_cursor) {
        std::uint32_t write = 0;
        // This call takes the device lock itself, so it must not already be held here.
        get_current_position(nullptr, &write);
        offset = write;
    }
    if (flags & lock_entire_buffer) bytes = bytes_;
    if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return dserr_invalidparam;
    std::uint8_t* ring = voice_->ring->data();
    // Hands out pointers into the ring itself. With size 1000, 300 bytes from offset 900 give 100
    // bytes in part1 and 200 at the ring's start in part2. The device lock is not kept, and writes
    // to a stretch already queued are not heard until it is copied again.
    out.part1 = ring + offset;
    out.bytes1 = std::min(bytes, bytes_ - offset);
    if (bytes > out.bytes1) {
        out.part2 = ring;
        out.bytes2 = bytes - out.bytes1;
    }
    return ds_ok;
}

result_t buffer_t::unlock(const lock_t& parts) {
    // The data is already in the ring, so this only checks that the parts could have come from
    // lock(): both inside the ring, and a second part starting at its first byte.
    const std::uint8_t* ring = voice_->ring->data();
    auto inside = [&](const std::uint8_t* p, std::uint32_t n) {
        return p >= ring && p <= ring + bytes_ && n <= static_cast<std::uint32_t>(ring + bytes_ - p);
    };
    if (!parts.part1 || !inside(parts.part1, parts.bytes1)) return dserr_invalidparam;
    if (parts.part2 && (parts.part2 != ring || !inside(parts.part2, parts.bytes2))) return dserr_invalidparam;
    if (!parts.part2 && parts.bytes2) return dserr_invalidparam;
    return ds_ok;
}

result_t buffer_t::set_notification_positions(std::span<const notify_position_t> positions) {
    // The whole list is checked before anything changes, so a bad entry leaves the old
    // notifications in force.
    for (const notify_position_t& n : positions)
        if (!n.event || (n.offset != notify_offset_stop && n.offset >= bytes_)) return dserr_invalidparam;
    device_t::impl_t& im = *device_->impl_;
    auto lock = im.enter();
    // Lets a buffer that has just played out count as stopped, so the change is not refused
    // needlessly.
    im.service(*voice_);
    if (voice_->playing) return dserr_invalidcall;
    try {
        voice_->notifications.assign(positions.begin(), positions.end());
    } catch (const std::bad_alloc&) {
        return dserr_outofmemory;
    }
    return ds_ok;
}

result_t buffer_t::duplicate(std::shared_ptr<buffer_t>& out) {
    out.reset();
    try {
        std::shared_ptr<buffer_t> b(new buffer_t());
        b->device_ = device_;
        b->format_ = format_;
        b->bytes_ = bytes_;
        b->flags_ = flags_;
        // The copy takes the sound settings but not the position or the notifications: it starts
        // stopped at offset 0 with an empty list.
        voice_t& v = *b->voice_;
        auto lock = device_->impl_->enter();
        v.ring = voice_->ring;
        v.format = voice_->format;
        v.size = voice_->size;
        v.volume = voice_->volume;
        v.pan = voice_->pan;
        v.frequency = voice_->frequency;
        device_->impl_->voices.push_back(&v);
        out = std::move(b);
    } catch (const std::bad_alloc&) {
        return dserr_outofmemory;
    }
    return ds_ok;
}

}  // namespace platform::audio
