#include "adv/layer_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "adv/adv_runtime.h"
#include "adv/animation_runner.h"
#include "adv/scenario_joins.h"
#include "adv/touch_areas.h"
#include "app/d3d_application.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "files/file_names.h"
#include "files/save_file.h"
#include "olib/log_stream.h"
#include "olib/random.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/text.h"

namespace adv {

namespace {

namespace gpu = platform::gpu;

constexpr std::int32_t picture_file_id = 17;  // "bmp\%s"
constexpr std::int32_t shader_file_id = 12;   // "shader\%s"
constexpr std::int32_t marker_user_file = 0;  // "%s" in the user folder
constexpr const char16_t* marker_file = u"LimitDifferenceCGCheck.dat";
constexpr std::int32_t limit_edge = 512;  // "LimitDifferenceCG": pictures placed from here on are left out
constexpr double no_value = 1000.0;       // `_effect`'s "not given" for the duration and the easing
constexpr double default_page_duration = 0.1, name_step_duration = 0.1;

// The file of a picture named by a script: "..\name" below the picture
// folder itself, any other name below its "visual" folder. The file layer
// refuses a name that would leave the data root: the result is empty then.
std::u16string picture_path(std::u16string_view picture) {
    const std::u16string name = picture.starts_with(u"..\\")
                                    ? std::u16string(picture.substr(3))
                                    : platform::format(std::u16string_view(u"%s\\%s"), u"visual", std::u16string(picture));
    const char16_t* path = CreateFileName(DataFileNames, picture_file_id, name.c_str());
    return path ? path : u"";
}

// The marker file lies in the user folder while a picture is loaded into a
// layer, so that a crash during a large load can be told apart afterwards.
// Written only around a load that happens.
class load_marker_t {
public:
    load_marker_t() {
        const char16_t* path = CreateUserFileName(UserFileNames, marker_user_file, marker_file);
        if (!path || !*path) return;
        path_ = path;
        const std::int32_t one = 1;
        (void)SaveFileNoTmp(path_, &one, sizeof one);
    }
    ~load_marker_t() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(platform::path::to_native(path_), ignored);
    }
    load_marker_t(const load_marker_t&) = delete;
    load_marker_t& operator=(const load_marker_t&) = delete;

private:
    std::u16string path_;
};

// The texture a picture goes into: the staging copy when the layer has one.
graphics::D3DTexture* load_target(CLayer& layer) { return layer.staging ? layer.staging : layer.texture; }

// After a load into the staging copy, the drawing copies it to the device.
void mark_loaded(CLayer& layer, hresult_t hr) {
    if (!gpu::failed(hr) && layer.staging) layer.upload_pending = true;
}

bool limited(std::int32_t x, std::int32_t y) {
    return ProcessSettings().LimitDifferenceCG != 0 && (x >= limit_edge || y >= limit_edge);
}

// The device's managed resources need no eviction before a large load
// here: the layer of the platform keeps no second managed copy to free.
void evict_managed_resources() {}

// The layer named, or the current object's when the name is empty.
CLayer* named_layer(std::u16string_view name) { return FindLayer(name.empty() ? CurrentObjectName() : name); }
SceneObject* named_object(std::u16string_view name) {
    return FindSceneObjectByPrefix(name.empty() ? std::u16string_view(CurrentObjectName()) : name);
}

// Kind 0 of `_effect`: the pending commands handed to the object, which
// runs them once at once and goes when that run finishes it.
void hand_over(std::u16string_view object, std::int32_t mode) {
    AnimationCommandList& pending = PendingAnimationCommands();
    if (SceneObject* entry = named_object(object)) {
        std::int32_t keep = 1;
        if (entry->sprite) {
            CSprite& sprite = *entry->sprite;
            const bool moves = std::any_of(pending.begin(), pending.end(), [](const AnimationCommand& c) {
                return c.kind == AnimationCommand::position || c.kind == AnimationCommand::move_by;
            });
            MergeAnimationCommands(sprite.commands, pending, mode);
            if (moves) sprite.changed = 1;  // the sprite is moving
            keep = RunSpriteAnimation(sprite, 0.0);
        } else if (entry->layer) {
            AppendAnimationCommands(*entry->layer, pending, mode);
            keep = RunObjectAnimation(*entry->layer, 0.0);
        }
        if (keep == 0) RemoveSceneObject(entry);
    }
    pending.clear();
}

std::int32_t trunc_value(double v) { return SaturateToInt32(v); }

// The decimal number at `i` (moved past it); 0 when there are no digits.
std::int64_t read_number(std::string_view text, std::size_t& i) {
    std::int64_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        n = std::min<std::int64_t>(n * 10 + (text[i] - '0'), INT32_MAX);
        ++i;
    }
    return n;
}

