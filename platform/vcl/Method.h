// Method pointers: an object and one of its methods, or empty. Callers test a
// method pointer before each call; calling an empty one does nothing and
// returns a value-initialised result.
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/vcl/Object.h"

namespace vcl {

template <typename Signature> class TMethod;

template <typename R, typename... Args> class TMethod<R(Args...)> {
public:
    TMethod() = default;
    TMethod(std::nullptr_t) {}

    template <typename T, typename C>
    TMethod(T* object, R (C::*method)(Args...)) : object_(static_cast<C*>(object)) {
        static_assert(std::is_base_of<C, T>::value || std::is_same<C, T>::value,
                      "the method must belong to the object's class");
        using Member = R (C::*)(Args...);
        static_assert(sizeof(Member) <= sizeof(method_), "member pointer too large");
        if (object == nullptr || method == nullptr) {
            object_ = nullptr;
            return;
        }
        std::memcpy(method_, &method, sizeof(Member));
        invoke_ = &Invoke<C>;
    }

    bool Assigned() const { return invoke_ != nullptr; }
    explicit operator bool() const { return Assigned(); }
    void Clear() { *this = TMethod(); }

    // The object the method is called on (null when empty).
    void* Object() const { return object_; }

    R operator()(Args... args) const {
        if (!invoke_)
            return R();
        return invoke_(object_, method_, args...);
    }

    bool operator==(const TMethod& other) const {
        return object_ == other.object_ && invoke_ == other.invoke_ &&
               std::memcmp(method_, other.method_, sizeof(method_)) == 0;
    }
    bool operator!=(const TMethod& other) const { return !(*this == other); }

private:
    template <typename C> static R Invoke(void* object, const void* stored, Args... args) {
        using Member = R (C::*)(Args...);
        Member method;
        std::memcpy(&method, stored, sizeof(Member));
        return (static_cast<C*>(object)->*method)(args...);
    }

    void* object_ = nullptr;
    alignas(void*) unsigned char method_[2 * sizeof(void*)] = {};
    R (*invoke_)(void*, const void*, Args...) = nullptr;
};

// The common event: the sender only.
using TNotifyEvent = TMethod<void(TObject*)>;

} // namespace vcl
