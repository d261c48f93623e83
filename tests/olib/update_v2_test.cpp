/*
 * Checks the containers that hold nodes and walk them (advancer, draw, render, inputter and
 * suicider), their registries and the keep-alive list. The probe nodes attach themselves in their
 * constructors to the container current at that moment, so a test first publishes or registers one
 * and holds on to it, because the registries keep weak pointers. The probes push signed ids into a
 * trace owned by the test, which is then compared with the expected order of calls. Much of the
 * advancer part is about lists that change while they are walked, through nodes made, destroyed,
 * moved or re-prioritised inside a callback.
 */
#include "olib/update_v2.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "olib/log_capture.h"

using namespace orvik;
using olib_test::log_capture_t;

namespace {

// An advancer node that records its id when advanced and then runs an
// optional action (make, kill or re-prioritise nodes, walk again ...).
class probe_t : public advancer::node_t {
public:
    // The owner comes from pre_shared::make_shared, which is why callers pass the arguments from
    // trace on. UpdateV2::node_t is a virtual base, so this most derived class has to initialise
    // it itself.
    probe_t(const std::shared_ptr<probe_t>& owner, std::vector<int>* trace, int id, std::int32_t priority)
        : UpdateV2::node_t(owner), advancer::node_t(owner, priority), trace_(trace), id_(id) {
        // Attaching here means a node made inside a callback joins the container while that
        // container is being walked.
        UpdateV2::attach_to_advancer(*this);
    }
    void advance(const inputter::state_t&) override {
        // The id is recorded before the action runs, so a node whose action throws still shows in
        // the trace.
        trace_->push_back(id_);
        if (action) action(*this);
    }
    // The negative id tells a release from an advance in the same trace.
    void release() override { trace_->push_back(-id_); }

    std::function<void(probe_t&)> action;

private:
    std::vector<int>* trace_;
    int id_;
};

// A fresh published advancer container and a trace of advances per test.
class AdvancerWalk : public ::testing::Test {
protected:
    // Also called by a test body to start over with an empty container for its next case.
    void SetUp() override {
        container = std::make_shared<advancer::container_t>();
        UpdateV2::publish_advancer_container(container);
    }
    // Takes the container out of its published place, so that nodes of later tests do not attach
    // to it.
    void TearDown() override { UpdateV2::publish_advancer_container(nullptr); }

    std::shared_ptr<probe_t> make(int id, std::int32_t priority = 0) {
        return pre_shared::make_shared<probe_t>(&trace, id, priority);
    }
    // Ids start at 1 while indexes start at 0: nodes[3] has the id 4.
    std::vector<std::shared_ptr<probe_t>> make_many(int count) {
        std::vector<std::shared_ptr<probe_t>> nodes;
        for (int i = 1; i <= count; ++i) nodes.push_back(make(i));
        return nodes;
    }
    void walk() { container->walk_sorted(state); }

    std::shared_ptr<advancer::container_t> container;
    inputter::state_t state;
    std::vector<int> trace;
};

}  // namespace

TEST_F(AdvancerWalk, PrioritiesOrderTheWalkAndTiesKeepInsertionOrder) {
    auto a = make(1, 5);
    auto b = make(2, -2);
    auto c = make(3, 0);
    auto d = make(4, 5);
    auto e = make(5, INT32_MIN + 1);  // runner drivers
    auto f = make(6, INT32_MAX - 1);  // the 3D layer
    auto g = make(7, 0);
    walk();
    EXPECT_EQ(trace, (std::vector<int>{5, 2, 3, 7, 1, 4, 6}));
}

