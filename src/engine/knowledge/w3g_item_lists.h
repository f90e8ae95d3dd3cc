// Item-list files (one XML file per known map, plus the common "ladder.xml"
// of the standard game) and the handler that picks the file fitting a
// replay's map from the map folder.
//
// Map names come from replays: only their file-name part is used, and a name
// that could reach outside the map folder is refused.
#ifndef TESSA_ENGINE_W3G_ITEM_LISTS_H
#define TESSA_ENGINE_W3G_ITEM_LISTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/interface/tessacore.h"
#include "engine/knowledge/w3g_knowledge.h"

namespace tessa::engine {
class TImagePool;
}  // namespace tessa::engine

namespace tessa::engine::kb {

/// The name of the common list of the standard game.
inline constexpr std::string_view kLadderFileName = "ladder.xml";

/// `name` with its last four characters replaced by ".w3g".
[[nodiscard]] std::string withReplayExtension(std::string_view name);

/// The file-name part of a map path ("\" and "/" both separate folders), or
/// nothing when that part is empty or could name something outside a folder
/// ("." or "..", a drive prefix, "..").
[[nodiscard]] std::optional<std::string> safeMapFileName(std::string_view mapPath);

/// One list file found in the map folder: its name, then its alternative map
/// names followed by its map checksum.
struct TListFileInfo {
  std::string fileName;
  std::vector<std::string> names;
};

class TItemDetectorListHandler final : public TItemDetectorListHandlerDef {
 public:
  using AskCallback = void(W3G_CALL*)(const char* mapName);

  TItemDetectorListHandler() = default;
  TItemDetectorListHandler(const TItemDetectorListHandler&) = delete;
  TItemDetectorListHandler& operator=(const TItemDetectorListHandler&) = delete;
  virtual ~TItemDetectorListHandler() = default;

  [[nodiscard]] TItemDetectorList& itemDetectorList() noexcept { return list_; }
  [[nodiscard]] const std::string& folder() const noexcept { return c3gPath_; }
  [[nodiscard]] const std::vector<TListFileInfo>& dataList() const noexcept { return FlistIDH_; }

  /// Points the handler at `path` (a trailing separator is added when
  /// missing) and rescans it.
  void setFolder(std::string_view path);
  /// Rebuilds the list of list files from the folder.
  void rescan();
  /// Chooses and loads the list for a map; see the unit for the rules.
  /// Errors while loading are not passed on. A map without a list file gets
  /// one made from its own tables, the map looked for under `w3xLocation`.
  void chooseMap(std::string_view mapname, std::string_view mapcrc, bool interactive,
                 std::string_view w3xLocation = {});
  /// The pool whose game archives a list made from a map reads too (the
  /// library's image pool); without one only the map's own tables are read.
  void setImagePool(const TImagePool* pool) noexcept { imagePool_ = pool; }
  /// The list file chooseMap would load for `mapname` (without folder), or
  /// nothing when the name is refused.
  [[nodiscard]] std::optional<std::string> findListFile(std::string_view mapname, std::string_view mapcrc) const;

  W3gStatus W3G_CALL setMap(const char* mapname, const char* mapcrc, std::int32_t interactive,
                            const char* w3xLocation) override;
  W3gStatus W3G_CALL setAskNewc3gCallBack(AskCallback callback) override;
  W3gStatus W3G_CALL reScanFolder() override;
  W3gStatus W3G_CALL SetC3gFolder(const char* path) override;
  /// Delivers the list of list files (a std::vector<TListFileInfo>).
  W3gStatus W3G_CALL getDataList(void** value) override;

 private:
  // The list file that matches the map by name prefix, alternative name or
  // checksum; `name` is a checked file name of more than four characters.
  [[nodiscard]] std::optional<std::string> matchListFile(const std::string& name, std::string_view mapcrc) const;
  // Makes the list file `listFile` of the map `name` from the map's tables;
  // false when that cannot be done.
  bool generateList(const std::string& name, std::string_view mapcrc, std::string_view w3xLocation,
                    const std::string& listFile) const;

  AskCallback AskForNewC3g_ = nullptr;
  std::string c3gPath_;
  TItemDetectorList list_;
  std::vector<TListFileInfo> FlistIDH_;
  const TImagePool* imagePool_ = nullptr;
};

}  // namespace tessa::engine::kb

#endif  // TESSA_ENGINE_W3G_ITEM_LISTS_H
