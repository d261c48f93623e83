/*
 * Turns a JSON list of entries into drawable items and keeps them in one process that clears the
 * screen and draws them each frame. Kinds are looked up in a registry of factories, so they must
 * be registered before a view starts; the install step does this before it hands the service to
 * the shell. Starting ends the old view, loads and checks the file, lets a factory make the item
 * of an entry and publishes the finished process. The entry readers check types and ranges, so a
 * bad value comes back as a result and not as an exception.
 */
#include "graphics/development_view.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/d3d_application.h"
#include "app/neighbour_services.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "graphics/field_view.h"
#include "graphics/model_view.h"
#include "graphics/sprite_view.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/process.h"
#include "platform/text.h"

namespace graphics {

namespace {

// A function-local static is built at its first use, so registration does not depend on the
// initialisation order of other units.
std::map<std::string, view_kind_t>& kinds() {
    static std::map<std::string, view_kind_t> registered;
    return registered;
}

// The View process: on top of the stack while it lives, updating and
// drawing its items.
class view_process_t final : public CProcess {
public:
    explicit view_process_t(std::string name) : CProcess("View"), view_name_(std::move(name)) {}

    // The text goes in as an argument of "%s", so percent signs in a view name or in JSON text are
    // not read as format directives.
    void log(std::string_view text) const {
        const std::string line = "view " + view_name_ + ": " + std::string(text);
        DebugPrintf("%s", line.c_str());
    }
    void add(std::unique_ptr<view_item_t> item) { items_.push_back(std::move(item)); }
    std::size_t item_count() const { return items_.size(); }

    std::int32_t Update(double seconds) override {
        for (const auto& item : items_) item->update(seconds);
        return 0;
    }
    // The view stands over whatever was below it: each frame starts from
    // black, so translucent items do not pile up over the last frame.
    std::int32_t Draw() override {
        // Each part alone: a device without depth or stencil refuses that one.
        if (platform::gpu::device_t* device = shell::GetD3DDevice()) {
            for (std::uint32_t part :
                 {platform::gpu::clear::target, platform::gpu::clear::zbuffer, platform::gpu::clear::stencil})
                (void)device->clear(0, nullptr, part, 0xFF000000u, 1.0f, 0);
        }
        // Items are drawn in file order, so a later entry lies over an earlier one wherever depth
        // does not decide.
        for (const auto& item : items_) item->draw();
        return 0;
    }

private:
    // Declared before the items and therefore destroyed after them: an item that logs from its
    // destructor still finds the name.
    std::string view_name_;
    std::vector<std::unique_ptr<view_item_t>> items_;
};

// Sole owner of the current view; null means that none runs.
std::unique_ptr<view_process_t>& running() {
    static std::unique_ptr<view_process_t> view;
    return view;
}

class development_view_service_t final : public shell::development_view_service_t {
public:
    bool start(std::u16string_view name) override { return StartDevelopmentView(name); }
    void end() override { EndDevelopmentView(); }
};

}  // namespace

// The camera is stored in the device cache first because the view matrix is built from the cached
// fields. The field of view, 0.7853982 radians, is 45 degrees. As up is fixed to +y, the eye must
// differ from the target and not lie straight above or below it.
void SetViewCamera(const platform::math::vector3_t& eye, const platform::math::vector3_t& target, float near_z,
                   float far_z) {
    orvik::graphic::device_cache_t& cache = orvik::graphic::DeviceCache();
    cache.camera.eye = eye;
    cache.camera.target = target;
    cache.camera.up = {0, 1, 0};
    orvik::graphic::set_view(platform::math::look_at_lh(cache.camera.eye, cache.camera.target, cache.camera.up));
    orvik::graphic::SetProjectionFov(0.7853982f, 1280.0f / 720.0f, near_z, far_z);
    orvik::graphic::UpdateCameraDerived();
}

// A missing key and a value of another type both give empty text, so a caller cannot tell them
// apart.
std::string ViewEntryText(const nlohmann::json& entry, const char* key) {
    return entry.is_object() && entry.contains(key) && entry[key].is_string() ? entry[key].get<std::string>()
                                                                               : std::string();
}

// The fallback is returned without a range check. With low 0 and high 10, the value 10 passes and
// 10.5 gives nullopt.
std::optional<double> ViewEntryNumber(const nlohmann::json& entry, const char* key, double fallback, double low,
                                      double high) {
    if (!entry.is_object() || !entry.contains(key)) return fallback;
    if (!entry[key].is_number()) return std::nullopt;
    const double v = entry[key].get<double>();
    if (!(v >= low && v <= high)) return std::nullopt;  // NaN fails both
    return v;
}

// Elements are written as they are checked, so [1, 2, "x"] returns false with the first two
// already in out; use out only after true.
bool ViewPoint(const nlohmann::json& value, float* out) {
    if (!value.is_array() || value.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number() || !(std::abs(value[i].get<double>()) <= 1000)) return false;
        out[i] = value[i].get<float>();
    }
    return true;
}

