#include "battle/presentation/puppet_playback.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "battle/presentation/puppet_parts.h"

namespace orvik::puppet {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Models are advanced in pieces no longer than this, so that their blends
// and period-end callbacks stay smooth at low frame rates.
constexpr double longest_piece = 0.02;
// A step without a duration or a name lasts this long.
constexpr double nameless_step_seconds = 0.5;

// Two not-a-number speeds are the same speed.
bool same_speed(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same_bias(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool equal_requests(const passive_t& a, const passive_t& b) {
    return a.name == b.name && a.id == b.id && a.loop == b.loop && a.restart == b.restart &&
           same_speed(a.speed, b.speed) && !a.release && !b.release;
}

}  // namespace

playback_t::playback_t(holder_t* part, puppet_inf_t* record, std::shared_ptr<shared_t> shared, std::uint8_t kind,
                       render_parameter_t* render)
    : part_(part),
      record_(record ? record : &own_record_),
      shared_(std::move(shared)),
      kind_(kind),
      render_(render) {}

playback_t::~playback_t() = default;

std::shared_ptr<passive_t> playback_t::play_animation(const shared_string_t& name,
                                                      std::unique_ptr<release_object_t> release, std::int32_t id,
                                                      bool loop, double speed) {
    if (name.empty()) return std::make_shared<passive_t>();
    for (const std::weak_ptr<passive_t>& entry : queue_) {
        const std::shared_ptr<passive_t> queued = entry.lock();
        if (queued && queued->loop == loop && same_speed(queued->speed, speed) && queued->id == id &&
            queued->name == name)
            return queued;
    }
    auto request = std::make_shared<passive_t>();
    request->name = name;
    request->release = std::move(release);
    request->id = id;
    request->speed = speed;
    request->loop = loop;
    request->restart = loop;
    queue_.push_back(request);
    changed_ = true;
    // A one-shot keeps the stage; the queue is looked at when it ends.
    if (!track_ || !track_->held) select(false);
    return request;
}

play_once_result_t playback_t::play_once(const shared_string_t& name, double min_end, double speed) {
    const std::shared_ptr<anime_inf_t> anime = get_anime(name, false);
    track_ = make_track(anime, min_end, speed);
    track_->held = true;
    const bool started = start_track();
    // Either way the request on top plays afresh afterwards: the one-shot
    // (or its failed start) has replaced what the part was playing.
    current_.reset();
    if (!started) select(false);
    return {started, &anime->length};
}

void playback_t::select(bool restart) {
    if (track_) track_->held = false;
    if (changed_) {
        std::vector<std::shared_ptr<passive_t>> live;
        live.reserve(queue_.size());
        for (const std::weak_ptr<passive_t>& entry : queue_)
            if (std::shared_ptr<passive_t> request = entry.lock()) live.push_back(std::move(request));
        std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a->id > b->id; });
        queue_.assign(live.begin(), live.end());
        changed_ = false;
    }
    for (auto entry = queue_.begin(); entry != queue_.end();) {
        const std::shared_ptr<passive_t> request = entry->lock();
        if (!request) {
            entry = queue_.erase(entry);
            continue;
        }
        if (!restart) {
            if (const std::shared_ptr<passive_t> current = current_.lock();
                current && (current == request || equal_requests(*current, *request)))
                return;
        }
        track_ = make_track(get_anime(request->name, true), 0.0, request->speed);
        track_->random_phase = request->loop;
        track_->restart = request->restart;
        track_->request = request;
        if (start_track()) {
            current_ = request;
            return;
        }
        // The failed start may have stopped the part, so whatever comes
        // next starts afresh rather than trusting the old track to play on.
        current_.reset();
        entry = queue_.erase(entry);
    }
    track_.reset();
    stop_part();
    current_.reset();
}

