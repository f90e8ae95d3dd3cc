// Library-wide objects handed to callers: the swear keyword list (the image
// pool lives in w3g_image_pool.h, the action definition table in
// w3g_action_detectors.h, the item-list handler in w3g_item_lists.h).
#ifndef TESSA_ENGINE_W3G_LIBRARY_OBJECTS_H
#define TESSA_ENGINE_W3G_LIBRARY_OBJECTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/interface/tessacore.h"
#include "engine/actions/w3g_action_detectors.h"
#include "engine/archives/w3g_image_pool.h"

namespace tessa::engine {

class TSwearing final : public TASwearing {
 public:
  TSwearing(std::string text, std::int32_t score) : text_(std::move(text)), value_(score) {}
  virtual ~TSwearing() = default;
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] std::int32_t value() const noexcept { return value_; }

  W3gStatus W3G_CALL _getText(const char** value) override;
  W3gStatus W3G_CALL _getValue(std::int32_t* value) override;
  W3gStatus W3G_CALL _setText(const char* value) override;
  W3gStatus W3G_CALL _setValue(std::int32_t value) override;

 private:
  std::string text_;
  std::int32_t value_;
};

class TSwearingList final : public TASwearingList {
 public:
  virtual ~TSwearingList() = default;
  [[nodiscard]] const std::vector<std::unique_ptr<TSwearing>>& items() const noexcept { return items_; }
  void add(std::string text, std::int32_t score);
  void removeAll() noexcept { items_.clear(); }

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getItem(std::int32_t pos, TASwearing** value) override;
  W3gStatus W3G_CALL addItem(const char* text, std::int32_t score) override;
  W3gStatus W3G_CALL clear() override;

 private:
  std::vector<std::unique_ptr<TSwearing>> items_;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_LIBRARY_OBJECTS_H