TEST_F(AdvancerWalk, ChangedPriorityResortsBeforeTheNextSortedWalk) {
    auto a = make(1, 0);
    auto b = make(2, 1);
    auto c = make(3, 2);
    walk();
    // Re-prioritised during the walk: this walk keeps its order.
    a->action = [&](probe_t&) { c->set_priority(-1); };
    walk();
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    a->action = nullptr;
    // The change made during the walk is remembered as a request, which the next outermost sorted
    // walk carries out before visiting.
    EXPECT_TRUE(container->sort_pending());
    trace.clear();
    walk();
    EXPECT_EQ(trace, (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(container->sort_pending());
    // Setting the same priority does not ask for a sort.
    c->set_priority(-1);
    EXPECT_FALSE(container->sort_pending());
}

TEST_F(AdvancerWalk, NodeMadeDuringAWalkIsWalkedInTheSameWalk) {
    std::vector<std::shared_ptr<probe_t>> made;
    auto a = make(1, 0);
    auto b = make(2, 10);
    // The check for an empty list limits this to one new node, although a is advanced again in the
    // second walk.
    a->action = [&](probe_t&) {
        // Appended at the back, so walked after b although its priority is lower.
        if (made.empty()) made.push_back(make(3, -5));
    };
    walk();
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
    trace.clear();
    walk();
    EXPECT_EQ(trace, (std::vector<int>{3, 1, 2}));
}

TEST_F(AdvancerWalk, NodeThatKeepsMakingNodesStopsAtTheVisitLimit) {
    std::vector<std::shared_ptr<probe_t>> made;
    // The lambda refers to itself, so each node it makes gets the same action and the list grows
    // by one on each visit.
    std::function<void(probe_t&)> spawn = [&](probe_t&) {
        auto n = make(2);
        n->action = spawn;
        made.push_back(n);
    };
    auto first = make(1);
    first->action = spawn;
    // The plain walk would not end here, since each visit appends another node to visit.
    container->walk_limited(state);
    // One entry at the start: at most 2 * 1 + 100 visits.
    EXPECT_EQ(trace.size(), 102u);
    // The sorted walk has no limit; stop the chain first.
    for (auto& n : made) n->action = nullptr;
    first->action = nullptr;
    trace.clear();
    walk();
    // Each of the 102 visits made one node, so with the first there are 103 to walk.
    EXPECT_EQ(trace.size(), made.size() + 1);
}

TEST_F(AdvancerWalk, NodeDestroyedDuringAWalkIsSkippedAndLaterDropped) {
    auto nodes = make_many(3);
    // Dropping the last owner destroys the node at once; its entry stays in the list as a dead one
    // that the walk passes over.
    nodes[0]->action = [&](probe_t&) { nodes[1].reset(); };
    walk();
    EXPECT_EQ(trace, (std::vector<int>{1, 3}));
    // One dead of three: more than a fifth, so the walk compacted.
    EXPECT_EQ(container->size(), 2u);
    EXPECT_EQ(container->nesting(), 0);
}

TEST_F(AdvancerWalk, CompactsOnlyWhenMoreThanAFifthAreDead) {
    struct case_t {
        int dead;
        std::size_t size_after;
    };
    // Two dead of ten are exactly a fifth and stay; three of ten are more than a fifth, so the
    // list shrinks to 7.
    for (const case_t c : {case_t{2, 10u}, case_t{3, 7u}}) {
        SCOPED_TRACE(c.dead);
        // Replaces the container, so that entries of the previous case do not count towards the
        // share of dead ones.
        SetUp();
        auto nodes = make_many(10);
        // Kill inner ones, so that no insert trims them from the ends.
        for (int i = 1; i <= c.dead; ++i) nodes[i].reset();
        EXPECT_EQ(container->size(), 10u);
        walk();
        EXPECT_EQ(container->size(), c.size_after);
    }
}

TEST_F(AdvancerWalk, VisitLimitedWalkCompactsWithAnyDeadEntryWhenItStops) {
    std::vector<std::shared_ptr<probe_t>> made;
    std::function<void(probe_t&)> spawn = [&](probe_t&) {
        auto n = make(2);
        n->action = spawn;
        made.push_back(n);
    };
    auto nodes = make_many(10);
    nodes[5].reset();  // 1 dead of 10: below the one-fifth rule
    nodes[0]->action = spawn;
    // The ten entries at the start allow 2 * 10 + 100 = 120 visits. The chain of new nodes does
    // not end by itself, so it is the limit that stops the walk.
    container->walk_limited(state);
    for (auto& n : made) n->action = nullptr;
    // The walk stopped at its limit and dropped the dead entry.
    EXPECT_EQ(container->size(), 9u + made.size());
}

TEST_F(AdvancerWalk, InsertDropsDeadEntriesAtBothEnds) {
    auto nodes = make_many(5);
    nodes[0].reset();
    nodes[4].reset();
    nodes[2].reset();  // inner: stays until compaction
    // Destroying nodes does not touch the list by itself; the dead entries still count in its
    // size.
    EXPECT_EQ(container->size(), 5u);
    auto extra = make(6);
    // The insert trims 1 and 5 from the ends and adds 6, which leaves 2, the dead 3, 4 and 6.
    EXPECT_EQ(container->size(), 4u);
    walk();
    EXPECT_EQ(trace, (std::vector<int>{2, 4, 6}));
}

TEST_F(AdvancerWalk, NestedWalkNeverCompactsNorSorts) {
    auto nodes = make_many(6);
    bool nested = false;
    std::size_t size_in_nested = 0;
    bool sort_pending_in_nested = false;
    std::vector<int> inner;
    nodes[0]->action = [&](probe_t&) {
        // The inner walk visits this node again, and without this return it would start walks
        // without end.
        if (nested) return;
        nested = true;
        // Four dead of six are far over a fifth, and the new priority asks for a sort, so an
        // outermost walk would have reason for both.
        for (int i = 1; i <= 4; ++i) nodes[i].reset();
        nodes[5]->set_priority(-10);
        // Marks where the inner walk begins in the shared trace, so that its visits can be copied
        // out alone.
        const std::size_t mark = trace.size();
        walk();
        inner.assign(trace.begin() + static_cast<std::ptrdiff_t>(mark), trace.end());
        size_in_nested = container->size();
        sort_pending_in_nested = container->sort_pending();
        nested = false;
    };
    walk();
    EXPECT_EQ(inner, (std::vector<int>{1, 6}));  // list order, not re-sorted
    // The outer walk is still in the middle of this list, so the inner one leaves the entries
    // where they are.
    EXPECT_EQ(size_in_nested, 6u);
    EXPECT_TRUE(sort_pending_in_nested);
    // The outer walk compacted (4 of 6 dead).
    EXPECT_EQ(container->size(), 2u);
}

TEST_F(AdvancerWalk, ExceptionLeavesTheWalkAndRestoresTheContainer) {
    auto nodes = make_many(3);
    nodes[1]->action = [](probe_t&) { throw std::runtime_error("node failed"); };
    EXPECT_THROW(walk(), std::runtime_error);
    EXPECT_EQ(trace, (std::vector<int>{1, 2}));
    // A count left above 0 would make later walks look nested, and they would neither compact nor
    // sort.
    EXPECT_EQ(container->nesting(), 0);
    nodes[1]->action = nullptr;
    trace.clear();
    walk();
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

TEST_F(AdvancerWalk, AttachingTwiceKeepsOneEntryAndMovingLeavesTheOldContainer) {
    auto a = make(1);
    EXPECT_TRUE(a->attached());
    // The constructor has attached the node already, so a second attach to the same container
    // reports false and adds no entry.
    EXPECT_FALSE(advancer::container_t::attach(container, *a));
    EXPECT_EQ(container->size(), 1u);

    auto other = std::make_shared<advancer::container_t>();
    EXPECT_TRUE(advancer::container_t::attach(other, *a));
    // No walk is running, so the old entry is removed at once instead of being emptied and kept.
    EXPECT_EQ(container->size(), 0u);
    EXPECT_EQ(other->size(), 1u);
    EXPECT_FALSE(advancer::container_t::attach(nullptr, *a));
}

TEST_F(AdvancerWalk, NodeMovedAwayDuringAWalkIsOnlyEmptiedUntilCompaction) {
    auto nodes = make_many(10);
    auto other = std::make_shared<advancer::container_t>();
    // The node with id 4 leaves before its turn, so the running walk passes over its entry.
    nodes[0]->action = [&](probe_t&) { advancer::container_t::attach(other, *nodes[3]); };
    walk();
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
    // One emptied entry of ten: kept until a later compaction.
    EXPECT_EQ(container->size(), 10u);
    // A direct call drops the emptied entry even though one of ten is below the share a walk
    // needs.
    container->compact();
    EXPECT_EQ(container->size(), 9u);
}

TEST_F(AdvancerWalk, DeadNodeIsNotInserted) {
    // A node whose owner is gone (here: never had one) cannot be inserted.
    probe_t orphan(std::shared_ptr<probe_t>(), &trace, 1, 0);
    EXPECT_FALSE(orphan.attached());
    // The failed insert gives null and leaves the list as it was, with no dead entry to clear up
    // later.
    EXPECT_EQ(container->insert(orphan), nullptr);
    EXPECT_EQ(container->size(), 0u);
}

TEST_F(AdvancerWalk, ReleaseIsToldToEveryLiveNode) {
    auto nodes = make_many(3);
    nodes[1].reset();
    container->walk_release();
    EXPECT_EQ(trace, (std::vector<int>{-1, -3}));
}

// --- no current container ---

namespace {

class drawn_t : public draw::node_t {
public:
    drawn_t(const std::shared_ptr<drawn_t>& owner, std::vector<int>* trace, int id, std::int32_t priority, float depth)
        : UpdateV2::node_t(owner), draw::node_t(owner, priority, depth), trace_(trace), id_(id) {
        UpdateV2::attach_to_draw(*this);
    }
    // Negative ids mark the unsorted pass and positive ids the sorted one, so one trace can tell
    // the two apart.
    void draw_unsorted(const draw::state_t&) override { trace_->push_back(-id_); }
    void draw_sorted(const draw::state_t&) override { trace_->push_back(id_); }

private:
    std::vector<int>* trace_;
    int id_;
};

class rendered_t : public render::node_t {
public:
    rendered_t(const std::shared_ptr<rendered_t>& owner, std::vector<int>* trace, int id, float sort_value)
        : UpdateV2::node_t(owner), render::node_t(owner, sort_value), trace_(trace), id_(id) {
        UpdateV2::attach_to_render(*this);
    }
    // Negative ids stand for the prepare pass, positive ones for the render pass.
    void prepare(const render::render_state_t&) override { trace_->push_back(-id_); }
    void render(const render::render_state_t&) override { trace_->push_back(id_); }

private:
    std::vector<int>* trace_;
    int id_;
};

class input_probe_t : public inputter::node_t {
public:
    input_probe_t(const std::shared_ptr<input_probe_t>& owner, std::vector<int>* trace, int id, std::int32_t priority)
        : UpdateV2::node_t(owner), inputter::node_t(owner, priority), trace_(trace), id_(id) {
        // Keeps the result of attaching, so that a test can check it after construction.
        attached_at_birth = UpdateV2::attach_to_inputter(*this);
    }
    void input(const inputter::state_t&) override { trace_->push_back(id_); }
    bool attached_at_birth = false;

private:
    std::vector<int>* trace_;
    int id_;
};

// A suicider node that records how it left its container, and may act then.
class mortal_t : public suicider::node_t, public suicider::has_on_suicide {
public:
    mortal_t(const std::shared_ptr<mortal_t>& owner, std::vector<int>* trace, int id)
        : UpdateV2::node_t(owner), suicider::node_t(owner), trace_(trace), id_(id) {
        attached_at_birth = UpdateV2::attach_to_suicider(*this);
    }
    // Adding 1000 separates the destruction of a node from the notice it got before, so the trace
    // shows the order of the two.
    ~mortal_t() override { trace_->push_back(1000 + id_); }
    void on_suicide(bool drained) override {
        // A positive id means the container let the node go, a negative one that the node left
        // through suicide().
        trace_->push_back(drained ? id_ : -id_);
        if (action) action();
    }
    bool attached_at_birth = false;
    std::function<void()> action;

private:
    std::vector<int>* trace_;
    int id_;
};

// One object of several kinds.
class multi_t : public advancer::node_t, public suicider::node_t {
public:
    // Does not attach itself to a container, so it can be made without one and no error line is
    // logged.
    explicit multi_t(const std::shared_ptr<multi_t>& owner)
        : UpdateV2::node_t(owner), advancer::node_t(owner), suicider::node_t(owner) {}
    void advance(const inputter::state_t&) override {}
};

class NoContainer : public ::testing::Test {
protected:
    void SetUp() override {
        UpdateV2::publish_advancer_container(nullptr);
        UpdateV2::publish_draw_container(nullptr);
        UpdateV2::publish_render_container(nullptr);
        // Registries hold only weak pointers: nothing registered lives.
        ASSERT_EQ(UpdateV2::find_suicider_container(), nullptr);
        ASSERT_EQ(UpdateV2::find_inputter_container(), nullptr);
    }
    // As a member it exists before the test body runs, so it catches what the nodes log while
    // being constructed.
    log_capture_t capture;
    std::vector<int> trace;
};

}  // namespace

TEST_F(NoContainer, NodeIsNeverWalkedAndTheErrorLineIsLogged) {
    auto node = pre_shared::make_shared<probe_t>(&trace, 1, 0);
    EXPECT_FALSE(node->attached());
    EXPECT_EQ(capture.file_text(), u"olib\\oclUpdateV2(285): error: Container not found.\r\n");

    // A container published afterwards does not pick it up.
    auto container = std::make_shared<advancer::container_t>();
    UpdateV2::publish_advancer_container(container);
    auto later = pre_shared::make_shared<probe_t>(&trace, 2, 0);
    // Only the second node was made after publishing; the first is not attached afterwards, so the
    // trace holds just 2.
    container->walk_sorted(inputter::state_t{});
    EXPECT_EQ(trace, (std::vector<int>{2}));
    // The node still works by itself.
    node->advance(inputter::state_t{});
    EXPECT_EQ(trace, (std::vector<int>{2, 1}));
    UpdateV2::publish_advancer_container(nullptr);
}

TEST_F(NoContainer, EachKindLogsWithItsLine) {
    auto d = pre_shared::make_shared<drawn_t>(&trace, 1, 0, 1.0f);
    auto r = pre_shared::make_shared<rendered_t>(&trace, 1, 0.0f);
    auto i = pre_shared::make_shared<input_probe_t>(&trace, 1, 0);
    auto s = pre_shared::make_shared<mortal_t>(&trace, 1);
    EXPECT_FALSE(i->attached_at_birth);
    EXPECT_FALSE(s->attached_at_birth);
    EXPECT_EQ(capture.file_text(),
              u"olib\\oclUpdateV2(285): error: Container not found.\r\n"
              u"olib\\oclUpdateV2(285): error: Container not found.\r\n"
              u"olib\\oclUpdateV2(309): error: Container not found.\r\n"
              u"olib\\oclUpdateV2(309): error: Container not found.\r\n");
    // A node that was not attached has nothing to leave, so suicide() reports false.
    EXPECT_FALSE(s->suicide());
}

// --- draw, render and inputter order ---

namespace {

// The walks only pass their state on and these nodes never read it, so any
// storage serves for the state types defined by the drawing code.
alignas(64) const unsigned char g_state_storage[1024] = {};
const draw::state_t& no_draw_state = *reinterpret_cast<const draw::state_t*>(g_state_storage);
const render::render_state_t& no_render_state = *reinterpret_cast<const render::render_state_t*>(g_state_storage);

}  // namespace

TEST(DrawWalk, PriorityThenGreaterDepthFirstAndUnsortedPassInListOrder) {
    auto container = std::make_shared<draw::container_t>();
    UpdateV2::publish_draw_container(container);
    std::vector<int> trace;
    auto a = pre_shared::make_shared<drawn_t>(&trace, 1, 5, 0.2f);
    auto b = pre_shared::make_shared<drawn_t>(&trace, 2, 5, 0.7f);
    auto c = pre_shared::make_shared<drawn_t>(&trace, 3, 1, 0.0f);
    auto d = pre_shared::make_shared<drawn_t>(&trace, 4, INT32_MAX - 1, 1.0f);
    const draw::state_t& no_state = no_draw_state;
    container->walk(no_state);
    // The unsorted pass ignores priority and depth and calls draw_unsorted in the order of
    // creation.
    EXPECT_EQ(trace, (std::vector<int>{-1, -2, -3, -4}));
    trace.clear();
    container->walk_sorted(no_state);
    // Priority 1 comes first, then at priority 5 the depth 0.7 before 0.2, and last the node with
    // the near-maximum priority.
    EXPECT_EQ(trace, (std::vector<int>{3, 2, 1, 4}));

    // A changed depth re-sorts; setting the same values does not ask for it.
    a->set_depth(0.9f);
    EXPECT_TRUE(container->sort_pending());
    trace.clear();
    container->walk_sorted(no_state);
    EXPECT_EQ(trace, (std::vector<int>{3, 1, 2, 4}));
    a->set_depth(0.9f);
    a->set_priority(5);
    EXPECT_FALSE(container->sort_pending());

    trace.clear();
    // Both ends of the band belong to it: priorities 1 and 5 are drawn, and the node at INT32_MAX
    // - 1 is left out.
    container->walk_sorted_band(no_state, 1, 5);
    EXPECT_EQ(trace, (std::vector<int>{3, 1, 2}));
    UpdateV2::publish_draw_container(nullptr);
}

TEST(RenderWalk, LargerSortValuesRenderFirst) {
    auto container = std::make_shared<render::container_t>();
    UpdateV2::publish_render_container(container);
    std::vector<int> trace;
    auto a = pre_shared::make_shared<rendered_t>(&trace, 1, 1.0f);
    auto b = pre_shared::make_shared<rendered_t>(&trace, 2, 3.0f);
    auto c = pre_shared::make_shared<rendered_t>(&trace, 3, 1.0f);
    const render::render_state_t& no_state = no_render_state;
    container->walk(no_state);
    container->walk_sorted(no_state);
    // The first three entries are the prepare pass in list order. Then 3.0 renders first, and the
    // two nodes at 1.0 keep their order of creation.
    EXPECT_EQ(trace, (std::vector<int>{-1, -2, -3, 2, 1, 3}));
    a->set_sort_value(5.0f);
    trace.clear();
    container->walk_sorted(no_state);
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
    UpdateV2::publish_render_container(nullptr);
}

TEST(InputterWalk, KeepsInsertionOrderWhateverThePriority) {
    // The registry does not keep the container alive, so this pointer has to last as long as the
    // test needs it.
    auto container = inputter::container_registry_get(501);
    std::vector<int> trace;
    auto a = pre_shared::make_shared<input_probe_t>(&trace, 1, 0);
    auto b = pre_shared::make_shared<input_probe_t>(&trace, 2, INT32_MIN + 1);
    auto c = pre_shared::make_shared<input_probe_t>(&trace, 3, -5);
    EXPECT_TRUE(a->attached_at_birth);
    // Even a change after attaching does not move the node in this kind of container.
    c->set_priority(-100);
    container->walk_sorted(inputter::state_t{});
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

// --- suicider nodes ---

TEST(Suicider, SuicideTellsTheNodeAndMayDestroyIt) {
    std::vector<int> trace;
    auto container = suicider::container_registry_get(601);
    std::weak_ptr<mortal_t> weak;
    {
        auto node = pre_shared::make_shared<mortal_t>(&trace, 1);
        ASSERT_TRUE(node->attached_at_birth);
        EXPECT_EQ(node->container(), container.get());
        weak = node;
    }
    // The container owns it now, alone.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(container->size(), 1u);
    // The temporary lock ends with this statement, so the container remains the sole owner. The
    // raw pointer is valid only until suicide() drops that share.
    mortal_t* raw = weak.lock().get();
    EXPECT_TRUE(raw->suicide());
    EXPECT_TRUE(weak.expired());
    // The node is told first, with -1, and destroyed after that, with 1001.
    EXPECT_EQ(trace, (std::vector<int>{-1, 1001}));
    EXPECT_EQ(container->size(), 0u);
}

TEST(Suicider, SuicideOfADetachedNodeCallsNothing) {
    std::vector<int> trace;
    auto container = suicider::container_registry_get(602);
    auto node = pre_shared::make_shared<mortal_t>(&trace, 1);
    EXPECT_TRUE(node->suicide());
    EXPECT_FALSE(node->suicide());
    // The test still holds the node, so no destruction shows, and the second call adds no further
    // notice.
    EXPECT_EQ(trace, (std::vector<int>{-1}));
    // Having left, it can come back to the same container.
    EXPECT_TRUE(suicider::container_t::attach(container, *node));
    EXPECT_EQ(container->size(), 1u);
}

TEST(Suicider, DrainTellsEveryNodeLastFirstAndDrainsNodesMadeMeanwhile) {
    std::vector<int> trace;
    auto container = suicider::container_registry_get(603);
    // Draining an empty container is allowed and calls nothing.
    container->drain();
    EXPECT_TRUE(trace.empty());

    // Declared outside the block, so that node 4 outlives the drain and its 1004 comes last, when
    // the list is cleared.
    std::vector<std::shared_ptr<mortal_t>> late;
    {
        auto a = pre_shared::make_shared<mortal_t>(&trace, 1);
        auto b = pre_shared::make_shared<mortal_t>(&trace, 2);
        auto c = pre_shared::make_shared<mortal_t>(&trace, 3);
        // Runs while the drain is letting b go. The new node attaches to the same container, so
        // the drain has to pick it up before it goes on to a.
        b->action = [&] { late.push_back(pre_shared::make_shared<mortal_t>(&trace, 4)); };
    }
    container->drain();
    EXPECT_TRUE(container->empty());
    late.clear();
    // 3 goes, then 2 (which makes 4, drained next; the test still holds 4), then 1.
    EXPECT_EQ(trace, (std::vector<int>{3, 1003, 2, 1002, 4, 1, 1001, 1004}));
}

TEST(Suicider, MovingToAnotherContainerTellsTheNodeItWasDrained) {
    std::vector<int> trace;
    auto first = suicider::container_registry_get(604);
    auto node = pre_shared::make_shared<mortal_t>(&trace, 1);
    // Registered after the node was made, so the node starts in the first container.
    auto second = suicider::container_registry_get(605);
    EXPECT_FALSE(suicider::container_t::attach(first, *node));  // already there
    EXPECT_TRUE(suicider::container_t::attach(second, *node));
    // The positive id shows that a move counts as drained, not as suicide. Being told once also
    // shows that the refused attach above gave no notice.
    EXPECT_EQ(trace, (std::vector<int>{1}));
    EXPECT_EQ(first->size(), 0u);
    EXPECT_EQ(second->size(), 1u);
    EXPECT_EQ(node->container(), second.get());
}

TEST(Suicider, NodeOutlivingItsContainerForgetsIt) {
    std::vector<int> trace;
    auto container = suicider::container_registry_get(606);
    auto node = pre_shared::make_shared<mortal_t>(&trace, 1);
    // The node survives because the test holds it too; its link to the container must then read as
    // null instead of dangling.
    container.reset();
    EXPECT_EQ(node->container(), nullptr);
    EXPECT_FALSE(node->suicide());
}

// --- registries ---

TEST(Registry, NodesAttachToTheNewestLiveCoresContainer) {
    std::vector<int> trace;
    auto older = suicider::container_registry_get(701);
    auto newer = suicider::container_registry_get(702);
    auto a = pre_shared::make_shared<mortal_t>(&trace, 1);
    EXPECT_EQ(a->container(), newer.get());
    newer->drain();
    newer.reset();
    // With the newer container gone, the search falls back to the older one, which is still alive.
    auto b = pre_shared::make_shared<mortal_t>(&trace, 2);
    EXPECT_EQ(b->container(), older.get());
    EXPECT_EQ(UpdateV2::suicider_registry().find(702), nullptr);
    older->drain();
}

TEST(Registry, SequenceOrderSurvivesWrapAround) {
    UpdateV2::registry_t<int> registry(true);
    registry.set_sequence_for_testing(INT32_MAX - 1);
    auto a = registry.register_new(1, [] { return std::make_shared<int>(1); });  // INT32_MAX
    auto b = registry.register_new(2, [] { return std::make_shared<int>(2); });  // INT32_MIN
    // By plain comparison INT32_MAX would beat INT32_MIN and a would look newest; the order has to
    // hold across the wrap.
    EXPECT_EQ(registry.current(), b);
    b.reset();
    // Looking for the current object also erases the expired entry it meets, which the size below
    // shows.
    EXPECT_EQ(registry.current(), a);
    EXPECT_EQ(registry.size(), 1u);  // the expired entry was erased
    a.reset();
    EXPECT_EQ(registry.current(), nullptr);
}

TEST(Registry, SameKeyPointsToTheObjectTheCallerHolds) {
    auto first = inputter::container_registry_get(801);
    auto second = inputter::container_registry_get(801);
    // Getting a container for a used key makes a new one and points the key to it; the first stays
    // alive only through its holder.
    EXPECT_NE(first, second);
    EXPECT_EQ(UpdateV2::inputter_registry().find(801), second);
}

TEST(Registry, ApothanasiaContainerIsFoundLikeTheOthers) {
    auto keep = Apothanasia::container_registry_get(901);
    EXPECT_EQ(UpdateV2::find_apothanasia_container(), keep);
}

// --- keep-alive list ---

TEST(Apothanasia, TrimDropsDeadEntriesByThreshold) {
    Apothanasia::container_t keep;
    auto live = std::make_shared<int>(1);
    std::vector<std::shared_ptr<int>> dying;
    keep.push(live);
    for (int i = 0; i < 3; ++i) {
        // The list does not keep its entries alive: clearing this vector is what turns them into
        // dead ones.
        dying.push_back(std::make_shared<int>(i));
        keep.push(dying.back());
    }
    dying.clear();
    // Not over the threshold: only dead entries at the back go.
    EXPECT_TRUE(keep.trim());
    // Four entries are under the threshold of 8. The three dead ones stand behind the live one, so
    // trimming from the back reaches them.
    EXPECT_EQ(keep.size(), 1u);

    for (int i = 0; i < 8; ++i) {
        dying.push_back(std::make_shared<int>(i));
        keep.push(dying.back());
    }
    // A live entry at the back stops the trimming from that end, so the eight dead ones before it
    // go only if the whole list is swept.
    keep.push(live);
    dying.clear();
    // Ten entries over a threshold of 8: every dead one goes.
    EXPECT_TRUE(keep.trim());
    // The same object was pushed twice, and both entries stay, as the list does not merge
    // duplicates.
    EXPECT_EQ(keep.size(), 2u);
    EXPECT_EQ(keep.threshold(), 34u);

    live.reset();
    // Both remaining entries refer to the object just released, so nothing live is left and trim()
    // reports false.
    EXPECT_FALSE(keep.trim());
    keep.clear();
    // Clearing also takes the threshold back from 34 to its starting value.
    EXPECT_EQ(keep.threshold(), 8u);
}

// --- shared_from_this on nodes ---

TEST(NodeSelf, SharedFromThisGivesTheRequestedKind) {
    auto node = pre_shared::make_shared<multi_t>();
    std::shared_ptr<suicider::node_t> as_suicider = node->shared_from_this_as<suicider::node_t>();
    ASSERT_TRUE(as_suicider);
    // The two bases lie at different places in the object, so the pointer must be adjusted to the
    // suicider part, as the cast does.
    EXPECT_EQ(static_cast<suicider::node_t*>(node.get()), as_suicider.get());
    EXPECT_EQ(node->shared_from_this_as<multi_t>(), node);
    // The object is not a draw node, so asking for that kind gives null.
    EXPECT_EQ(node->shared_from_this_as<draw::node_t>(), nullptr);
    as_suicider.reset();
    // The object keeps no owning pointer to itself, which would stop it from ever being destroyed.
    EXPECT_EQ(node.use_count(), 1);
}
