// Draw nodes with a bone and children: the state children get, the order
// they are drawn in, hiding by opacity, the child list's insertions and
// moving a node between parents.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "device_fixture.h"
#include "olib/has_children.h"
#include "olib/transform.h"

namespace {

using namespace orvik;
namespace math = platform::math;
using HasChildrenTest = olib_test::device_test_t;

// Records each pass it gets, with the state's translation and opacity.
class probe_t : public draw::node_t {
public:
    struct seen_t {
        char pass;
        int id;
        float x;
        double opacity;
    };
    // UpdateV2::node_t is a virtual base, so the most derived class has to construct it itself;
    // the call inside draw::node_t is not used for it.
    probe_t(const std::shared_ptr<probe_t>& self, int id_, std::int32_t priority, std::vector<seen_t>* log_)
        : UpdateV2::node_t(self), draw::node_t(self, priority), id(id_), log(log_) {}
    // Row 3 of the matrix holds the translation, so m[3][0] is the x offset the child would be
    // drawn at.
    void draw_unsorted(const draw::state_t& s) override { log->push_back({'p', id, s.transform->m[3][0], s.opacity}); }
    void draw_sorted(const draw::state_t& s) override { log->push_back({'d', id, s.transform->m[3][0], s.opacity}); }
    int id;
    std::vector<seen_t>* log;
};

std::shared_ptr<probe_t> probe(int id, std::int32_t priority, std::vector<probe_t::seen_t>& log) {
    // The helper supplies the constructor's first argument, the pointer to the object itself; only
    // the other three are passed here.
    return pre_shared::make_shared<probe_t>(id, priority, &log);
}

TEST_F(HasChildrenTest, ChildrenGetTheCombinedStatePreparedInListOrderAndDrawnInDrawOrder) {
    std::vector<probe_t::seen_t> log;
    auto parent = pre_shared::make_shared<draw::has_children_t>(0);
    parent->set_transform(std::make_shared<const graphic::matrix_t>(math::translation(10, 0, 0)));
    parent->set_opacity(0.5);
    // The node with the higher priority is added first, so insertion order (1, 2) and draw order
    // (2, 1) differ and the log can tell them apart.
    auto late = probe(1, 5, log), early = probe(2, -5, log);
    ASSERT_EQ(parent->add_child(late), late);
    ASSERT_EQ(parent->add_child(early), early);

    // The root moves by 3 and the parent by 10, so both children should see x = 13. The opacity
    // 0.5 is the parent's, as the root keeps the full value.
    const draw::state_t root(std::make_shared<const graphic::matrix_t>(math::translation(3, 0, 0)));
    parent->draw_unsorted(root);
    parent->draw_sorted(root);
    ASSERT_EQ(log.size(), 4u);
    // The unsorted pass visits children as they were added; the sorted pass goes by rising
    // priority, -5 before 5.
    const char passes[] = {'p', 'p', 'd', 'd'};
    const int ids[] = {1, 2, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].pass, passes[i]) << i;
        EXPECT_EQ(log[i].id, ids[i]) << i;
        EXPECT_EQ(log[i].x, 13.0f) << i;  // local under parent
        EXPECT_EQ(log[i].opacity, 0.5) << i;
    }
}

TEST_F(HasChildrenTest, IdentityBoneSharesTheParentsTransform) {
    std::vector<probe_t::seen_t> log;
    auto parent = pre_shared::make_shared<draw::has_children_t>(0);
    const graphic::matrix_t* seen = nullptr;
    // Keeps only the address of the matrix it was drawn with. The test holds the matrix itself
    // until the comparison, so the address cannot be reused in between.
    struct keep_t : draw::node_t {
        keep_t(const std::shared_ptr<keep_t>& self, const graphic::matrix_t** out_)
            : UpdateV2::node_t(self), draw::node_t(self), out(out_) {}
        void draw_sorted(const draw::state_t& s) override { *out = s.transform.get(); }
        const graphic::matrix_t** out;
    };
    auto child = pre_shared::make_shared<keep_t>(&seen);
    (void)parent->add_child(child);
    // A translation is used so that the shared identity matrix cannot pass for the parent's one.
    const auto m = std::make_shared<const graphic::matrix_t>(math::translation(3, 0, 0));
    const draw::state_t root(m);
    parent->draw_sorted(root);
    EXPECT_EQ(seen, m.get());
}