bool at_digit(std::string_view text, std::size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

AnimePage page_step(std::int32_t page, double duration) {
    AnimePage step;
    step.kind = 0;
    step.page = page;
    step.duration = duration;
    return step;
}

constexpr std::int64_t max_range_pages = 65536;

// "p" items: "n" one page; "n-m" or "-m" the pages from the last step's
// page on to m, one by one, up or down.
void parse_pages(std::string_view text, std::size_t& i, double duration, std::vector<AnimePage>& steps) {
    for (;;) {
        if (at_digit(text, i)) steps.push_back(page_step(std::int32_t(read_number(text, i)), duration));
        if (i < text.size() && text[i] == '-') {
            ++i;
            const std::int32_t to = std::int32_t(read_number(text, i));
            // A range with no step before it starts from nothing: it gives
            // just its end page.
            if (steps.empty()) {
                steps.push_back(page_step(to, duration));
            } else {
                // Counted in 64 bits, so a range to the largest number ends;
                // a range longer than any layer's pages is cut, not grown
                // until memory runs out.
                const std::int64_t from = steps.back().page;
                const std::int64_t step = to > from ? 1 : -1;
                std::int64_t count = to > from ? to - from : from - to;
                if (count > max_range_pages) {
                    orvik::LOG::log() << u"SetLayerAnime: a page range is longer than 65536 pages; the rest is dropped"
                                      << orvik::LOG::endl;
                    count = max_range_pages;
                }
                for (std::int64_t k = 1; k <= count; ++k)
                    steps.push_back(page_step(std::int32_t(from + step * k), duration));
            }
        }
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        return;
    }
}

// A wait drawn uniformly between its bounds, in double precision so that
// equal bounds give exactly that wait.
double drawn_wait(double minimum, double maximum) {
    if (minimum == maximum) return minimum;
    return minimum + (maximum - minimum) * (double(xorshift128_next()) / 4294967296.0);
}

}  // namespace

AnimationCommandList& PendingAnimationCommands() {
    static AnimationCommandList pending;
    return pending;
}

std::int32_t& SpriteCounter() {
    static std::int32_t counter = 0;
    return counter;
}

void QueueAnimationCommand(std::int32_t kind, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                           std::uint8_t byte4, std::u16string_view object, std::int32_t easing, double first,
                           double second, double duration) {
    double d = ProcessSettings().AdvEffectEnable ? duration : 0.0;
    if (d == no_value) d = 0.0;
    const std::int32_t e = easing == std::int32_t(no_value) ? 0 : easing;
    if (kind == 0) {
        hand_over(object, first >= 1.0 ? trunc_value(first) : 0);
        return;
    }
    if (LoadReplayRunning() && !GetSystemFlag(system_flag::cancel_load_skip))
        LoadReplay().waited_time += std::fabs(d);
    const double scale = DisplayScale;
    const double left = GameViewportRect.left, top = GameViewportRect.top;
    const auto floats = [&](double a, double b) { return AnimationCommand(kind, float(a), float(b), d, e); };
    const auto integer = [&](std::int32_t a) {
        // The integer form keeps the command's easing, as every command does.
        AnimationCommand c(kind, a, d);
        c.easing = e;
        return c;
    };
    const auto with_text = [&](AnimationCommand c) {
        c.text = object;
        return c;
    };
    AnimationCommandList& pending = PendingAnimationCommands();
    switch (kind) {
        case 1:
        case 3: pending.push_back(floats(first * 1280 * scale, second * 720 * scale)); break;
        case 2: pending.push_back(floats(first * 1280 * scale + left, second * 720 * scale + top)); break;
        case 4: pending.push_back(integer(trunc_value(first * 255))); break;
        case 5:
        case 14: pending.push_back(floats(first, second)); break;
        case 6: pending.push_back(floats(first * 360, 0.0)); break;
        case 8: pending.push_back(floats(first * scale, second * scale)); break;
        case 9: {
            AnimationCommand c = integer(trunc_value(first));
            c.b = {float(trunc_value(second)), trunc_value(second)};
            pending.push_back(c);
            break;
        }
        case 13: pending.push_back(integer(trunc_value(first))); break;
        case 11: pending.push_back(with_text(integer(trunc_value(first)))); break;
        case 12:
        case 17:
        case 18: pending.push_back(with_text(floats(0.0, 0.0))); break;
        case 15: {
            const std::int64_t volume = std::int64_t(ProcessSettings().sound_level) * trunc_value(first) / 100;
            pending.push_back(with_text(integer(SaturateToInt32(double(volume)))));
            break;
        }
        case 16: {
            const std::uint32_t colour = std::uint32_t(byte1) << 24 | std::uint32_t(byte2) << 16 |
                                         std::uint32_t(byte3) << 8 | std::uint32_t(byte4);
            pending.push_back(integer(std::int32_t(colour)));
            break;
        }
        default: pending.push_back(floats(0.0, 0.0)); break;
    }
}

