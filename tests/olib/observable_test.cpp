#include "olib/observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using orvik::OBSERVABLE::reactive_value_t;
using orvik::OBSERVABLE::subject_t;
using orvik::OBSERVABLE::token_t;

namespace {

// What each observer saw, as "name:value" in arrival order.
struct journal_t {
    std::vector<std::string> lines;
    auto writer(const std::string& name) {
        return [this, name](const int& v) { lines.push_back(name + ":" + std::to_string(v)); };
    }
};

using lines_t = std::vector<std::string>;

}  // namespace

TEST(Observable, ValuesReachObserversInSubscriptionOrder) {
    subject_t<int> subject;
    journal_t j;
    const token_t a = subject.subscribe(j.writer("a"), {});
    const token_t b = subject.subscribe(j.writer("b"), {});
    EXPECT_TRUE(subject.notify(1));
    EXPECT_TRUE(subject.notify(2));
    EXPECT_EQ(j.lines, (lines_t {"a:1", "b:1", "a:2", "b:2"}));
}

TEST(Observable, PublishingFromACallbackIsQueuedBehindTheCurrentValue) {
    // a publishes 2 on 1, b publishes 3 on 2: every observer sees 1, 2, 3.
    subject_t<int> subject;
    journal_t j;
    const token_t a = subject.subscribe(
        [&](const int& v) {
            j.writer("a")(v);
            if (v == 1) subject.notify(2);
        },
        {});
    const token_t b = subject.subscribe(
        [&](const int& v) {
            j.writer("b")(v);
            if (v == 2) subject.notify(3);
        },
        {});
    const token_t c = subject.subscribe(j.writer("c"), {});
    subject.notify(1);
    EXPECT_EQ(j.lines, (lines_t {"a:1", "b:1", "c:1", "a:2", "b:2", "c:2", "a:3", "b:3", "c:3"}));
    // The queue is empty again: the next value goes straight out.
    j.lines.clear();
    subject.notify(4);
    EXPECT_EQ(j.lines, (lines_t {"a:4", "b:4", "c:4"}));
}

TEST(Observable, ADroppedTokenEndsTheSubscriptionAtOnce) {
    subject_t<int> subject;
    journal_t j;
    token_t b;
    const token_t a = subject.subscribe(
        [&](const int& v) {
            j.writer("a")(v);
            b.reset();  // drops b's token while 1 is being delivered
        },
        {});
    b = subject.subscribe(j.writer("b"), {});
    subject.notify(1);
    subject.notify(2);
    EXPECT_EQ(j.lines, (lines_t {"a:1", "a:2"}));

    // An owner given to subscribe_for works as a token.
    auto owner = std::make_shared<std::string>("panel");
    EXPECT_TRUE(subject.subscribe_for(owner, j.writer("o"), {}));
    j.lines.clear();
    subject.notify(3);
    owner.reset();
    subject.notify(4);
    EXPECT_EQ(j.lines, (lines_t {"a:3", "o:3", "a:4"}));
}

TEST(Observable, ObserversAddedDuringADelivery) {
    // Added by a callback that is not the last one: receives the value being
    // delivered. Added by the last one: the walk has seen the end, so it
    // waits for the next value.
    struct case_t {
        bool adder_is_last;
        lines_t expected;
    } cases[] = {
        {false, {"added:1", "added:2"}},
        {true, {"added:2"}},
    };
    for (const auto& c : cases) {
        subject_t<int> subject;
        journal_t j;
        token_t added;
        const token_t adder = subject.subscribe(
            [&](const int& v) {
                if (v == 1) added = subject.subscribe(j.writer("added"), {});
            },
            {});
        const token_t other = c.adder_is_last ? token_t() : subject.subscribe([](const int&) {}, {});
        subject.notify(1);
        subject.notify(2);
        EXPECT_EQ(j.lines, c.expected) << c.adder_is_last;
    }
}

TEST(Observable, CompletionReachesEachObserverOnce) {
    std::vector<std::string> heard;
    auto subject = std::make_unique<subject_t<int>>();
    const token_t t = subject->subscribe({}, [&](const bool& f) { heard.push_back(f ? "t" : "f"); });
    journal_t j;
    const token_t v = subject->subscribe(j.writer("v"), {});

    EXPECT_TRUE(subject->set_and_notify(false));
    EXPECT_FALSE(subject->set_and_notify(true));
    EXPECT_EQ(heard, (lines_t {"f"}));
    // Value observers were dropped with the completion.
    subject->notify(5);
    EXPECT_TRUE(j.lines.empty());

    // A late subscriber hears the final value at once and is not kept.
    bool late = true;
    const token_t none = subject->subscribe(j.writer("late"), [&](const bool& f) { late = f; });
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(late);
    auto owner = std::make_shared<int>(1);
    late = true;
    EXPECT_FALSE(subject->subscribe_for(owner, j.writer("late"), [&](const bool& f) { late = f; }));
    EXPECT_FALSE(late);
    subject.reset();  // already completed: nobody is told again
    EXPECT_EQ(heard, (lines_t {"f"}));
}

TEST(Observable, DestroyingALiveSubjectCompletesItWithTrue) {
    std::vector<bool> heard;
    auto owner = std::make_shared<int>(0);
    token_t token;
    {
        subject_t<int> subject;
        token = subject.subscribe({}, [&](const bool& f) { heard.push_back(f); });
        EXPECT_TRUE(subject.subscribe_for(owner, {}, [&](const bool& f) { heard.push_back(f); }));
        // An expired completion observer is not called.
        const token_t gone = subject.subscribe({}, [&](const bool& f) { heard.push_back(!f); });
    }
    EXPECT_EQ(heard, (std::vector<bool> {true, true}));
}