std::shared_ptr<anime_inf_t> playback_t::get_anime(const shared_string_t& name, bool loop) {
    puppet_inf_t& record = *record_;
    std::shared_ptr<anime_inf_t> anime;
    if (const auto found = record.animations.find(name); found != record.animations.end()) anime = found->second;
    if (!anime || (anime->source && anime->source->parts->empty())) {
        // The kind's default puppet (the one with the empty name) lends its
        // steps; its own source stays for the next borrower.
        puppet_inf_t* fallback = shared_ ? shared_->find(kind_, shared_wstring_t()) : nullptr;
        if (fallback && fallback != &record) {
            const auto lent = fallback->animations.find(name);
            if (lent != fallback->animations.end() && lent->second && lent->second->source) {
                std::shared_ptr<anime_inf_t>& mine = record.animations[name];
                if (!mine) mine = std::make_shared<anime_inf_t>();
                if (!mine->source) mine->source = std::make_unique<anime_src_t>();
                mine->source->parts = lent->second->source->parts;
                anime = mine;
            }
        }
    }
    if (!anime) {
        std::shared_ptr<anime_inf_t>& made = (loop ? record.loop_fallbacks : record.once_fallbacks)[name];
        if (!made) {
            made = std::make_shared<anime_inf_t>();
            anime_part_t part;
            part.flags = loop ? part_has_name : part_has_name | part_has_count;
            if (!loop) part.set_count(1);
            part.name = name;
            made->source->parts->push_back(std::move(part));
        }
        anime = made;
    }
    if (anime->source) compile(*anime);
    return anime;
}

void playback_t::compile(anime_inf_t& anime) {
    const std::shared_ptr<std::vector<anime_part_t>> parts = anime.source->parts;
    anime.timeline.clear();
    double t = 0.0;
    double last = 0.0;
    bool placed = false;
    // Times strictly increase; a step that would land on or before the one
    // before it (or on no time at all) goes just after it.
    const auto place = [&](const anime_part_t& part) {
        if (placed && !(last < t)) t = std::nextafter(last, infinity);
        anime.timeline.emplace(t, part);
        last = t;
        placed = true;
    };
    const std::vector<anime_part_t>& steps = *parts;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const anime_part_t& part = steps[i];
        place(part);
        if (part.flags & part_has_duration)
            t += part.duration();
        else if (part.name.empty())
            t += nameless_step_seconds;
        else if (part.flags & part_has_count)
            t += part_length(part, part.count());
        else
            t += part_length(part, 1);
    }
    if (!steps.empty()) {
        const anime_part_t& part = steps.back();
        place(part);
        if (part.flags & part_has_duration)
            t += part.duration();
        else if ((part.flags & part_has_count) && (part.flags & part_has_name))
            t += part_length(part, part.count());
        else if (!(part.flags & (part_has_duration | part_has_count)))
            t = infinity;  // the last native animation plays on for ever
    }
    anime_part_t end;
    end.flags = part_end_mark;
    place(end);
    anime.length = steps.empty() ? 0.0 : anime.timeline.rbegin()->first;
    anime.source.reset();
}

double playback_t::part_length(const anime_part_t& part, std::int32_t count) {
    const double a = (part_ && !part.name.empty()) ? part_->animation_length(part.name.view()) : 0.0;
    double n = count;
    if (!(part.flags & part_has_start)) return n * a;
    double b = part.start;
    double c = std::max(n, 0.0);
    if (!(a > 0.0) || !std::isfinite(a)) {
        b = 0.0;
    } else if (b < std::numeric_limits<double>::max()) {
        while (a <= b && n >= 1) {
            n -= 1;
            b -= a;
        }
        c = std::max(n, 0.0);
    } else {
        b = a;
        c = 0.0;
    }
    return c < 1 ? 0.0 : (c - 1) * a + (a - b);
}

std::unique_ptr<track_t> playback_t::make_track(const std::shared_ptr<anime_inf_t>& anime, double min_end,
                                                double speed) {
    auto track = std::make_unique<track_t>();
    track->anime = anime;
    for (const auto& [time, part] : anime->timeline)
        track->events.emplace(time, (part.flags & part_end_mark) ? nullptr : &part);
    track->end_time = std::max(anime->length, min_end);
    track->speed = speed;
    // Just past the first event, so that the events at the start are due.
    const double first = track->events.empty() ? 0.0 : std::max(track->events.begin()->first, 0.0);
    track->clock = std::nextafter(first, infinity);
    return track;
}

