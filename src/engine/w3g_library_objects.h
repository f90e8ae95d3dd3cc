// Library-wide objects handed to callers: the item-list handler, the image
// pool and the swear keyword list (the action definition table lives in
// w3g_action_detectors.h). The handler and pool grow their real content with
// the knowledge base and the archive reader; here they keep their settings
// and answer every operation safely.
#ifndef TESSA_ENGINE_W3G_LIBRARY_OBJECTS_H
#define TESSA_ENGINE_W3G_LIBRARY_OBJECTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tessacore.h"
#include "engine/w3g_action_detectors.h"

namespace tessa::engine {

// Remembers the folder and the callback a caller sets. setMap and reScanFolder change nothing and
// report W3G_OK, so success from them does not mean that data were loaded.
class TItemDetectorListHandler final : public TItemDetectorListHandlerDef {
 public:
  // Refers to the member itself, so a later SetC3gFolder changes what the reference shows; copy
  // the text to keep the old path.
  [[nodiscard]] const std::string& folder() const noexcept { return c3gPath; }

  W3gStatus W3G_CALL setMap(const char* mapname, const char* mapcrc, std::int32_t interactive,
                            const char* w3xLocation) override;
  W3gStatus W3G_CALL setAskNewc3gCallBack(void(W3G_CALL* callback)(const char* mapName)) override;
  W3gStatus W3G_CALL reScanFolder() override;
  W3gStatus W3G_CALL SetC3gFolder(const char* path) override;
  W3gStatus W3G_CALL getDataList(void** value) override;

  virtual ~TItemDetectorListHandler() = default;

 private:
  std::string c3gPath;
  // Null until a callback is set, so test it before calling. It is a plain function pointer with
  // no context argument: a callback has to find its own state from the map name alone.
  void(W3G_CALL* AskForNewC3g)(const char*) = nullptr;
};

// Holds no state: its count is 0 and each position gives null.
class TItemDetectorList final : public TItemDetectorListDef {
 public:
  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getItem(std::int32_t pos, TAItemDetector** value) override;
  virtual ~TItemDetectorList() = default;
};

// Keeps two independent paths. Each is empty until set, and setting one to null empties it again
// without touching the other.
class TImagePool final : public TImagePoolHandlerDef {
 public:
  W3gStatus W3G_CALL setImgPath(const char* imgPath) override;
  W3gStatus W3G_CALL setW3xPath(const char* w3path) override;
  [[nodiscard]] const std::string& imageFolder() const noexcept { return imgPath_; }
  [[nodiscard]] const std::string& gameFolder() const noexcept { return w3path_; }
  virtual ~TImagePool() = default;

 private:
  std::string imgPath_;
  std::string w3path_;
};

// One keyword with its score. The text keeps the case it was given, because TAction::filter
// uppercases a copy for matching and reports this original in swearTrigger.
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
  // Signed, and filter simply sums it, so a negative score lowers the total: 5 and -2 in one
  // message give 3.
  std::int32_t value_;
};

class TSwearingList final : public TASwearingList {
 public:
  virtual ~TSwearingList() = default;
  // Read-only for the vector, not for the keywords: a caller cannot add or remove entries through
  // it but can still change a TSwearing.
  [[nodiscard]] const std::vector<std::unique_ptr<TSwearing>>& items() const noexcept { return items_; }
  void add(std::string text, std::int32_t score);
  void removeAll() noexcept { items_.clear(); }

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getItem(std::int32_t pos, TASwearing** value) override;
  W3gStatus W3G_CALL addItem(const char* text, std::int32_t score) override;
  W3gStatus W3G_CALL clear() override;

 private:
  // Owns the keywords in the order they were added, which is also the order in which filter joins
  // its triggers. Holding them by unique_ptr keeps their addresses fixed while the vector grows,
  // so adding a keyword leaves pointers from getItem usable.
  std::vector<std::unique_ptr<TSwearing>> items_;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_LIBRARY_OBJECTS_H
