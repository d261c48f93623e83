#include "olib/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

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

// A thread's own objects go in the reverse order of their making when the
// thread ends, the main thread's before the process-wide ones: a null service
// is still reached from the destructors that run then (a window torn down by a
// static holder reports the cover service it asks).
constexpr const char* late_service = "a service reached at a thread's end";
constexpr const char* late_call = "the call its destructor makes";

struct thread_end_reporter_t {
    ~thread_end_reporter_t() { orvik::service::report_null(late_service, late_call); }
};

TEST(Service, ANullServiceReachedAsItsThreadEndsIsAnsweredSafely) {
    olib_test::log_capture_t log;
    orvik::service::forget_reports();
    std::thread([] {
        // Made before the thread's first report, so it goes after anything
        // that report made for the thread.
        thread_local thread_end_reporter_t reporter;
        (void)&reporter;
        orvik::service::report_null(late_service, late_call);
    }).join();
    EXPECT_EQ(count(log.debug_text(), u"Service not installed: a service reached at a thread's end"), 1u);
}

}  // namespace