// Short text fills the low digits: "FF" gives 0x000000FF, which is blue with alpha 0. Eight digits
// fill the 32 bits exactly, hence the length limit.
std::optional<std::uint32_t> ViewEntryColor(const nlohmann::json& entry, const char* key, std::uint32_t fallback) {
    if (!entry.is_object() || !entry.contains(key)) return fallback;
    if (!entry[key].is_string()) return std::nullopt;
    const std::string text = entry[key].get<std::string>();
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        v = v << 4 | std::uint32_t(digit);
    }
    return v;
}

void RegisterViewKind(std::string kind, view_kind_t make) { kinds()[std::move(kind)] = std::move(make); }

bool StartDevelopmentView(std::u16string_view name) {
    // Comes before the loading, so a start that fails leaves no view running.
    EndDevelopmentView();
    auto view = std::make_unique<view_process_t>(platform::text::utf16_to_utf8(name));
    // Captures the process itself and not the local owner, so copies kept by items still work
    // after the move into the running slot, for as long as the view lives.
    const view_log_t log = [raw = view.get()](std::string_view text) { raw->log(text); };
    const std::u16string file_name = u"view\\" + std::u16string(name) + u".json";
    const std::u16string path = CreateFileName(DataFileNames, 0, file_name.c_str());
    const file_data_t file = path.empty() ? file_data_t{} : orvik::load_named_file(path.c_str());
    if (!file) {
        log("cannot read \"" + platform::text::utf16_to_utf8(file_name) + "\"");
        return false;
    }
    // The final false turns parse exceptions off; broken text yields a discarded value, which the
    // next test catches.
    const nlohmann::json document = nlohmann::json::parse(file.data.get(), file.data.get() + file.size, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("items") ||
        !document["items"].is_array()) {
        log("\"" + platform::text::utf16_to_utf8(file_name) + "\" is no view: it needs an \"items\" list");
        return false;
    }
    for (const nlohmann::json& entry : document["items"]) {
        const std::string kind = ViewEntryText(entry, "kind");
        const auto found = kinds().find(kind);
        if (found == kinds().end()) {
            log("an entry of unknown kind \"" + kind + "\" is skipped");
            continue;
        }
        if (std::unique_ptr<view_item_t> item = found->second(entry, log)) view->add(std::move(item));
    }
    log("showing " + std::to_string(view->item_count()) + " item(s)");
    // Published last: until here the view does not count as running. An empty list still starts a
    // view, with 0 items.
    running() = std::move(view);
    return true;
}

void EndDevelopmentView() { running().reset(); }

bool DevelopmentViewRunning() { return running() != nullptr; }

std::size_t DevelopmentViewItemCount() { return running() ? running()->item_count() : 0; }

void InstallDevelopmentView() {
    RegisterSpriteViewKinds();
    RegisterModelViewKind();
    RegisterFieldViewKind();
    shell::DevelopmentViewService.install(std::make_shared<development_view_service_t>());
}

}  // namespace graphics
