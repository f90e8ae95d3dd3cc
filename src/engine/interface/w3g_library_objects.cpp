#include "engine/interface/w3g_library_objects.h"

#include <fstream>
#include <stdexcept>

#include "engine/interface/w3g_interface_support.h"

namespace tessa::engine {
namespace {

std::string textOrEmpty(const char* text) { return text == nullptr ? std::string{} : std::string(text); }

}  // namespace

// ---- swear keywords -------------------------------------------------------------------

W3gStatus W3G_CALL TSwearing::_getText(const char** value) { return deliverView(value, text_); }
W3gStatus W3G_CALL TSwearing::_getValue(std::int32_t* value) { return deliver(value, value_); }
W3gStatus W3G_CALL TSwearing::_setText(const char* value) {
  return guarded([&] { text_ = textOrEmpty(value); });
}
W3gStatus W3G_CALL TSwearing::_setValue(std::int32_t value) {
  value_ = value;
  return W3G_OK;
}

void TSwearingList::add(std::string text, std::int32_t score) {
  items_.push_back(std::make_unique<TSwearing>(std::move(text), score));
}

W3gStatus W3G_CALL TSwearingList::count(std::int32_t* value) { return deliver(value, items_.size()); }

W3gStatus W3G_CALL TSwearingList::getItem(std::int32_t pos, TASwearing** value) {
  return guarded([&] {
    requireOutput(value);
    *value = (pos >= 0 && static_cast<std::size_t>(pos) < items_.size()) ? items_[static_cast<std::size_t>(pos)].get()
                                                                         : nullptr;
  });
}

W3gStatus W3G_CALL TSwearingList::addItem(const char* text, std::int32_t score) {
  return guarded([&] { add(textOrEmpty(text), score); });
}

W3gStatus W3G_CALL TSwearingList::clear() {
  removeAll();
  return W3G_OK;
}

}  // namespace tessa::engine
