#include "olib/service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "olib/log_capture.h"

namespace {

class greeter_t {
public:
    virtual ~greeter_t() = default;
    virtual int greet() = 0;
};

class null_greeter_t final : public greeter_t {
public:
    int greet() override {
        orvik::service::report_null("greeter", "greet");
        return 0;
    }
};

class real_greeter_t final : public greeter_t {
public:
    int greet() override { return 7; }
};

null_greeter_t null_greeter;

std::size_t count(const std::u16string& text, std::u16string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool listed(const char* name) {
    const std::vector<std::string> names = orvik::service::null_services();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(Service, NullAnswersAndSaysSoOncePerCallThenTheInstalledOneServes) {
    olib_test::log_capture_t log;
    orvik::service::forget_reports();
    orvik::service::slot_t<greeter_t> slot("greeter", null_greeter);

    EXPECT_FALSE(slot.installed());
    EXPECT_TRUE(listed("greeter"));
    EXPECT_EQ(slot->greet(), 0);
    EXPECT_EQ(slot->greet(), 0);
    EXPECT_EQ(count(log.debug_text(), u"Service not installed: greeter, call greet."), 1u);

    slot.install(std::make_shared<real_greeter_t>());
    EXPECT_TRUE(slot.installed());
    EXPECT_FALSE(listed("greeter"));
    EXPECT_EQ(slot->greet(), 7);

    slot.uninstall();
    EXPECT_EQ(slot->greet(), 0);
    EXPECT_TRUE(listed("greeter"));
    EXPECT_EQ(count(log.debug_text(), u"Service not installed"), 1u);
}

TEST(Service, ASlotThatGoesLeavesTheRegistry) {
    {
        orvik::service::slot_t<greeter_t> slot("short-lived", null_greeter);
        EXPECT_TRUE(listed("short-lived"));
    }
    EXPECT_FALSE(listed("short-lived"));
}

}  // namespace
