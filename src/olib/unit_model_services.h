// What the script host and the battle entry need of the persistent unit
// model (the party's humans and valets, kept by the battle data area above
// the script host): refreshing the humans, settling carried items after a
// battle, dropping cached derived records, the gameplay random draw and the
// valets' model check before a battle. The battle data area installs the
// service at start-up; until then the null service changes nothing, draws
// zeros and says so in the log once. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "olib/service.h"

class unit_model_service_t {
public:
    virtual ~unit_model_service_t() = default;

    // Rebuilds the human table from the race records when it is marked
    // dirty; nothing otherwise.
    virtual void refresh_humans() = 0;
    // The ids of the persistent humans (1..255), in their races' order, and
    // of every valet (top byte 0x35, available or not), in the valet order
    // the order keys give (by acquisition when none are set).
    virtual std::vector<std::int32_t> human_ids() = 0;
    virtual std::vector<std::int32_t> valet_ids() = 0;
    // After a battle: items used up are removed with their lent stock copies
    // returned, and the per-battle marks are cleared. Unknown ids: nothing.
    virtual void settle_carried_items(std::int32_t unit) = 0;
    // The unit's cached derived record is built again when next asked for.
    virtual void drop_derived_record(std::int32_t unit) = 0;
    // A valet's random value.
    virtual void set_random_value(std::int32_t valet, std::uint32_t value) = 0;
    // One 64-bit draw of the gameplay generator.
    virtual std::uint64_t random64() = 0;
    // Looks once at each valet not looked at before: one whose race needs a
    // model and whose model file does not exist leaves the party and is
    // marked failed.
    virtual void check_valet_models() = 0;
    // Appends the tagged value tree of every human and valet with the party,
    // stock and money to the buffer; false when they cannot be captured.
    virtual bool capture_units(std::vector<std::uint8_t>& buffer) = 0;
    // Rebuilds the units from such a tree between the two positions.
    virtual bool restore_units(const std::uint8_t* begin, const std::uint8_t* end) = 0;
    // Whether the tree between the two positions is whole as capture_units
    // writes one, so that restore_units brings back every unit, the party
    // and the money rather than defaults. Changes nothing: a load asks before
    // it resets the running game.
    virtual bool check_units(const std::uint8_t* begin, const std::uint8_t* end) = 0;
    // Drops every persistent unit and empties the party (a new game).
    virtual void clear_units() = 0;
};

class null_unit_model_service_t : public unit_model_service_t {
public:
    void refresh_humans() override { said("refresh_humans"); }
    // Without a unit model there are no units.
    std::vector<std::int32_t> human_ids() override { return said("human_ids"), std::vector<std::int32_t>{}; }
    std::vector<std::int32_t> valet_ids() override { return said("valet_ids"), std::vector<std::int32_t>{}; }
    void settle_carried_items(std::int32_t) override { said("settle_carried_items"); }
    void drop_derived_record(std::int32_t) override { said("drop_derived_record"); }
    void set_random_value(std::int32_t, std::uint32_t) override { said("set_random_value"); }
    std::uint64_t random64() override { return said("random64"), 0; }
    void check_valet_models() override { said("check_valet_models"); }
    // An empty unit tree: nothing to append, nothing to rebuild.
    bool capture_units(std::vector<std::uint8_t>&) override { return said("capture_units"), true; }
    bool restore_units(const std::uint8_t*, const std::uint8_t*) override { return said("restore_units"), true; }
    bool check_units(const std::uint8_t*, const std::uint8_t*) override { return said("check_units"), true; }
    void clear_units() override { said("clear_units"); }

private:
    static void said(const char* call) { orvik::service::report_null("unit model", call); }
};
extern orvik::service::slot_t<unit_model_service_t> UnitModelService;

namespace orvik::Data {

// Refreshes the persistent units after a battle or before showing them:
// the humans are rebuilt when marked dirty; every human's carried items are
// settled and its derived record dropped; every valet draws a new random
// value (the low 32 bits of a gameplay draw), settles its carried items and
// drops its derived record.
void refresh_units();
// The unit model's block of a save image, through the unit model service.
bool capture_units(std::vector<std::uint8_t>& buffer);
bool restore_units(const std::uint8_t* begin, const std::uint8_t* end);
bool check_units(const std::uint8_t* begin, const std::uint8_t* end);
// No persistent units and an empty party, through the unit model service.
void clear_units();

}  // namespace orvik::Data
