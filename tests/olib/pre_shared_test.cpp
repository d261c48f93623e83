/*
 * Builds objects with pre_shared::make_shared, which passes the constructor the shared_ptr that
 * owns the object still being built. The tests follow that owner through success, a throwing
 * constructor and release, using a tally of destructor calls and weak pointers kept in
 * g_registered. That list outlives each test, so the tests that use it clear it first.
 */
#include "olib/pre_shared.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace orvik;

namespace {

// Counts constructions and destructions of the members of the classes below.
struct tally_t {
    int made = 0;
    int destroyed = 0;
};

struct member_t {
    explicit member_t(tally_t& t) : tally(t) { ++tally.made; }
    ~member_t() { ++tally.destroyed; }
    tally_t& tally;
};

std::vector<std::weak_ptr<void>> g_registered;

// Registers itself while it is being built, then optionally throws.
class self_registering_t : public virtual_t, public pre_shared::enable_pre_shared_from_this<self_registering_t> {
public:
    self_registering_t(const std::shared_ptr<self_registering_t>& owner, tally_t& tally, bool fail)
        : member_(tally), tally_(tally) {
        // Kept as a weak pointer, so the list neither raises the owner count nor keeps the object
        // alive.
        g_registered.push_back(owner);
        owner_count_in_constructor = owner.use_count();
        self_in_constructor = static_cast<bool>(shared_from_this());
        if (fail) throw std::runtime_error("constructor failed");
    }
    ~self_registering_t() override { ++tally_.destroyed; }

    long owner_count_in_constructor = 0;
    // Starts as true, so a false seen later must have been stored by the constructor.
    bool self_in_constructor = true;

private:
    // Fully built before the constructor body runs, so it is destroyed even when the body throws.
    member_t member_;
    tally_t& tally_;
};

// No weak self holder at all.
struct plain_t {
    plain_t(const std::shared_ptr<plain_t>& owner, int v) : value(v), had_owner(owner != nullptr) {}
    int value;
    bool had_owner;
};

struct alignas(64) aligned_t {
    explicit aligned_t(const std::shared_ptr<aligned_t>&) {}
    unsigned char bytes[64] = {};
};

}  // namespace

TEST(PreShared, OwnerIsValidInsideTheConstructorAndSelfIsSetAfterwards) {
    tally_t tally;
    g_registered.clear();
    auto object = pre_shared::make_shared<self_registering_t>(tally, false);
    ASSERT_TRUE(object);
    // A count of 1 shows that the constructor sees the owner itself, with no second copy held
    // meanwhile.
    EXPECT_EQ(object->owner_count_in_constructor, 1);
    // The weak self pointer is set by the factory once the constructor returned.
    EXPECT_FALSE(object->self_in_constructor);
    EXPECT_EQ(object->shared_from_this(), object);
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(g_registered[0].lock(), object);
    // get_deleter returns null for any other deleter type, so this proves which one the owner
    // carries.
    EXPECT_NE(std::get_deleter<pre_shared::detail::_deleter_t<self_registering_t>>(object), nullptr);

    object.reset();
    EXPECT_EQ(tally.destroyed, 2);  // the object and its member, once each
    EXPECT_TRUE(g_registered[0].expired());
}

TEST(PreShared, ThrowingConstructorLeavesNothingAliveAndDestroysNothingTwice) {
    tally_t tally;
    g_registered.clear();
    EXPECT_THROW(pre_shared::make_shared<self_registering_t>(tally, true), std::runtime_error);
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_TRUE(g_registered[0].expired());
    EXPECT_EQ(g_registered[0].lock(), nullptr);
    // The member was built and unwound by the language; the object's own
    // destructor never ran.
    EXPECT_EQ(tally.made, 1);
    // A count of 2 would mean that the object's destructor had run as well.
    EXPECT_EQ(tally.destroyed, 1);
    g_registered.clear();
}

TEST(PreShared, ClassWithoutWeakSelfHolderIsMadeToo) {
    auto object = pre_shared::make_shared<plain_t>(7);
    EXPECT_EQ(object->value, 7);
    EXPECT_TRUE(object->had_owner);
    // The owner passed to the constructor leaves no extra reference behind.
    EXPECT_EQ(object.use_count(), 1);
}

TEST(PreShared, ObjectKeepsItsAlignment) {
    auto object = pre_shared::make_shared<aligned_t>();
    // The address must be a multiple of 64, as alignas(64) demands.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object.get()) % 64, 0u);
}

TEST(PreShared, SharedFromThisOfAGoneObjectIsEmpty) {
    tally_t tally;
    g_registered.clear();
    auto object = pre_shared::make_shared<self_registering_t>(tally, false);
    // Taken while the object lives, this pointer does not keep it alive, so the reset below
    // destroys the object.
    std::weak_ptr<self_registering_t> weak = object->weak_from_this();
    EXPECT_FALSE(weak.expired());
    object.reset();
    EXPECT_TRUE(weak.expired());
    g_registered.clear();
}
