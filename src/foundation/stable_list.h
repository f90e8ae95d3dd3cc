// A list whose elements never move: storage comes in chunks of many
// elements, so a replay's hundreds of thousands of actions and events cost
// one allocation per chunk, and pointers to elements stay valid for the life
// of the list.
#ifndef TESSA_FOUNDATION_STABLE_LIST_H
#define TESSA_FOUNDATION_STABLE_LIST_H

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessa {

template <typename T, std::size_t ChunkSize = 1024>
class StableList {
 public:
  StableList() = default;
  StableList(const StableList&) = delete;
  StableList& operator=(const StableList&) = delete;
  ~StableList() { clear(); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const std::size_t slot = size_ % ChunkSize;
    if (slot == 0 && size_ / ChunkSize == chunks_.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
    }
    T* element = ::new (static_cast<void*>(chunks_[size_ / ChunkSize]->at(slot))) T(std::forward<Args>(args)...);
    ++size_;
    return *element;
  }

  void pop_back() noexcept {
    --size_;
    (*this)[size_].~T();
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] T& operator[](std::size_t index) noexcept {
    return *std::launder(reinterpret_cast<T*>(chunks_[index / ChunkSize]->at(index % ChunkSize)));
  }
  [[nodiscard]] const T& operator[](std::size_t index) const noexcept {
    return *std::launder(reinterpret_cast<const T*>(chunks_[index / ChunkSize]->at(index % ChunkSize)));
  }
  [[nodiscard]] T& back() noexcept { return (*this)[size_ - 1]; }
  /// Bounds-checked access.
  [[nodiscard]] const T& at(std::size_t index) const {
    if (index >= size_) {
      throw std::out_of_range("StableList index out of range");
    }
    return (*this)[index];
  }

  void clear() noexcept {
    while (size_ > 0) {
      pop_back();
    }
    chunks_.clear();
  }

  /// Runs the destructors of the elements at `positions` only (each at most
  /// once, all below size()) and drops the rest with their storage: for
  /// elements that own nothing unless they are among those positions.
  void clearDestroyingOnly(const std::vector<std::size_t>& positions) noexcept {
    for (const std::size_t i : positions) {
      (*this)[i].~T();
    }
    size_ = 0;
    chunks_.clear();
  }

  template <typename Visit>
  void forEach(Visit&& visit) {
    for (std::size_t i = 0; i < size_; ++i) {
      visit((*this)[i]);
    }
  }

 private:
  struct Chunk {
    alignas(T) std::byte storage[sizeof(T) * ChunkSize];
    void* at(std::size_t slot) noexcept { return storage + slot * sizeof(T); }
  };
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace tessa

#endif  // TESSA_FOUNDATION_STABLE_LIST_H
