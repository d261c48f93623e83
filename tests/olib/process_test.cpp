/*
 * Checks the process stack by itself: constructing a CProcess pushes it, destroying one takes it
 * out wherever it stands, and the last element is the top. The tests build small stacks and
 * compare the order left by each operation. The stack is shared by the whole program, so the
 * fixture requires it to be empty before and after a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "olib/process.h"

namespace {

std::vector<CProcess*> stack_now() { return ProcessStack(); }

class ProcessStackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ProcessStack().empty()); }
    void TearDown() override { EXPECT_TRUE(ProcessStack().empty()) << "a destroyed process stayed on the stack"; }
};

}  // namespace

TEST_F(ProcessStackTest, ConstructionPushesDestructionRemovesKeepingOrder) {
    EXPECT_EQ(CProcess::Top(), nullptr);
    EXPECT_FALSE(CProcess::IsTopNamed("Script"));
    auto script = std::make_unique<CProcess>("Script");
    EXPECT_EQ(script->reference_count, 1);
    EXPECT_TRUE(script->updates);
    EXPECT_TRUE(script->draws);
    auto title = std::make_unique<CProcess>("Title");
    auto menu = std::make_unique<CProcess>("SystemMenu");
    EXPECT_EQ(CProcess::Top(), menu.get());

    title.reset();  // from the middle
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{script.get(), menu.get()}));
    menu.reset();
    EXPECT_EQ(CProcess::Top(), script.get());
    EXPECT_TRUE(CProcess::IsTopNamed("Script"));
    EXPECT_FALSE(CProcess::IsTopNamed("script")) << "names compare with case";
}

TEST_F(ProcessStackTest, FindSearchesFromTheTop) {
    CProcess lower("Battle");
    CProcess other("Script");
    CProcess upper("Battle");
    // Find returns the position just past the match, so the process found is *(pos - 1). begin()
    // means no match and must not be stepped back from. Of the two Battle processes the upper one
    // wins.
    auto pos = CProcess::Find("Battle");
    ASSERT_NE(pos, ProcessStack().begin());
    EXPECT_EQ(*(pos - 1), &upper);
    pos = CProcess::Find("Script");
    EXPECT_EQ(*(pos - 1), &other);
    EXPECT_EQ(CProcess::Find("Camp"), ProcessStack().begin());
    EXPECT_EQ(CProcess::Find(nullptr), ProcessStack().begin());
    EXPECT_TRUE(upper.IsNamed("Battle"));
    EXPECT_FALSE(upper.IsNamed("Battl"));
}

TEST_F(ProcessStackTest, BringToTopRotatesTheRestDown) {
    CProcess a("A"), b("B"), c("C"), d("D");
    // The processes above b each move down one place and keep their order: A B C D becomes A C D
    // B.
    EXPECT_EQ(CProcess::BringToTop(&b), &b);
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{&a, &c, &d, &b}));
    EXPECT_EQ(CProcess::BringToTop(&b), &b) << "already on top";
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{&a, &c, &d, &b}));
    EXPECT_EQ(CProcess::BringToTop(nullptr), nullptr);

    auto gone = std::make_unique<CProcess>("E");
    CProcess* stray = gone.get();
    // This removes only the pointer; the process itself still lives, so BringToTop must tell from
    // the stack that it is absent and return null.
    ProcessStack().pop_back();  // a process that is not on the stack
    EXPECT_EQ(CProcess::BringToTop(stray), nullptr);
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{&a, &c, &d, &b}));
    gone.reset();  // destroying it leaves the stack alone
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{&a, &c, &d, &b}));
}

TEST_F(ProcessStackTest, DefaultSlotsLetEverythingThrough) {
    CProcess p("EffTest");
    EXPECT_EQ(p.Update(1.0 / 60), 1);
    EXPECT_EQ(p.Draw(), 1);
    EXPECT_EQ(p.WndProc(nullptr, 0x0100, 0, 0), 1);
}