TEST_F(HasChildrenTest, OpacityZeroOwnOrInheritedHidesTheChildrenButStillPreparesThem) {
    // The first round sets opacity 0 on the node that owns the child, the second on the node above
    // it. There the zero arrives through the product of opacities, 0 * 1 = 0.
    for (bool own : {true, false}) {
        std::vector<probe_t::seen_t> log;
        auto outer = pre_shared::make_shared<draw::has_children_t>(0);
        auto inner = pre_shared::make_shared<draw::has_children_t>(0);
        (void)outer->add_child(inner);
        auto child = probe(1, 0, log);
        (void)inner->add_child(child);
        (own ? inner : outer)->set_opacity(0.0);
        const draw::state_t root(transform::identity());
        outer->draw_unsorted(root);
        outer->draw_sorted(root);
        // The single entry comes from the unsorted pass. Work done there must not rely on the
        // sorted pass following, since a hidden node skips it.
        ASSERT_EQ(log.size(), 1u) << own;
        EXPECT_EQ(log[0].pass, 'p');
    }
}

TEST_F(HasChildrenTest, InsertionsMoveTheDrawCounterAndDeadChildrenAreNotAppended) {
    auto parent = pre_shared::make_shared<draw::has_children_t>(0);
    std::vector<probe_t::seen_t> log;
    auto child = probe(1, 0, log);
    // The counter is read through the class and not through this list, so the test compares it
    // before and after instead of expecting a fixed number.
    const std::int32_t before = draw::container_t::order_counter();
    EXPECT_EQ(parent->children().insert_copy(child), child);
    EXPECT_NE(draw::container_t::order_counter(), before);
    EXPECT_EQ(parent->children().size(), 1u);

    // The node's only owner goes out of scope at the closing brace, so the weak pointer has
    // expired by the time it is inserted.
    std::weak_ptr<draw::node_t> gone;
    {
        auto temporary = probe(2, 0, log);
        gone = temporary;
    }
    const std::int32_t after_first = draw::container_t::order_counter();
    // Inserting an expired pointer returns null and leaves both the counter and the size alone, so
    // it does not disturb the draw order.
    EXPECT_EQ(parent->children().insert_copy(gone), nullptr);
    EXPECT_EQ(draw::container_t::order_counter(), after_first);
    EXPECT_EQ(parent->children().size(), 1u);

    // The test still owns the child here, so the empty list comes from the removal itself and not
    // from the child's death.
    parent->remove_child(child);
    EXPECT_EQ(parent->children().size(), 0u);
    EXPECT_FALSE(parent->children().any_alive());
}

TEST_F(HasChildrenTest, SetDrawParentMovesANodeOnceAndRefusesNoParentOrTheSameOne) {
    auto a = pre_shared::make_shared<draw::has_children_t>(0);
    auto b = pre_shared::make_shared<draw::has_children_t>(0);
    auto node = pre_shared::make_shared<draw::has_children_t>(0);
    // The result tells whether the parent changed. A null parent is refused, and so is the present
    // one, which keeps the node from being listed twice in a.
    EXPECT_FALSE(draw::set_draw_parent(*node, nullptr));
    EXPECT_TRUE(draw::set_draw_parent(*node, a));
    EXPECT_FALSE(draw::set_draw_parent(*node, a));
    EXPECT_EQ(a->children().size(), 1u);
    // Moving to b also takes the node out of a, so it is never drawn by both. The node's link to
    // its parent is weak and has to be locked to be compared.
    EXPECT_TRUE(draw::set_draw_parent(*node, b));
    EXPECT_EQ(a->children().size(), 0u);
    EXPECT_EQ(b->children().size(), 1u);
    EXPECT_EQ(node->parent.lock(), b);
}

TEST_F(HasChildrenTest, MakeHasChildrenAttachesToTheCurrentDrawContainer) {
    auto container = std::make_shared<draw::container_t>();
    // The container must be published before the node is made, because make_has_children takes no
    // container argument and attaches to the published one.
    UpdateV2::publish_draw_container(container);
    auto node = draw::make_has_children(0x7FFE0001);
    EXPECT_EQ(node->priority(), 0x7FFE0001);
    EXPECT_TRUE(node->attached());
    EXPECT_EQ(container->size(), 1u);
    // Clears the published container so that nodes made by later tests do not attach to this one.
    UpdateV2::publish_draw_container(nullptr);
}

}  // namespace
