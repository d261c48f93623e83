#include "battle/logic/under.h"

#include <algorithm>
#include <unordered_map>

#include "data/battle_texts.h"
#include "data/terrain_walk.h"

namespace orvik::Logic {
namespace {

using Info::Terrain::grid_cell_t;

// Battle texts of this group name the objects by kind.
constexpr std::int32_t name_text_group = 2;

std::unordered_map<std::uint32_t, under_entry_t>& object_map() {
    static std::unordered_map<std::uint32_t, under_entry_t> map;
    return map;
}

std::unordered_map<grid_cell_t, std::vector<under_entry_t>, Info::Terrain::cell_hash_t>& cell_map() {
    static std::unordered_map<grid_cell_t, std::vector<under_entry_t>, Info::Terrain::cell_hash_t> map;
    return map;
}

}  // namespace

under_t::under_t(const std::shared_ptr<under_t>& self, const init_t& init)
    : suicider::node_t(self),
      kind_(init.kind),
      state_flags_(init.state_flags),
      key_(init.key),
      created_kind_(init.kind),
      x0_(init.x0),
      y0_(init.y0),
      x1_(init.x1),
      y1_(init.y1) {
    // The common node is a virtual base the most derived class builds with
    // its default: give it the self pointer here, as the units do.
    UpdateV2::node_t::set_weak_this(std::shared_ptr<UpdateV2::node_t>(self, this));
    UpdateV2::attach_to_suicider(*this);
    const std::weak_ptr<under_t> weak = self;
    auto& cells = cell_map();
    for (std::int32_t y = y0_; y < y1_; ++y)
        for (std::int32_t x = x0_; x < x1_; ++x) cells[grid_cell_t{x, y}].push_back(under_entry_t{this, weak});
    in_maps_ = true;
    if (self) object_map()[key_] = under_entry_t{this, weak};
}

// Without a container the removal hook never runs: the object still leaves
// the maps when it goes.
under_t::~under_t() { leave_maps(); }

void under_t::leave_maps() {
    if (!in_maps_) return;
    in_maps_ = false;
    auto& cells = cell_map();
    for (std::int32_t y = y0_; y < y1_; ++y)
        for (std::int32_t x = x0_; x < x1_; ++x) {
            const auto it = cells.find(grid_cell_t{x, y});
            if (it == cells.end()) continue;
            std::erase_if(it->second, [this](const under_entry_t& entry) { return entry.owner == this; });
            if (it->second.empty()) cells.erase(it);
        }
    auto& objects = object_map();
    if (const auto it = objects.find(key_); it != objects.end() && it->second.owner == this) objects.erase(it);
}

void under_t::on_suicide(bool) { leave_maps(); }

void under_t::accept(Info::intersect_visitor_i& visitor) { visitor.visit_rect(rect()); }

bool under_t::is_inside(const Info::cell_rect_t& r) const {
    // Each axis: one bound of either rectangle lies within the other; the
    // upper bounds count as included, so rectangles that only touch meet.
    const auto meet = [](std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
        return (a0 < b0 && b0 < a1) || (b0 <= a0 && a0 < b1) || (b0 <= a1 && a1 < b1) || (a0 <= b1 && b1 < a1);
    };
    return meet(x0_, x1_, r.x0, r.x1) && meet(y0_, y1_, r.y0, r.y1);
}

shared_wstring_t under_t::name() const {
    if (const text_holder_t* text = Info::find_bt_text(name_text_group, static_cast<std::int32_t>(kind_)))
        return text->wide();
    return shared_wstring_t(std::u16string_view());
}

std::shared_ptr<under_t> find_registered(std::uint32_t key) {
    auto& objects = object_map();
    const auto it = objects.find(key);
    if (it == objects.end()) return nullptr;
    if (std::shared_ptr<under_t> object = it->second.weak.lock()) return object;
    objects.erase(it);
    return nullptr;
}

std::vector<std::shared_ptr<under_t>> objects_at(Info::Terrain::grid_cell_t cell) {
    std::vector<std::shared_ptr<under_t>> found;
    auto& cells = cell_map();
    const auto it = cells.find(cell);
    if (it == cells.end()) return found;
    std::erase_if(it->second, [&found](const under_entry_t& entry) {
        std::shared_ptr<under_t> object = entry.weak.lock();
        if (!object) return true;
        found.push_back(std::move(object));
        return false;
    });
    if (it->second.empty()) cells.erase(it);
    return found;
}

void for_each_registered(bool (*visit)(under_t&, void*), void* context) {
    auto& objects = object_map();
    for (auto it = objects.begin(); it != objects.end();) {
        std::shared_ptr<under_t> object = it->second.weak.lock();
        if (!object) {
            it = objects.erase(it);
            continue;
        }
        // The strong reference keeps the object through the visit; the
        // iterator is past it before the visitor runs.
        ++it;
        if (visit(*object, context)) return;
    }
}

std::size_t registered_count() { return object_map().size(); }

void purge_cell_map() {
    auto& cells = cell_map();
    for (auto it = cells.begin(); it != cells.end();) {
        std::erase_if(it->second, [](const under_entry_t& entry) { return entry.weak.expired(); });
        it = it->second.empty() ? cells.erase(it) : std::next(it);
    }
}

std::size_t cell_map_entries(Info::Terrain::grid_cell_t cell) {
    const auto& cells = cell_map();
    const auto it = cells.find(cell);
    return it == cells.end() ? 0 : it->second.size();
}

}  // namespace orvik::Logic