bool playback_t::start_track() {
    track_t& track = *track_;
    const anime_inf_t& anime = *track.anime;
    if (render_ && (!same_bias(render_->animation_depth_bias, anime.depth_bias) || render_->animation_front != anime.front)) {
        render_->animation_depth_bias = anime.depth_bias;
        render_->animation_front = anime.front;
        render_->changed = true;
    }
    if (track.held) {
        follow_up_.reset();
        if (!anime.follow_up.empty()) {
            auto request = play_animation(anime.follow_up, nullptr, follow_up_request_id, false,
                                          std::numeric_limits<double>::quiet_NaN());
            follow_up_ = std::make_unique<follow_up_t>(follow_up_t{std::move(request), follow_up_seconds});
        }
    }
    // The events due at the start; the end of the timeline is not looked at
    // here, so an empty timeline fails instead of ending at once.
    return run_due_events(track);
}

bool playback_t::advance_track(double amount) {
    if (!track_) return false;
    track_t& track = *track_;
    track.clock += amount;
    bool any = run_due_events(track);
    // The end may replace or delete the track: it is the last thing done.
    if (!(track.clock < track.end_time)) end_of_timeline();
    return any;
}

// Hands the events not after the clock to the handler in time order; the
// random phase goes with the first only. True when any handler answered true.
bool playback_t::run_due_events(track_t& track) {
    bool any = false;
    while (!track.events.empty() && !(track.events.begin()->first > track.clock)) {
        const anime_part_t* part = track.events.begin()->second;
        track.events.erase(track.events.begin());
        if (!part) continue;
        any = handle_event(part, track.random_phase) || any;
        track.random_phase = false;
    }
    return any;
}

bool playback_t::handle_event(const anime_part_t* part, bool random_phase) {
    if (!(part->flags & part_has_name)) {
        stop_part();
        return true;
    }
    if (!part_) return false;
    const std::string_view name = part->name.view();
    if (part->flags & part_has_count)
        return part_->play_counted(name, (part->flags & part_has_start) ? part->start : 0.0, part->count());
    if (part->flags & part_has_start) return part_->play_from(name, part->start);
    return part_->play(name, random_phase);
}

void playback_t::end_of_timeline() {
    if (track_->held) {
        select(false);
    } else if (track_->restart) {
        select(true);
    } else {
        // The request stays queued; it shows its last pose until something
        // else is chosen.
        track_.reset();
        stop_part();
    }
}

bool playback_t::reselection_required() const {
    return !changed_ && (!track_ || !track_->held) && !queue_.empty() && queue_.front().expired();
}

bool playback_t::count_down_follow_up(double amount) {
    if (!follow_up_ || (track_ && track_->held)) return false;
    follow_up_->countdown -= amount;
    if (follow_up_->countdown > 0.0) return false;
    follow_up_.reset();
    return true;
}

double playback_t::current_speed(double global_scale) const {
    return (track_ && !std::isnan(track_->speed)) ? track_->speed : global_scale;
}

void playback_t::step(double seconds, double global_scale) {
    double speed = current_speed(global_scale);
    count_down_follow_up(speed * seconds);
    double amount = speed * seconds;
    if (part_ && part_->needs_substeps() && amount > longest_piece) {
        while (amount > longest_piece) {
            const double n = std::max(std::ceil(amount / longest_piece), 1.0);
            const double piece = amount / n;
            amount -= piece;
            advance_track(piece);
            reselect_if_required();
            part_->advance(piece);
            // A new track may run at another speed: the rest of the step
            // is puppet time at that speed.
            const double now = current_speed(global_scale);
            if (now != speed) {
                amount = amount / speed * now;
                speed = now;
            }
        }
        if (amount <= 0.0) return;
    }
    advance_track(amount);
    reselect_if_required();
    if (part_) part_->advance(amount);
}

void playback_t::stop_part() {
    if (part_) part_->stop();
}

}  // namespace orvik::puppet