TEST(Observable, CompletingFromInsideAValueCallback) {
    // The walk in progress must survive its list being emptied under it.
    subject_t<int> subject;
    journal_t j;
    bool final_value = true;
    const token_t a = subject.subscribe(
        [&](const int& v) {
            j.writer("a")(v);
            subject.notify(v + 1);  // queued, but nobody is left to take it
            EXPECT_TRUE(subject.set_and_notify(false));
        },
        [&](const bool& f) { final_value = f; });
    const token_t b = subject.subscribe(j.writer("b"), {});
    subject.notify(1);
    EXPECT_EQ(j.lines, (lines_t {"a:1"}));
    EXPECT_FALSE(final_value);
    EXPECT_TRUE(subject.completed());
}

TEST(Observable, ACompletionObserverThatPublishesOrCompletesAgain) {
    // From its completion callback an observer publishes a value, completes
    // again and subscribes anew: the subject has completed once and for all,
    // so the value reaches nobody, the second completion is refused and the
    // new subscriber hears the final value at once.
    subject_t<int> subject;
    journal_t j;
    const token_t values = subject.subscribe(j.writer("v"), {});
    lines_t heard;
    token_t late = std::make_shared<int>(0);
    const token_t first = subject.subscribe({}, [&](const bool& f) {
        heard.push_back(std::string("first:") + (f ? "t" : "f"));
        EXPECT_TRUE(subject.notify(9));
        EXPECT_FALSE(subject.set_and_notify(true));
        late = subject.subscribe({}, [&](const bool& g) { heard.push_back(std::string("late:") + (g ? "t" : "f")); });
    });
    const token_t second = subject.subscribe({}, [&](const bool& f) {
        heard.push_back(std::string("second:") + (f ? "t" : "f"));
    });
    EXPECT_TRUE(subject.set_and_notify(false));
    EXPECT_EQ(heard, (lines_t {"first:f", "late:f", "second:f"}));
    EXPECT_EQ(late, nullptr);
    EXPECT_TRUE(j.lines.empty());
}

TEST(Observable, EmptyCallbacksAndOwners) {
    subject_t<int> subject;
    // A token comes back even when nothing is registered.
    EXPECT_NE(subject.subscribe({}, {}), nullptr);
    journal_t j;
    // No owner: nothing is registered, yet the live subject answers true
    // as it does for empty callbacks; only a completed one answers false.
    EXPECT_TRUE(subject.subscribe_for(nullptr, j.writer("x"), j.writer("x")));
    EXPECT_TRUE(subject.subscribe_for(std::make_shared<int>(0), {}, {}));
    subject.notify(1);
    EXPECT_TRUE(j.lines.empty());
}

TEST(Observable, ACallbackThatThrowsLeavesTheSubjectUsable) {
    subject_t<int> subject;
    journal_t j;
    const token_t a = subject.subscribe(
        [&](const int& v) {
            if (v == 1) throw std::runtime_error("observer failed");
            j.writer("a")(v);
        },
        {});
    EXPECT_THROW(subject.notify(1), std::runtime_error);
    subject.notify(2);  // delivered at once, not queued behind a dead delivery
    EXPECT_EQ(j.lines, (lines_t {"a:2"}));
}

TEST(ReactiveValue, NewObserversGetTheCurrentValueThenEveryChange) {
    reactive_value_t<int> value(7);
    journal_t j;
    const token_t a = value.subscribe(j.writer("a"), {});
    EXPECT_EQ(j.lines, (lines_t {"a:7"}));
    EXPECT_FALSE(value.set(7));  // unchanged: nobody is called
    EXPECT_TRUE(value.set(8));
    auto owner = std::make_shared<int>(0);
    EXPECT_TRUE(value.subscribe_for(owner, j.writer("o"), {}));
    // Without an owner the value is told once and never again.
    EXPECT_TRUE(value.subscribe_for(nullptr, j.writer("once"), {}));
    EXPECT_TRUE(value.set(9));
    EXPECT_EQ(j.lines, (lines_t {"a:7", "a:8", "o:8", "once:8", "a:9", "o:9"}));
    EXPECT_EQ(value.get(), 9);
}

TEST(ReactiveValue, HoldStoresWithoutDelivering) {
    reactive_value_t<int> value(0);
    journal_t j;
    const token_t a = value.subscribe(j.writer("a"), {});
    value.set_hold(true);
    EXPECT_TRUE(value.set(3));
    EXPECT_EQ(value.get(), 3);
    value.set_hold(false);
    value.set(4);
    EXPECT_EQ(j.lines, (lines_t {"a:0", "a:4"}));
}

TEST(ReactiveValue, ASetDuringADeliveryArrivesAfterTheCurrentValue) {
    // The first observer raises 1 to 2: the second must still see 1 first.
    reactive_value_t<int> value(0);
    journal_t j;
    const token_t a = value.subscribe(
        [&](const int& v) {
            j.writer("a")(v);
            if (v == 1) value.set(2);
        },
        {});
    const token_t b = value.subscribe(j.writer("b"), {});
    j.lines.clear();
    value.set(1);
    EXPECT_EQ(j.lines, (lines_t {"a:1", "b:1", "a:2", "b:2"}));
}
