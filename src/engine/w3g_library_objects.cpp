/*
 * Keeps the settings and swear keywords that callers pass in and answers their queries. Text
 * arrives as C strings and is stored as std::string, with null taken as empty. The item-detector
 * methods have no data behind them and report an empty list, whereas TSwearingList really holds
 * entries, which TAction::filter reads to score chat.
 */
#include "engine/w3g_library_objects.h"

#include <fstream>
#include <stdexcept>

#include "engine/w3g_interface_support.h"

namespace tessa::engine {
namespace {

// Building a std::string from a null pointer is undefined, hence the test.
std::string textOrEmpty(const char* text) { return text == nullptr ? std::string{} : std::string(text); }

}  // namespace

// ---- TItemDetectorListHandler -----------------------------------------------------

W3gStatus W3G_CALL TItemDetectorListHandler::setMap(const char*, const char*, std::int32_t, const char*) {
  return W3G_OK;
}

W3gStatus W3G_CALL TItemDetectorListHandler::setAskNewc3gCallBack(void(W3G_CALL* callback)(const char*)) {
  // Replaces any earlier callback; passing null removes it.
  AskForNewC3g = callback;
  return W3G_OK;
}

W3gStatus W3G_CALL TItemDetectorListHandler::reScanFolder() { return W3G_OK; }

W3gStatus W3G_CALL TItemDetectorListHandler::SetC3gFolder(const char* path) {
  return guarded([&] {
    // The path is stored before the rescan so that a rescan would work on the new folder. The
    // rescan's status is dropped.
    c3gPath = textOrEmpty(path);
    (void)reScanFolder();
  });
}

W3gStatus W3G_CALL TItemDetectorListHandler::getDataList(void** value) { return deliver(value, nullptr); }

// ---- TItemDetectorList ---------------------------------------------------------------

W3gStatus W3G_CALL TItemDetectorList::count(std::int32_t* value) { return deliver(value, 0); }

// Null for every position, in keeping with a count of 0.
W3gStatus W3G_CALL TItemDetectorList::getItem(std::int32_t, TAItemDetector** value) { return deliver(value, nullptr); }

// ---- TImagePool ---------------------------------------------------------------------

W3gStatus W3G_CALL TImagePool::setImgPath(const char* imgPath) {
  return guarded([&] { imgPath_ = textOrEmpty(imgPath); });
}

W3gStatus W3G_CALL TImagePool::setW3xPath(const char* w3path) {
  return guarded([&] { w3path_ = textOrEmpty(w3path); });
}

// ---- swear keywords -------------------------------------------------------------------

W3gStatus W3G_CALL TSwearing::_getText(const char** value) { return deliverView(value, text_); }
W3gStatus W3G_CALL TSwearing::_getValue(std::int32_t* value) { return deliver(value, value_); }
W3gStatus W3G_CALL TSwearing::_setText(const char* value) {
  return guarded([&] { text_ = textOrEmpty(value); });
}
// Takes effect at the next filter run; actions already scored keep their swearvalue.
W3gStatus W3G_CALL TSwearing::_setValue(std::int32_t value) {
  value_ = value;
  return W3G_OK;
}

void TSwearingList::add(std::string text, std::int32_t score) {
  // Duplicates are kept and each one scores: "noob" added twice with 5 adds 10 to a message.
  items_.push_back(std::make_unique<TSwearing>(std::move(text), score));
}

W3gStatus W3G_CALL TSwearingList::count(std::int32_t* value) { return deliver(value, items_.size()); }

W3gStatus W3G_CALL TSwearingList::getItem(std::int32_t pos, TASwearing** value) {
  return guarded([&] {
    // Must come before the assignment, which writes through value. A position outside the list
    // then yields null instead of reading past the vector.
    requireOutput(value);
    *value = (pos >= 0 && static_cast<std::size_t>(pos) < items_.size()) ? items_[static_cast<std::size_t>(pos)].get()
                                                                         : nullptr;
  });
}

W3gStatus W3G_CALL TSwearingList::addItem(const char* text, std::int32_t score) {
  return guarded([&] { add(textOrEmpty(text), score); });
}

// Destroys the keyword objects, so pointers obtained from getItem are dead afterwards. Triggers
// already stored in actions are copies and remain.
W3gStatus W3G_CALL TSwearingList::clear() {
  removeAll();
  return W3G_OK;
}

}  // namespace tessa::engine
