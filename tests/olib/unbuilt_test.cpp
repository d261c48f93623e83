/*
 * Checks the register of unfinished pieces: reaching one logs a line once per name, and the list
 * of missing names follows the pieces that are alive and not built. A piece counts as built
 * through a predicate or through a service slot with an installed implementation; with neither it
 * stays missing. Both the log and the list go by name, so two pieces with one name count as one.
 */
#include "olib/unbuilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "olib/log_capture.h"
#include "olib/service.h"

namespace {

using orvik::unbuilt::piece_t;

// The search resumes one unit after each hit, so overlapping matches count too.
std::size_t count(const std::u16string& text, std::u16string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::size_t listed(const std::string& name) {
    const std::vector<std::string> names = orvik::unbuilt::missing_pieces();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

class greeter_t {
public:
    virtual ~greeter_t() = default;
};
class null_greeter_t final : public greeter_t {};
null_greeter_t null_greeter;

TEST(Unbuilt, APieceSaysSoOncePerNameUntilTheReportsAreForgotten) {
    olib_test::log_capture_t log;
    // Reported names outlast the pieces, so they are cleared first to let the first reach below
    // log.
    orvik::unbuilt::forget_reports();
    const piece_t piece("the unbuilt test's piece");
    // Another piece under the same name is the same missing work.
    const piece_t twin("the unbuilt test's piece");
    piece.reach();
    piece.reach();
    twin.reach();
    EXPECT_EQ(count(log.debug_text(), u"Not built yet: the unbuilt test's piece."), 1u) << "once for the name";
    orvik::unbuilt::forget_reports();
    piece.reach();
    EXPECT_EQ(count(log.debug_text(), u"Not built yet: the unbuilt test's piece."), 2u) << "again after forgetting";
}

TEST(Unbuilt, TheListNamesEachPieceNotBuiltOnceSortedAndForgetsAPieceThatIsGone) {
    bool ready = false;
    orvik::service::slot_t<greeter_t> greeter("unbuilt test greeter", null_greeter);
    auto gone = std::make_unique<piece_t>("the unbuilt test's gone piece");
    const piece_t c("the unbuilt test's c");
    const piece_t a("the unbuilt test's a");
    const piece_t a_again("the unbuilt test's a");
    // The predicate reads ready by reference, so setting the flag later changes the answer of this
    // same piece.
    const piece_t b("the unbuilt test's b", [&ready] { return ready; });
    const piece_t d("the unbuilt test's d", greeter);

    // The list covers the whole process, so the prefix keeps pieces from elsewhere out of the
    // comparison.
    const auto ours = [] {
        std::vector<std::string> names;
        for (const std::string& name : orvik::unbuilt::missing_pieces())
            if (name.rfind("the unbuilt test's ", 0) == 0) names.push_back(name);
        return names;
    };
    EXPECT_EQ(ours(), (std::vector<std::string>{"the unbuilt test's a", "the unbuilt test's b", "the unbuilt test's c",
                                                "the unbuilt test's d", "the unbuilt test's gone piece"}));
    gone.reset();
    ready = true;
    // The installed object has the same type as the null one: being installed is what makes d
    // count as built.
    greeter.install(std::make_shared<null_greeter_t>());
    EXPECT_EQ(ours(), (std::vector<std::string>{"the unbuilt test's a", "the unbuilt test's c"}));
    EXPECT_TRUE(b.built());
    EXPECT_TRUE(d.built());
    EXPECT_FALSE(a.built());
    greeter.uninstall();
    EXPECT_EQ(listed("the unbuilt test's d"), 1u) << "the null implementation is back";
}

}  // namespace