void PatchLayerPicture(std::u16string_view picture, std::u16string_view layer_name, std::int32_t x,
                       std::int32_t y) {
    shell::SystemMenuService->set_me_flag(platform::text::utf16_to_utf8(picture), 1);
    const std::u16string path = picture_path(picture);
    if (limited(x, y)) return;
    CLayer* layer = named_layer(layer_name);
    if (!layer || path.empty()) return;
    graphics::D3DTexture* target = load_target(*layer);
    if (!target) return;
    load_marker_t marker;
    evict_managed_resources();
    mark_loaded(*layer, target->LoadRegion(path.c_str(), x, y));
    std::this_thread::yield();
}

std::int32_t PreloadAnimePage(std::u16string_view picture, std::u16string_view layer_name, std::int32_t x,
                              std::int32_t y) {
    const std::u16string path = picture_path(picture);
    CLayer* layer = named_layer(layer_name);
    if (!layer) return -1;
    graphics::D3DTexture* target = load_target(*layer);
    if (!target) return -1;
    const auto page_count = [&] {
        std::lock_guard guard(shell::DeviceLock());
        return target->pending_region_loads.size();
    };
    const std::size_t before = page_count();
    if (!path.empty()) (void)target->LoadRegionLocked(path.c_str(), x, y);
    // A picture that cannot be read adds no page and has no index: the
    // last page's would show another picture.
    const std::size_t after = page_count();
    return after > before ? std::int32_t(after) - 1 : -1;
}

void ApplyAnimePage(CLayer& layer, std::int32_t index) {
    graphics::D3DTexture* target = load_target(layer);
    if (!target || index < 0) return;
    std::unique_lock guard(shell::DeviceLock());
    if (std::size_t(index) >= target->pending_region_loads.size()) return;
    const graphics::PendingRegionLoad& page = target->pending_region_loads[std::size_t(index)];
    if (limited(page.rect.left, page.rect.top)) return;
    load_marker_t marker;
    evict_managed_resources();
    mark_loaded(layer, target->Load(page.image.bytes(), page.size, &page.rect));
    guard.unlock();
    std::this_thread::yield();
}

void ShowAnimePage(CLayer& layer, std::int32_t page) {
    layer.current_step = page;
    ApplyAnimePage(layer, page);
}

void SetLayerAnime(std::string_view animation, std::string_view description, std::u16string_view layer_name) {
    CLayer* layer = named_layer(layer_name);
    if (!layer) return;
    std::vector<AnimePage>& steps = layer->animations[std::string(animation)];
    double page_duration = default_page_duration;
    double last_wait_minimum = 0.0;
    std::size_t i = 0;
    while (i < description.size()) {
        const char c = char(std::tolower(static_cast<unsigned char>(description[i++])));
        switch (c) {
            case 's': page_duration = double(read_number(description, i)) / 1000.0; break;
            case 'p': parse_pages(description, i, page_duration, steps); break;
            case 'w': {
                AnimePage wait;
                wait.kind = 1;
                wait.minimum = at_digit(description, i) ? double(read_number(description, i)) / 1000.0 : last_wait_minimum;
                wait.maximum = wait.minimum;
                if (i < description.size() && description[i] == '-') {
                    ++i;
                    wait.maximum = double(read_number(description, i)) / 1000.0;
                }
                wait.duration = (wait.minimum + wait.maximum) / 2.0;
                last_wait_minimum = wait.minimum;
                steps.push_back(wait);
                break;
            }
            case 'a': {
                if (i >= description.size() || description[i] != '[') break;
                ++i;
                std::string name;
                for (; i <= description.size(); ++i) {
                    const bool end = i == description.size() || description[i] == ']';
                    if (end || description[i] == ',') {
                        // A step without names (or none at all) before it:
                        // the name starts a name step of its own.
                        if (steps.empty() || steps.back().names.empty()) {
                            AnimePage named;
                            named.kind = 2;
                            named.duration = name_step_duration;
                            steps.push_back(named);
                        }
                        steps.back().names.push_back(name);
                        name.clear();
                        if (end) {
                            ++i;
                            break;
                        }
                    } else {
                        name += description[i];
                    }
                }
                break;
            }
            default: break;  // anything else is skipped
        }
    }
}

