// A small open-addressing table keyed by the raw 32-bit ids of actions (type
// ids, object handles). The replay walk asks it on most actions, where a
// node-based hash map costs a pointer chase and a division each time.
#ifndef TESSA_ENGINE_W3G_RAW_ID_MAP_H
#define TESSA_ENGINE_W3G_RAW_ID_MAP_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessa::engine {

template <typename Value>
class RawIdMap {
 public:
  /// The value of `key`, or nullptr.
  [[nodiscard]] const Value* find(std::uint32_t key) const noexcept {
    if (slots_.empty()) {
      return nullptr;
    }
    const Slot& slot = slots_[probe(slots_, key)];
    return slot.used ? &slot.value : nullptr;
  }
  [[nodiscard]] bool contains(std::uint32_t key) const noexcept { return find(key) != nullptr; }

  /// Adds `key` with `value` unless it is there; true when it was added.
  bool emplace(std::uint32_t key, Value value) {
    // Grown at half load so that probes stay short.
    if ((count_ + 1) * 2 > slots_.size()) {
      std::vector<Slot> grown(slots_.empty() ? kFirstSize : slots_.size() * 2);
      for (Slot& slot : slots_) {
        if (slot.used) {
          grown[probe(grown, slot.key)] = std::move(slot);
        }
      }
      slots_ = std::move(grown);
    }
    Slot& slot = slots_[probe(slots_, key)];
    if (slot.used) {
      return false;
    }
    slot = Slot{key, std::move(value), true};
    ++count_;
    return true;
  }

 private:
  static constexpr std::size_t kFirstSize = 256;
  struct Slot {
    std::uint32_t key = 0;
    Value value{};
    bool used = false;
  };
  // The slot holding `key`, or the free slot where it would go.
  static std::size_t probe(const std::vector<Slot>& slots, std::uint32_t key) noexcept {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = (key * 2654435761U) & mask;
    while (slots[at].used && slots[at].key != key) {
      at = (at + 1) & mask;
    }
    return at;
  }

  std::vector<Slot> slots_;  // a power of two in size
  std::size_t count_ = 0;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_RAW_ID_MAP_H
