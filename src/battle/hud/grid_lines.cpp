/*
 * Keeps one shared viewer whose lines are rebuilt whenever a holder comes or goes. Holders own the
 * viewer while the viewer and the global slot keep weak references, so there is no ownership cycle
 * and the viewer ends with its last owner. The add functions all acquire the viewer, make a
 * holder, register it and then rebuild, in that order.
 */
#include "battle/hud/grid_lines.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/settings.h"
#include "battle/system/system.h"

namespace orvik::UI::GRID_LINE {

namespace {

std::weak_ptr<grid_line_viewer_t>& live_viewer() {
    static std::weak_ptr<grid_line_viewer_t> viewer;
    return viewer;
}

void check_kind(std::int32_t kind) {
    if (kind < 0 || kind >= kind_count)
        throw std::out_of_range("grid line holder kind " + std::to_string(kind) + " is not 0 to 4");
}

}  // namespace

// The viewer member is released after this body, so the viewer outlives the rebuild even when this
// was its last holder.
grid_line_viewer_t::holder_t::~holder_t() {
    // This holder's weak references have expired: the rebuild drops them.
    if (viewer) viewer->rebuild();
}

grid_line_viewer_t::holder_with_points_t::holder_with_points_t(std::shared_ptr<grid_line_viewer_t> viewer,
                                                               std::vector<cell_t> cells)
    : holder_t(std::move(viewer)), points(std::move(cells)) {
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

grid_line_viewer_t::grid_line_viewer_t(const std::shared_ptr<grid_line_viewer_t>&) {}

// Appending keeps the newest holder at the back, which rebuild relies on. The lines do not change
// until rebuild is called.
void grid_line_viewer_t::add(std::int32_t kind, const std::shared_ptr<holder_t>& holder) {
    check_kind(kind);
    holders_[kind].push_back(holder);
}

void grid_line_viewer_t::rebuild(Battle::system_t* system) {
    // 1. The lines go first; the new ones, if any, replace them.
    drawing_.reset();
    // 2.
    for (auto it = holders_.begin(); it != holders_.end();) {
        std::erase_if(it->second, [](const std::weak_ptr<holder_t>& h) { return h.expired(); });
        // Erasing emptied kinds makes contains(kind) mean that a live holder exists, and makes
        // back() valid further down.
        it = it->second.empty() ? holders_.erase(it) : std::next(it);
    }
    // 3.
    if (holders_.empty()) return;
    // 4. A stored option outside the kinds shows nothing.
    const Settings& options = ProcessSettings();
    // The unsigned comparison comes before the cast, so a huge stored value cannot turn into a
    // negative kind.
    if (options.BtlGridLine >= static_cast<std::uint32_t>(kind_count)) return;
    std::int32_t kind = static_cast<std::int32_t>(options.BtlGridLine);
    if (!holders_.contains(kind)) {
        // With option 1 and holders under kind 0 alone, kind becomes 0; with option 2 and the same
        // holders, nothing is drawn.
        if (kind != kind_choice || !holders_.contains(kind_points)) return;
        kind = kind_points;
    }
    // 5.
    if (!system) system = Battle::current_system();
    if (!system) return;
    Info::Terrain::terraininf_t& terrain = system->terrain();
    // 6.
    if (kind != kind_points) {
        drawing_ = Info::Terrain::make_grid_lines(terrain, options.BtlVerticalLine != 0);
        return;
    }
    // 7. The newest holder with cells.
    const std::shared_ptr<holder_t> newest = holders_[kind_points].back().lock();
    const auto* with_points = dynamic_cast<const holder_with_points_t*>(newest.get());
    if (with_points && !with_points->points.empty()) {
        drawing_ = std::make_shared<Info::Terrain::polyline_set_t>();
        drawing_->lines.push_back(Info::Terrain::make_grid_line_polyline());
        Info::Terrain::add_cell_outlines(*drawing_->lines.front(), terrain, false, with_points->points);
    }
}

std::shared_ptr<grid_line_viewer_t> acquire_grid_line_viewer() {
    if (std::shared_ptr<grid_line_viewer_t> viewer = live_viewer().lock()) return viewer;
    // The slot holds the viewer weakly, so the caller must attach a holder before letting this
    // pointer go.
    std::shared_ptr<grid_line_viewer_t> viewer = pre_shared::make_shared<grid_line_viewer_t>();
    live_viewer() = viewer;
    return viewer;
}

std::shared_ptr<grid_line_viewer_t> live_grid_line_viewer() { return live_viewer().lock(); }

std::shared_ptr<grid_line_viewer_t::holder_t> add_grid_line_holder(std::int32_t kind, Battle::system_t* system) {
    // Checked first, so that a bad kind throws before a viewer or holder is made.
    check_kind(kind);
    std::shared_ptr<grid_line_viewer_t> viewer = acquire_grid_line_viewer();
    auto holder = std::make_shared<grid_line_viewer_t::holder_t>(viewer);
    viewer->add(kind, holder);
    // The given battle serves this rebuild alone; a later one, such as from a holder's destructor,
    // uses the running battle.
    viewer->rebuild(system);
    return holder;
}

std::shared_ptr<grid_line_viewer_t::holder_t> add_all_kinds_holder() {
    std::shared_ptr<grid_line_viewer_t> viewer = acquire_grid_line_viewer();
    auto holder = std::make_shared<grid_line_viewer_t::holder_t>(viewer);
    // The same holder sits in all five lists, so its end clears it from each of them in a single
    // rebuild.
    for (std::int32_t kind = 0; kind < kind_count; ++kind) viewer->add(kind, holder);
    viewer->rebuild();
    return holder;
}

std::shared_ptr<grid_line_viewer_t::holder_with_points_t> add_points_holder(std::span<const cell_t> a,
                                                                            std::span<const cell_t> b) {
    // The cells are copied, so the spans need to last just for this call. Overlaps are merged by
    // the holder: A, B and B, C give A, B, C.
    std::vector<cell_t> cells(a.begin(), a.end());
    cells.insert(cells.end(), b.begin(), b.end());
    std::shared_ptr<grid_line_viewer_t> viewer = acquire_grid_line_viewer();
    auto holder = std::make_shared<grid_line_viewer_t::holder_with_points_t>(viewer, std::move(cells));
    viewer->add(kind_points, holder);
    viewer->rebuild();
    return holder;
}

}  // namespace orvik::UI::GRID_LINE
