// The moving parts of a menu widget: the cursor over the selected cell, the
// scroll bars and the scroll buttons. Each is an interface over CAppearance
// with one standard look; the menu widget writes their public fields when its
// state changes, draws them through CAppearance::Render and asks the bars and
// buttons for rectangles and hits when it lays itself out and follows the
// pointer. Geometry is in local pixels and placed by an SPlacement. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/menu/appearance.h"
#include "ui/menu/widgets.h"

namespace menu2 {

// ---------------------------------------------------------------------------
// Cursor

class CCursorAppearance : public CAppearance {
public:
    CCursorAppearance(float width, float height);

    // Stores the size and marks the geometry dirty, only when it differs
    // (exact comparison) or the geometry is already dirty.
    virtual void SetSize(float width, float height);
    // Starts the look over; the menu widget calls it whenever the marked
    // cell, the state or the steady flag changes.
    virtual void Restart() {}

    // Cursor rectangle, top-left at the local origin.
    float width = 0, height = 0;
    // The cursor spans the whole visible width instead of one cell.
    bool span = false;
    // No pulsing; set while the menu is not the top widget.
    bool steady = false;
    // 0 the menu is the top widget, 1 in the top group but not the top,
    // 2 outside the top group.
    std::int32_t state = 0;
    std::int32_t marked_column = -1, marked_row = -1;
};

// A filled rectangle drawn additively whose alpha pulses with
// |cos(2 × time since Restart)|: strongest right after a move. The advance
// registry moves its clock once per frame.
class CStandardCursorAppearance : public CCursorAppearance, public CAdvancable {
public:
    CStandardCursorAppearance(float width, float height);
    ~CStandardCursorAppearance() override;

    void Rebuild() override;
    void Draw(const SPlacement& placement) override;
    // Pulse time 0 and every corner in the current state's colour.
    void Restart() override;
    void Advance(double dt) override;

    // The current state's colour; transparent for a state out of 0..2.
    std::uint32_t StateColour() const;

    // By state; states 1 and 2 are transparent, so the cursor vanishes
    // while its menu is not the top widget.
    std::array<std::uint32_t, 3> state_colours{0xFF0000A0u, 0x000000A0u, 0x000000A0u};
    // Destination blend factor while drawing (ONE: additive).
    std::uint32_t dest_blend = platform::gpu::blend::one;
    double pulse_time = 0;  // seconds since the last Restart
    std::array<platform::math::vector3_t, 4> corners{};
    std::array<std::uint32_t, 4> corner_colours{};
    std::array<orvik::widget::vertex_t, 4> vertices{};
};

// ---------------------------------------------------------------------------
// Scroll bar

// What the rectangles and the geometry of a bar are computed from.
struct SScrollBarMeasures {
    float thumb_length = 0;  // TL = L × fraction
    float free_length = 0;   // F = L − TL
    float thumb_start = 0;   // where the thumb begins along the bar
    float half_width = 8, half_height = 8;  // of the picture; 8 × 8 without one
};

class CScrollBarAppearance : public CAppearance {
public:
    // Orientation 0 runs along local y, 1 along local x.
    CScrollBarAppearance(float length, std::int32_t orientation);

    // The factor the menu widget applies to drag distances.
    virtual float GetScale() { return 1.0f; }
    virtual void GetThumbRect(rect_f& out, const SPlacement& placement) = 0;
    virtual void GetTrackRect(rect_f& out, const SPlacement& placement) = 0;
    virtual void GetBeforeThumbRect(rect_f& out, const SPlacement& placement) = 0;
    virtual void GetAfterThumbRect(rect_f& out, const SPlacement& placement) = 0;
    // Whether the point lies in the matching rectangle (left and top
    // inclusive, right and bottom exclusive).
    virtual bool HitThumb(const point2_t& point, const SPlacement& placement);
    virtual bool HitTrack(const point2_t& point, const SPlacement& placement);
    virtual bool HitBeforeThumb(const point2_t& point, const SPlacement& placement);
    virtual bool HitAfterThumb(const point2_t& point, const SPlacement& placement);

    std::int32_t orientation = 0;
    float length = 0;  // of the track, in local pixels
    std::int32_t range_minimum = 0, range_maximum = 100;
    float thumb_fraction = 0;  // thumb length as a fraction of the length
    std::int32_t position = 0;
    bool orientation_changed = true;  // the rotation must be rebuilt
};

// Draws the thumb (the right half of picture 4 stretched along it) between
// two caps from the picture's left half; the track itself is not drawn.
// Built along local y and turned by −π/2 about Z for a horizontal bar.
class CStandardScrollBarAppearance : public CScrollBarAppearance {
public:
    // Takes shared frame picture 4. `offset` shifts the drawn quads (not the
    // rectangles) in the bar's own frame; `margins` are across-left,
    // along-before, across-right and along-after, in halves of the picture.
    CStandardScrollBarAppearance(float length, std::int32_t orientation, point2_t offset,
                                 std::array<float, 4> margins);

    void Rebuild() override;
    void Draw(const SPlacement& placement) override;
    void GetThumbRect(rect_f& out, const SPlacement& placement) override;
    void GetTrackRect(rect_f& out, const SPlacement& placement) override;
    void GetBeforeThumbRect(rect_f& out, const SPlacement& placement) override;
    void GetAfterThumbRect(rect_f& out, const SPlacement& placement) override;

    // A range whose maximum equals its minimum puts the thumb at the start.
    SScrollBarMeasures Measure() const;
    // Brings the rotation up to the orientation when it changed.
    void UpdateRotation();

    point2_t offset{};
    std::array<float, 4> margins{};
    texture_ptr picture;
    platform::math::matrix_t rotation = platform::math::matrix_t::identity();
    std::int32_t quad_count = 0;
    std::array<platform::math::vector3_t, 12> corners{};
    std::array<orvik::widget::textured_vertex_t, 12> vertices{};

private:
    // The rectangle of the two along-axis coordinates, across the bar's width.
    void AlongRect(rect_f& out, const SPlacement& placement, float a0, float a1);
};

// ---------------------------------------------------------------------------
// Scroll buttons

class CButtonAppearance : public CAppearance {
public:
    virtual void GetRect(rect_f& out, const SPlacement& placement) = 0;
    // Whether the point lies in GetRect (left and top inclusive).
    virtual bool HitTest(const point2_t& point, const SPlacement& placement);

    // The look Draw shows, 0..2; the menu widget leaves it at 0.
    std::int32_t state_index = 0;
};

// An arrow cut from frame picture 4 (up, down) or 5 (left, right), centred
// on the button's origin; looks 1 and 2 are the same arrow nudged.
class CStandardButtonAppearance : public CButtonAppearance {
public:
    enum kind_t : std::int32_t { up = 0, left = 1, down = 2, right = 3 };

    explicit CStandardButtonAppearance(std::int32_t kind);

    void Rebuild() override {}
    void Draw(const SPlacement& placement) override;
    void GetRect(rect_f& out, const SPlacement& placement) override;
    // Points the three looks at the kind's arrow; any other value, or a
    // missing picture, changes nothing.
    void SetKind(std::int32_t kind);

    std::array<CImageAppearance, 3> images;
};

}  // namespace menu2