void PlayLayerAnime(CLayer& layer, std::string_view animation) {
    layer.current_animation = animation;
    layer.current_step = -1;
    layer.current_animation_time = 0.0;
    std::vector<AnimePage> steps = layer.animations[layer.current_animation];
    for (AnimePage& step : steps)
        if (step.kind == 1) step.duration = drawn_wait(step.minimum, step.maximum);
    layer.animations[layer.current_animation] = std::move(steps);
}

void CreateSpriteObject(std::u16string_view file, std::u16string_view object, std::string_view animation, bool loop,
                        double x, double y) {
    std::u16string upper(file);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 0x20);
    std::u16string name(object);
    if (name.empty()) name = platform::format(std::u16string_view(u"sp%04d"), SpriteCounter()++);
    if (CSprite* sprite = AddSpriteObject(name.c_str(), upper.c_str())) {
        sprite->position.x = float(x * 1280 * DisplayScale + GameViewportRect.left);
        sprite->position.y = float(y * 720 * DisplayScale + GameViewportRect.top);
        // A shake settles back on the base: it is where the sprite was put.
        sprite->base_x = sprite->position.x;
        sprite->base_y = sprite->position.y;
        if (!animation.empty())
            (void)sprite->Play(std::string(animation).c_str(), 8u + (loop ? 16u : 0u), 0.0);
    }
    CurrentObjectName() = name;
}

void StartTransition(std::u16string_view object, std::u16string_view mask, float time) {
    SceneObject* entry = named_object(object);
    if (!entry) return;
    if (mask.empty() || time <= 0.0f || !IsPixelShader2Usable()) {
        if (entry->transition_effect) entry->transition_effect->Release();
        entry->transition_effect = nullptr;
    } else if (!entry->transition_effect) {
        const char16_t* path = CreateFileName(DataFileNames, shader_file_id, u"transition");
        graphics::D3DEffect* effect = path && *path ? graphics::FindEffect(path) : nullptr;
        if (effect) {
            effect->AddRef();
        } else if (path && *path && gpu::failed(graphics::LoadEffect(&effect, path))) {
            effect = nullptr;
        }
        entry->transition_effect = effect;
        // The drawing selects the technique by name each time.
        entry->transition_parameter =
            effect && effect->effect ? effect->effect->find_technique("universal") : -1;
    }
    if (entry->transition_mask) entry->transition_mask->Release();
    entry->transition_mask = nullptr;
    if (!mask.empty()) {
        const std::u16string name = platform::format(std::u16string_view(u"trans\\%s"), std::u16string(mask));
        const char16_t* path = CreateFileName(DataFileNames, picture_file_id, name.c_str());
        graphics::D3DTexture* texture = nullptr;
        if (path && *path &&
            !gpu::failed(graphics::LoadTexture(path, &texture, 0, 0, gpu::fmt::unknown, gpu::pool::managed)))
            entry->transition_mask = texture;
        if (entry->layer && entry->transition_mask) entry->layer->texcoord_refresh = 1;
    }
    entry->transition_time = time;
}

void SetStandIdleCall(std::u16string_view layer_name, std::string_view function, double period) {
    const std::u16string name(layer_name.empty() ? std::u16string_view(CurrentObjectName()) : layer_name);
    auto& records = TouchRecords();
    auto it = std::find_if(records.begin(), records.end(), [&](const touch_record_t& r) { return r.layer == name; });
    if (it == records.end()) {
        records.push_back({name, {}, {}});
        it = std::prev(records.end());
    }
    it->idle_calls.push_back({std::string(function), period, period});
}

// The runner hands every capture fade its step through the capture layer's
// own alpha command (CreateFadeCapture), so no fade is ever pending apart
// from the scene objects: there is nothing to advance here.
void AdvanceCaptureFade(double) {}

}  // namespace adv
