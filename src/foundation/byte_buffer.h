// A growable byte buffer whose new bytes are left uninitialised: replay data
// is inflated or read straight into it, so zero-filling megabytes first
// would only be written over.
#ifndef TESSA_FOUNDATION_BYTE_BUFFER_H
#define TESSA_FOUNDATION_BYTE_BUFFER_H

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessa {

/// std::allocator, except that value-initialising an element (resize,
/// the size constructor) default-initialises it instead.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() noexcept = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor)

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace tessa

#endif  // TESSA_FOUNDATION_BYTE_BUFFER_H
