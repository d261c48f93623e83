// Through the program's own start-up over the sample game: the engine
// core's record factory makes a live puppet of the battle presentation,
// with the sample model loaded as its part and its data from "btPuppet".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "olib/graphics_services.h"
#include "olib/puppet.h"

namespace {

using PuppetStartupTest = DemoProgramTest;
namespace puppet = orvik::puppet;

struct puppet_probe_t final : null_input_service_t {
    bool looked = false;
    bool handle = false, live = false, owned = false, model = false;
    char kind = 0;
    std::string playing;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // Once the device owner has made the device, as a battle's puppets
        // are made.
        if (looked || !orvik::graphic::Device()) return;
        looked = true;
        const auto made = puppet::make_puppet_from_record(
            'M', orvik::shared_wstring_t(std::u16string_view(u"FIGURE")), 1.0f, 1.0f);
        handle = made != nullptr;
        puppet::implement_t* impl = puppet::live_of(made.get());
        if (!impl) return;
        live = true;
        owned = impl->owner() == made.get();
        kind = impl->kind();
        auto* part = dynamic_cast<puppet::model_t*>(impl->part());
        model = part && part->model;
        if (auto request = impl->playback().current_request()) playing = std::string(request->name.view());
    }
};

TEST_F(PuppetStartupTest, ARecordPuppetIsALivePuppetOfTheSampleModel) {
    const auto probe = RunProgramWithProbe<puppet_probe_t>(5);
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->handle);
    ASSERT_TRUE(probe->live) << "the battle's start-up installs the live puppets";
    EXPECT_TRUE(probe->owned);
    EXPECT_EQ(probe->kind, 'M');
    EXPECT_TRUE(probe->model) << "the sample mesh is the puppet's part";
    EXPECT_EQ(probe->playing, "STAND") << "the sample data's STAND plays on the model";
}

}  // namespace
