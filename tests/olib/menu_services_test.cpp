// The menu layer's episode hooks: order, restarts after changes, and no
// hook called twice in one notification.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "olib/menu_services.h"

namespace {

struct call_t {
    char who;
    bool opening, flag;
    int value;
    friend bool operator==(const call_t&, const call_t&) = default;
};

// The hooks' owners: a name, the calls heard, and what to do on a call.
struct owner_t {
    char who;
    std::vector<call_t>* heard;
    std::vector<owner_t*>* registered;  // owners to unregister at the end
    owner_t* add_on_call = nullptr;     // registered when called
    bool remove_self_on_call = false;
    owner_t* remove_on_call = nullptr;
};

void record(bool opening, bool flag, void* data, int value) {
    auto* owner = static_cast<owner_t*>(data);
    owner->heard->push_back({owner->who, opening, flag, value});
    if (owner->add_on_call) {
        EXPECT_TRUE(RegisterMessageHook(&record, owner->add_on_call));
        owner->registered->push_back(owner->add_on_call);
        owner->add_on_call = nullptr;
    }
    if (owner->remove_self_on_call) {
        owner->remove_self_on_call = false;
        EXPECT_TRUE(UnregisterMessageHook(&record, owner));
    }
    if (owner_t* other = owner->remove_on_call) {
        owner->remove_on_call = nullptr;
        EXPECT_TRUE(UnregisterMessageHook(&record, other));
    }
}

class MessageHookTest : public ::testing::Test {
protected:
    void SetUp() override { base_count = MessageHookCount(); }
    void TearDown() override {
        for (owner_t* o : registered)
            while (UnregisterMessageHook(&record, o)) {
            }
        EXPECT_EQ(MessageHookCount(), base_count);
    }
    owner_t& make(char who) {
        owners.push_back(std::make_unique<owner_t>(owner_t{who, &heard, &registered}));
        return *owners.back();
    }
    void add(owner_t& o) {
        EXPECT_TRUE(RegisterMessageHook(&record, &o));
        registered.push_back(&o);
    }
    std::string order() const {
        std::string s;
        for (const call_t& c : heard) s += c.who;
        return s;
    }

    std::size_t base_count = 0;
    std::vector<std::unique_ptr<owner_t>> owners;
    std::vector<owner_t*> registered;
    std::vector<call_t> heard;
};

TEST_F(MessageHookTest, OpeningWalksFromTheFrontAndClosingFromTheBackWithTheirArguments) {
    owner_t &a = make('a'), &b = make('b'), &c = make('c');
    add(a);
    add(b);
    add(c);
    EXPECT_EQ(MessageHookCount(), base_count + 3);

    NotifyMessageHooks(true, true);  // an opening never passes the flag
    EXPECT_EQ(order(), "abc");
    for (const call_t& call : heard) EXPECT_EQ(call, (call_t{call.who, true, false, 0}));

    heard.clear();
    NotifyMessageHooks(false, true);
    EXPECT_EQ(order(), "cba");
    for (const call_t& call : heard) EXPECT_EQ(call, (call_t{call.who, false, true, 0}));
}

TEST_F(MessageHookTest, UnregisterRemovesTheFirstMatchingPairOnly) {
    owner_t &a = make('a'), &b = make('b');
    add(a);
    add(b);
    add(a);  // the same pair twice stands twice
    EXPECT_FALSE(UnregisterMessageHook(&record, &heard)) << "an owner never registered";
    EXPECT_TRUE(UnregisterMessageHook(&record, &a));
    NotifyMessageHooks(true, false);
    EXPECT_EQ(order(), "ba");
}

TEST_F(MessageHookTest, AHookRemovingItselfRestartsTheWalkWithoutCallingAnyHookTwice) {
    owner_t &a = make('a'), &b = make('b'), &c = make('c');
    add(a);
    add(b);
    add(c);
    b.remove_self_on_call = true;
    NotifyMessageHooks(true, false);
    EXPECT_EQ(order(), "abc");
    EXPECT_EQ(MessageHookCount(), base_count + 2);

    // Now a, c, b. Closing walks from the back: b removes a, which was not
    // called yet; the restart skips b and calls c.
    heard.clear();
    add(b);
    b.remove_on_call = &a;
    NotifyMessageHooks(false, false);
    EXPECT_EQ(order(), "bc");
}

TEST_F(MessageHookTest, AHookRegisteredDuringTheWalkIsNotCalledInIt) {
    owner_t &a = make('a'), &b = make('b'), &late = make('z');
    add(a);
    add(b);
    a.add_on_call = &late;
    NotifyMessageHooks(true, false);
    EXPECT_EQ(order(), "ab");

    heard.clear();
    NotifyMessageHooks(true, false);
    EXPECT_EQ(order(), "abz") << "the next notification calls it";
}

}  // namespace
