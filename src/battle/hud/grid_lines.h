// The grid lines over the battle field, shown on demand. Whoever wants
// lines (the battle for its whole life, the command states while they run,
// the map cursor while its overlay key is held) registers a holder under a
// kind, 0 to 4, and keeps it; the lines stay while a matching holder lives.
//
// The battle option "BtlGridLine" chooses the kind whose holders show
// lines: for kinds 1 to 4 the outlines of every cell of the field (with the
// marks of the steps on walls while "BtlVerticalLine" is not 0), for kind 0
// the outlines of the cells of the newest holder that carries cells (a move
// range, a target range). Kind 1 falls back to kind 0 when no kind-1 holder
// lives. An option outside 0 to 4 (a hand-edited settings file) shows
// nothing.
//
// Kinds used: 4 the battle; 2 the map browsing state, the unit command menu
// and the battle's system menu; 1 the move destination and target choice
// states; 0 the holders with cells; all five the cursor's overlay.
//
// The lines change only when a holder is added or destroyed: a change of
// the options takes effect at the next such change. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "data/grid_cell.h"
#include "ui/widget/terrain_polylines.h"
#include "olib/pre_shared.h"

namespace orvik::Battle {
class system_t;
}

namespace orvik::UI::GRID_LINE {

using cell_t = Info::Terrain::grid_cell_t;

// The holder kinds.
inline constexpr std::int32_t kind_points = 0;
inline constexpr std::int32_t kind_choice = 1;
inline constexpr std::int32_t kind_browse = 2;
inline constexpr std::int32_t kind_battle = 4;
inline constexpr std::int32_t kind_count = 5;

class grid_line_viewer_t : public pre_shared::enable_pre_shared_from_this<grid_line_viewer_t> {
public:
    // Keeps the lines of its kind shown, and the viewer alive, while it
    // lives; destroying it rebuilds the lines.
    class holder_t {
    public:
        explicit holder_t(std::shared_ptr<grid_line_viewer_t> viewer) : viewer(std::move(viewer)) {}
        virtual ~holder_t();
        holder_t(const holder_t&) = delete;
        holder_t& operator=(const holder_t&) = delete;

        std::shared_ptr<grid_line_viewer_t> viewer;
    };
    // A holder of kind 0 with its cells, sorted by row and then column,
    // without duplicates.
    class holder_with_points_t final : public holder_t {
    public:
        holder_with_points_t(std::shared_ptr<grid_line_viewer_t> viewer, std::vector<cell_t> points);

        std::vector<cell_t> points;
    };

    explicit grid_line_viewer_t(const std::shared_ptr<grid_line_viewer_t>& owner);
    virtual ~grid_line_viewer_t() = default;
    grid_line_viewer_t(const grid_line_viewer_t&) = delete;
    grid_line_viewer_t& operator=(const grid_line_viewer_t&) = delete;

    // Registers a live holder under a kind (0 to 4), after those already
    // there.
    void add(std::int32_t kind, const std::shared_ptr<holder_t>& holder);

    // Lets the lines go, drops the holders that have gone (a kind left
    // without holders leaves the map) and makes the lines that the options
    // and the live holders ask for, on the terrain of the given battle, or
    // of the running one without it; without a battle nothing is drawn.
    void rebuild(Battle::system_t* system = nullptr);

    // The lines now shown, or none.
    const std::shared_ptr<Info::Terrain::polyline_set_t>& drawing() const noexcept { return drawing_; }
    // The kinds that have live holders, each with its holders in order.
    const std::map<std::int32_t, std::vector<std::weak_ptr<holder_t>>>& holders() const noexcept { return holders_; }

private:
    std::map<std::int32_t, std::vector<std::weak_ptr<holder_t>>> holders_;
    std::shared_ptr<Info::Terrain::polyline_set_t> drawing_;
};

// The live viewer, or a new one (which then becomes the live one).
std::shared_ptr<grid_line_viewer_t> acquire_grid_line_viewer();
// The live viewer without making one; none while no holder lives.
std::shared_ptr<grid_line_viewer_t> live_grid_line_viewer();

// A holder of the kind (0 to 4; any other kind is a caller's error and
// throws std::out_of_range), registered on the live viewer, which then
// rebuilds the lines for the given battle (or the running one).
std::shared_ptr<grid_line_viewer_t::holder_t> add_grid_line_holder(std::int32_t kind,
                                                                   Battle::system_t* system = nullptr);

// One holder registered under each of the kinds 0 to 4 (the cursor's
// overlay): whatever the option, its lines show while it lives.
std::shared_ptr<grid_line_viewer_t::holder_t> add_all_kinds_holder();

// A kind-0 holder of the cells of a followed by those of b (sorted, without
// duplicates); the newest such holder's cells are outlined under option 0.
std::shared_ptr<grid_line_viewer_t::holder_with_points_t> add_points_holder(std::span<const cell_t> a,
                                                                            std::span<const cell_t> b = {});

}  // namespace orvik::UI::GRID_LINE
