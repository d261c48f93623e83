// The controls guide shown over the running battle: the table of group 15
// of the battle texts, drawn by the instruction viewer in the middle of the
// screen. The state has no menu; it waits for one decide or cancel input
// (or the input that opened it) and goes back to the state below with the
// device that ended it. Only the battle's right menu opens it. Main thread
// only; the input node is walked by the scene core's input step.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"
#include "ui/screens/instruction_viewer.h"
#include "ui/screens/ui_states.h"

namespace orvik::UI {

// The battle texts' group of the guide, and the most rows it shows.
inline constexpr std::int32_t guide_text_group = 15;
inline constexpr std::int32_t guide_max_rows = 20;

// A guide text's lines: a "/" ends a line, "//" stands for one "/" in it,
// and a "/" at the very end makes no empty line (one at the start does).
// Cut by grapheme clusters; an empty text has no lines.
guide_cell_t split_guide_lines(const shared_wstring_t& text);
// The table of group 15: entry k, from 0, is a row while its plain text
// exists (at most guide_max_rows), its cells forms 0, 1, 2 and, last,
// form 4 with a pad, else form 3; a missing form makes a cell without
// lines.
guide_table_t read_guide_table(bool pad_present);

// How an input ends the guide: the device handed back and the sound
// request (1 decide, 2 cancel).
struct guide_ending_t {
    input_info::device device = input_info::device::none;
    std::int32_t sound_request = 0;
};
// The first of the guide's tests that fires for the step's presses, for a
// guide opened with `device`; false when none does.
bool guide_ending(std::int32_t device, const CDIApplication& input, guide_ending_t& out);

class instruction_state_t : public base_ui_state_t, public inputter::node_t {
public:
    // Made by pre_shared::make_shared<instruction_state_t>(weak bridge,
    // parameter): a result pair whose inner value gives the opening device
    // (an input_info::device; -1 otherwise) or the lower flag (a bool;
    // false otherwise). Throws std::bad_weak_ptr when the bridge is gone.
    instruction_state_t(const std::shared_ptr<instruction_state_t>& self, std::weak_ptr<bridge_i> bridge,
                        const Any::any_t& param);
    ~instruction_state_t() override;

    // Entered, builds the table and the viewer, which lives until the state
    // exits; entered or resumed, attaches the input node to the current
    // inputter container ("Container not found." without one).
    void on_start(bool resumed, const Any::any_t& param) override;
    // Paused or leaving, detaches the input node.
    void on_stop(bool paused) override;
    // While the step's input is unconsumed, the first ending test that
    // fires consumes it and goes back with its device and sound; one step
    // makes at most one transition.
    void input(const inputter::state_t& state) override;

    std::int32_t device() const noexcept { return device_; }
    bool lower() const noexcept { return lower_; }
    // The viewer while the state has not exited.
    std::shared_ptr<instruction_viewer_t> viewer() const noexcept { return viewer_.lock(); }
    bool input_attached() const noexcept { return inputter::node_t::attached(); }

private:
    std::int32_t device_ = -1;
    bool lower_ = false;
    std::weak_ptr<instruction_viewer_t> viewer_;  // held by the exit keep list
};

}  // namespace orvik::UI
