/*
 * Checks a callable that pairs an object with one of its methods: when it counts as assigned,
 * which object and body a call reaches, and when two are equal.
 */
#include <gtest/gtest.h>

#include "platform/vcl/Method.h"

namespace {

struct Base : vcl::TObject {
    int calls = 0;
    int Add(int a, int b) {
        ++calls;
        return a + b;
    }
};

// Changes extra instead of calls, so a test can tell from the counters which method ran.
struct Derived : Base {
    int extra = 0;
    int Twice(int a, int b) {
        extra += 2;
        return 2 * (a + b);
    }
};

using TAddEvent = vcl::TMethod<int(int, int)>;

TEST(Method, EmptyUntilBoundAndAfterClear) {
    TAddEvent event;
    EXPECT_FALSE(event.Assigned());
    EXPECT_EQ(event(1, 2), 0); // calling an empty pointer does nothing
    Base object;
    event = TAddEvent(&object, &Base::Add);
    EXPECT_TRUE(event.Assigned());
    event.Clear();
    EXPECT_FALSE(event);
    EXPECT_EQ(object.calls, 0);
    // A null object leaves the event unassigned even though the method is valid.
    EXPECT_FALSE(TAddEvent(static_cast<Base*>(nullptr), &Base::Add).Assigned());
}

TEST(Method, CallsTheBoundMethodOfTheBoundObject) {
    Derived first;
    Derived second;
    TAddEvent add(&first, &Base::Add);
    TAddEvent twice(&second, &Derived::Twice);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(twice(2, 3), 10);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.extra, 0);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(second.extra, 2);
    EXPECT_EQ(add, TAddEvent(&first, &Base::Add));
    // Equality needs both halves to match: here only the object differs, below only the method.
    EXPECT_NE(add, TAddEvent(&second, &Base::Add));
    EXPECT_NE(add, TAddEvent(&first, &Derived::Twice));
}

} // namespace
