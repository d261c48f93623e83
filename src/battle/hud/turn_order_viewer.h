// The battle HUD's turn-order viewer: the column at the left edge that
// shows who acts next. The battle's flow posts the predicted order; the
// viewer takes the posted order at its next running step and rebuilds its
// column from the entries at hand, so an entry follows its unit key (or its
// round number) from order to order. Entries that stay move to their new
// slots, new ones rise from below the screen, and those no longer listed
// slide out to the left and are gone after half a second.
//
// A unit entry is the unit's face in a frame of its side's colour, under a
// group node that the entry moves and scales; the acting unit's face is
// larger and its frame pulses. A round marker is a label with the round.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "battle/hud/viewer_base.h"
#include "olib/has_children.h"
#include "olib/update_v2.h"
#include "ui/image_records.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"
#include "ui/widget/line.h"
#include "ui/widget/solid_box.h"

namespace orvik::UI::TURN_ORDER_VIEWER {

// One element of a posted order.
struct turn_order_record_t {
    enum kind_t : std::uint8_t { unit = 0, round = 1 };

    std::int32_t key = 0;       // the unit key; a round marker's round number
    std::int32_t face = 0;      // the unit's face number ("battle\face\ch%03d")
    std::int32_t side = 0;      // 0, 1 or another value: the frame's colour
    std::int32_t mark = 0;      // 2: the face gets a red outline
    std::int32_t sequence = 0;  // non-zero only in the record of the unit whose turn starts
    std::uint8_t kind = unit;   // other kinds are skipped

    friend bool operator==(const turn_order_record_t&, const turn_order_record_t&) = default;
};

// A posted order: its records and whether the first unit record is the unit
// acting now.
struct posted_order_t {
    std::vector<turn_order_record_t> records;
    bool acting = false;
};

// The one posted order not yet taken; process-wide. Posting replaces an
// order still pending.
std::optional<posted_order_t>& pending_turn_order();
void post_turn_order(posted_order_t order);

// A point of the column, in design pixels.
struct point_t {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const point_t&, const point_t&) = default;
};

// A face picture's pixel size, read from its file's header ("battle\face\
// ch%03d" through the picture file-name table); none when the file or its
// header cannot be read.
struct face_size_t {
    float width = 0.0f;
    float height = 0.0f;
};
std::optional<face_size_t> read_face_size(std::int32_t face);

class turn_order_viewer_t : public advancer::node_t {
public:
    // An entry of the column: where it is and how opaque, both easing
    // toward where it is headed.
    class object_t {
    public:
        virtual ~object_t() = default;
        // Counts the time left down by dt (when dt is above 0); false once
        // the entry is dead. An entry without a time limit lives on.
        // Entries that draw also move their widgets on.
        virtual bool advance(double dt);

        animated_value<float_pair_t> position;
        animated_value<double> alpha;
        double time_left;  // seconds; NaN: unlimited

    protected:
        // Made 720 pixels below its slot, transparent, fading in over half a
        // second.
        explicit object_t(point_t slot);
    };

    class unit_t : public object_t {
    public:
        unit_t(const turn_order_record_t& record, point_t slot, bool acting);
        ~unit_t() override;
        // Marks the entry as the one whose turn the sequence numbers: only
        // while its sequence is still 0. Its scale heads to 1.5 times its
        // target and its frame starts to pulse.
        void promote(std::int32_t new_sequence);
        bool advance(double dt) override;

        std::int32_t unit_key = 0;
        std::int32_t sequence = 0;  // 0 until promoted
        std::int32_t mark = 0;
        animated_value<float> scale;
        std::uint32_t side_colour = 0;
        double pulse_time;  // NaN: no pulse
        std::uint32_t outline_colour = 0;
        double outline_time;  // NaN: no outline blink
        // The face picture's record, made here: the whole picture, pivoted
        // at its left edge's middle.
        Info::imageinf_t face_picture;
        float face_scale = 1.0f;
        std::shared_ptr<draw::has_children_t> group;
        std::shared_ptr<widget::solid_box_t> fill_box;
        std::shared_ptr<widget::line_box_t> frame_line;
        std::shared_ptr<widget::image_box_t> face_image;
        bool dirty = false;
    };

    class round_t : public object_t {
    public:
        round_t(std::int32_t round, point_t slot);
        ~round_t() override;
        bool advance(double dt) override;

        std::int32_t round_number = 0;
        std::shared_ptr<widget::font_text_t> label;
    };

    // The draw order of the entries and the text of a round marker (a
    // pattern from the battle texts, given the round number).
    static constexpr std::int32_t entry_order = 0x7FFE8068;
    static constexpr std::int32_t round_text_id = 244;
    // The face pictures' height the column is laid out for.
    static constexpr float face_height = 23.0f;
    // How many bytes of a face picture are read for its size.
    static constexpr std::uint32_t face_header_bytes = 2048;

    // The slot of the acting unit, the x of the column's rows, the lowest
    // row y that is shown and the distance below its slot a new entry
    // starts from.
    static constexpr point_t acting_slot{10.0, 54.0};
    static constexpr double column_x = 10.0;
    static constexpr double lowest_row = 567.0;
    static constexpr double rise_distance = 720.0;
    // A leaving entry's life and the x it slides to.
    static constexpr double leave_seconds = 0.5;
    static constexpr double leave_x = -100.0;
    // The scale a face entry is made with (single precision, 0x3FAAAAAA).
    static constexpr float made_scale = 1.3333333f;

    // The row y for a column counter n: floor(32 * (111 + n / 30 *
    // 47.999996)) / 32, each step in single precision, as the column has
    // always been laid out (units 48 pixels apart, a round marker about
    // 19.2).
    static double row_y(std::int32_t n);

    explicit turn_order_viewer_t(const std::shared_ptr<turn_order_viewer_t>& self);

    // A running step takes the pending order and rebuilds the column; a
    // step with time ages the entries and drops the dead ones.
    void advance(const inputter::state_t& state) override;
    // Rebuilds the column from the records.
    void apply_turn_order(const std::vector<turn_order_record_t>& records, bool acting);

    const std::unique_ptr<object_t>& acting_entry() const noexcept { return acting_entry_; }
    const std::list<std::unique_ptr<object_t>>& shown_entries() const noexcept { return shown_entries_; }
    const std::list<std::unique_ptr<object_t>>& leaving_entries() const noexcept { return leaving_entries_; }

    // Sends the entry out to the left, fading, for half a second.
    void send_away(std::unique_ptr<object_t> entry);

private:

    std::unique_ptr<object_t> acting_entry_;
    std::list<std::unique_ptr<object_t>> shown_entries_;
    std::list<std::unique_ptr<object_t>> leaving_entries_;
};

// The one viewer of the process: the live one, or a new one (attached to
// the current advancer container) when the last has gone.
std::shared_ptr<turn_order_viewer_t> get_turn_order_viewer();

}  // namespace orvik::UI::TURN_ORDER_VIEWER
