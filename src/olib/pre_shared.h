// The object model every engine and game class shares: the root base, the
// copy-forbidding mixin, the critical-section wrappers of the registries, and
// the pre-shared factory. The factory makes the shared-pointer control block
// before the constructor runs, so an object can hand out shared and weak
// pointers to itself while it is still being built (nodes register
// themselves in their containers that way); std::enable_shared_from_this
// cannot do that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/sync.h"

namespace orvik {

// Root of nearly every engine class; usually inherited virtually so that a
// diamond of node kinds shares one root.
class virtual_t {
public:
    virtual ~virtual_t() = default;
};

class noncopyable {
public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;

protected:
    noncopyable() = default;
    ~noncopyable() = default;
};

void enter_critical_section(platform::critical_section_t& section);
void leave_critical_section(platform::critical_section_t& section);

// Enters the section when made and leaves it when destroyed.
class scoped_critical_section_t : noncopyable {
public:
    explicit scoped_critical_section_t(platform::critical_section_t& section) : section_(&section) {
        enter_critical_section(*section_);
    }
    ~scoped_critical_section_t() { leave_critical_section(*section_); }

private:
    platform::critical_section_t* section_;
};

namespace pre_shared {

namespace detail {

// The object's weak self pointer.
template <typename T>
class _has_weak_this_t {
public:
    virtual ~_has_weak_this_t() = default;

protected:
    _has_weak_this_t() = default;
    _has_weak_this_t(const _has_weak_this_t&) {}
    _has_weak_this_t& operator=(const _has_weak_this_t&) { return *this; }

    void set_weak_this(const std::shared_ptr<T>& owner) { weak_this_ = owner; }
    std::weak_ptr<T> weak_this_;

    template <typename U, typename... A>
    friend std::shared_ptr<U> pre_shared_make(A&&... args);
};

// The storage block: a constructed flag, padded, then the object. The
// padding keeps the object at its own alignment.
template <typename T>
inline constexpr std::size_t header_size = alignof(T) > 4 ? alignof(T) : 4;
template <typename T>
inline constexpr std::size_t block_alignment =
    alignof(T) > alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);

template <typename T>
inline unsigned char* flag_of(T* object) noexcept {
    return reinterpret_cast<unsigned char*>(object) - header_size<T>;
}

// Runs the destructor only when the constructor finished; always frees the
// whole block.
template <typename T>
struct _deleter_t {
    void operator()(T* object) const noexcept {
        if (!object) return;
        unsigned char* block = flag_of(object);
        if (*block == 1) object->~T();
        ::operator delete(static_cast<void*>(block), std::align_val_t(block_alignment<T>));
    }
};

template <typename T, typename... A>
std::shared_ptr<T> pre_shared_make(A&&... args) {
    void* raw = ::operator new(header_size<T> + sizeof(T), std::align_val_t(block_alignment<T>));
    unsigned char* block = static_cast<unsigned char*>(raw);
    *block = 0;
    T* object = reinterpret_cast<T*>(block + header_size<T>);
    // On a failed control-block allocation shared_ptr applies the deleter
    // (flag 0: the block is only freed) and rethrows.
    std::shared_ptr<T> owner(object, _deleter_t<T>{});
    try {
        ::new (static_cast<void*>(object)) T(static_cast<const std::shared_ptr<T>&>(owner), std::forward<A>(args)...);
    } catch (...) {
        *block = 0;
        owner.reset();
        throw;
    }
    *block = 1;
    if constexpr (std::is_polymorphic_v<T>) {
        if (auto* holder = dynamic_cast<_has_weak_this_t<T>*>(object)) holder->set_weak_this(owner);
    }
    return owner;
}

}  // namespace detail

// Gives shared_from_this over the weak self pointer; an expired or never set
// pointer yields an empty shared pointer, never an exception.
template <typename T>
class enable_pre_shared_from_this : public detail::_has_weak_this_t<T> {
public:
    std::shared_ptr<T> shared_from_this() { return this->weak_this_.lock(); }
    std::shared_ptr<const T> shared_from_this() const { return this->weak_this_.lock(); }
    std::weak_ptr<T> weak_from_this() const { return this->weak_this_; }

protected:
    enable_pre_shared_from_this() = default;
    // For classes that set their weak self pointer in their own constructor
    // instead of waiting for the factory.
    void set_weak_this(const std::shared_ptr<T>& owner) { this->weak_this_ = owner; }
};

// Makes a T whose constructor takes (const std::shared_ptr<T>& owner, args...).
// Inside the constructor the owner is already valid; a constructor that
// throws leaves nothing alive and its weak pointers expired.
template <typename T, typename... A>
std::shared_ptr<T> make_shared(A&&... args) {
    return detail::pre_shared_make<T>(std::forward<A>(args)...);
}

}  // namespace pre_shared
}  // namespace orvik
