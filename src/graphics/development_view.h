// The development view: `halvorine --view NAME` puts a process "View" on
// top of the process stack once the start-up is done and shows what the
// data file "view\NAME.json" lists, so that a unit can be watched working in
// the running program. Each entry names a kind ("sprite" …) and its values;
// the view logs what it does as lines "view NAME: …".
//
// The file: {"items": [{"kind": "...", ...}, ...]}. An entry of a kind the
// view does not know, or one that cannot be shown, is logged and skipped.
// Main thread only.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/math.h"

namespace graphics {

// One shown entry: updated and drawn with the View process.
class view_item_t {
public:
    virtual ~view_item_t() = default;
    virtual void update(double seconds) = 0;
    virtual void draw() = 0;
};

// Writes "view NAME: <text>" to the log.
using view_log_t = std::function<void(std::string_view text)>;

// Makes the item of an entry, or null after logging why it cannot.
using view_kind_t = std::function<std::unique_ptr<view_item_t>(const nlohmann::json& entry, const view_log_t& log)>;

// The entry's text value of that name; empty when it has none.
std::string ViewEntryText(const nlohmann::json& entry, const char* key);

// The entry's number of that name: the fallback when it has none, nullopt
// when it is not a finite number within [low, high].
std::optional<double> ViewEntryNumber(const nlohmann::json& entry, const char* key, double fallback, double low,
                                      double high);
// A point of three numbers within 1000 into out; false when the value is
// not that.
bool ViewPoint(const nlohmann::json& value, float* out);
// The entry's colour of that name, hexadecimal ARGB ("FF3366AA"): the
// fallback when it has none, nullopt when it is not 1 to 8 hexadecimal digits.
std::optional<std::uint32_t> ViewEntryColor(const nlohmann::json& entry, const char* key, std::uint32_t fallback);

// Makes the kind known to every later view.
void RegisterViewKind(std::string kind, view_kind_t make);

// Starts the view of that name; false (logged) when its file cannot be
// read or is no view.
bool StartDevelopmentView(std::u16string_view name);
// Ends a running view.
void EndDevelopmentView();
// Whether a view runs, and its item count.
bool DevelopmentViewRunning();
std::size_t DevelopmentViewItemCount();

// The fixed camera of a view's 3D entry: looking from `eye` at `target`
// (up is +y), a quarter-turn field of view over the 1280 by 720 screen.
void SetViewCamera(const platform::math::vector3_t& eye, const platform::math::vector3_t& target, float near_z,
                   float far_z);

// Puts the view's service into the shell's start-up.
void InstallDevelopmentView();

}  // namespace graphics
