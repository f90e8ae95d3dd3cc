// The image pool: the picture for an art name (the path of a picture inside
// the game's archives, such as "ReplaceableTextures\CommandButtons\BTNFootman.blp"),
// looked up first in the image folder on disk, then in the current map
// archive, then in the game's own archives; and the icon writer that stores
// such pictures as PNG files in the image folder.
//
// Art names come from maps and item lists, which strangers write. A name
// that could reach outside the image folder ("..", a root, a drive) is never
// looked up on disk and never written.
#ifndef TESSA_ENGINE_W3G_IMAGE_POOL_H
#define TESSA_ENGINE_W3G_IMAGE_POOL_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface/tessacore.h"
#include "engine/archives/w3g_picture.h"
#include "engine/archives/w3g_storm.h"

namespace tessa::engine {

/// The side length of the icons drawn by the programs.
inline constexpr std::uint32_t kIconSide = 19;

/// Whether `art` is a relative path that stays inside a folder: not empty,
/// no root, no drive, no ".." part ("\" and "/" both separate folders).
[[nodiscard]] bool isSafeArtPath(std::string_view art) noexcept;
/// `art` with its last four characters replaced by `extension`.
[[nodiscard]] std::string replaceExtension(std::string_view art, std::string_view extension);

/// The image-folder side of a pool: pictures ready on disk, no archives.
///
/// Each operation exists twice: the object-interface form for the programs
/// (const char* texts, a status and an output argument, no error escapes)
/// and the C++ form used inside the library. A picture file in the image
/// folder that is not a valid PNG raises TPictureError from the C++ form.
class TImagePoolhandler : public TImagePoolHandlerDef {
 public:
  TImagePoolhandler() = default;
  TImagePoolhandler(const TImagePoolhandler&) = delete;
  TImagePoolhandler& operator=(const TImagePoolhandler&) = delete;
  virtual ~TImagePoolhandler() = default;

  // ---- C++ form ----
  /// Sets the image folder.
  virtual void setImgPath(std::string_view imgPath);
  /// Sets the game folder (only a pool with archives uses it).
  virtual void setW3xPath(std::string_view w3path);
  /// Fills `bitmap` from the first source that has the picture `id`.
  virtual bool loadDAOPicture(std::string_view id, TBitmap& bitmap);
  /// loadDAOPicture, scaled to kIconSide x kIconSide when `doResize`; a
  /// picture found nowhere is logged as id + " not found".
  bool loadPicture(std::string_view id, TBitmap& bitmap, bool doResize);
  /// The current map's minimap (none here).
  virtual bool loadMiniMap(TBitmap& bitmap);
  /// Makes `map` the current map archive; its size, 0 when not found, or -1
  /// (here) when there is no map support.
  virtual std::int32_t SetMap(std::string_view map);
  /// Writes the picture `art` as imageFolder() + art without its last four
  /// characters + ".png" (zlib level 6), creating its folder. An empty name
  /// does nothing; a picture found nowhere is logged as by loadPicture; a
  /// name that could leave the image folder, or a folder link leading out of
  /// it, is refused with a log line; a write failure is logged.
  void WriteImage(std::string_view art);
  /// The file names of the game's opened archives, in search order.
  [[nodiscard]] virtual std::vector<std::string> getMpqList() const;

  [[nodiscard]] const std::string& imageFolder() const noexcept { return imgPath_; }

  // ---- object-interface form ----
  W3gStatus W3G_CALL setImgPath(const char* imgPath) final;
  W3gStatus W3G_CALL setW3xPath(const char* w3path) final;
  W3gStatus W3G_CALL loadDAOPicture(const char* id, TPicture* picture, std::int32_t* value) final;
  W3gStatus W3G_CALL loadPicture(const char* id, TPicture* picture, std::int32_t doResize, std::int32_t* value) final;
  W3gStatus W3G_CALL loadMiniMap(TPicture* picture, std::int32_t* value) final;
  W3gStatus W3G_CALL SetMap(const char* map, std::int32_t* value) final;
  W3gStatus W3G_CALL WriteImage(const char* art) final;
  W3gStatus W3G_CALL getMpqList(const char** value) final;

 protected:
  /// The image-folder step of loadDAOPicture: `id` + ".png", else `id`
  /// itself, read as PNG.
  bool loadFromImageFolder(std::string_view id, TBitmap& bitmap);

 private:
  std::string imgPath_;
  std::string mpqListText_;
};

/// The library's pool: image folder, current map archive and the game's
/// archives.
class TImagePool final : public TImagePoolhandler {
 public:
  using TImagePoolhandler::getMpqList;
  using TImagePoolhandler::loadDAOPicture;
  using TImagePoolhandler::loadMiniMap;
  using TImagePoolhandler::setImgPath;
  using TImagePoolhandler::SetMap;
  using TImagePoolhandler::setW3xPath;

  TImagePool() = default;

  /// Sets the image folder; the first call also opens every "*.mpq" file of
  /// the game folder (see gameArchives()).
  void setImgPath(std::string_view imgPath) override;
  void setW3xPath(std::string_view w3path) override;
  /// Image folder, then the map archive, then the game's archives in order.
  bool loadDAOPicture(std::string_view id, TBitmap& bitmap) override;
  /// Decodes "war3mapMap.blp" of the current map; a decoding error is logged.
  bool loadMiniMap(TBitmap& bitmap) override;
  /// Finds `map` (FindMapLocation) and, when that is another file than the
  /// current one, closes the current map archive and opens the new one.
  /// Returns the file's size (low 32 bits) or 0 when no map file was found.
  std::int32_t SetMap(std::string_view map) override;
  [[nodiscard]] std::vector<std::string> getMpqList() const override;

  [[nodiscard]] const std::string& gameFolder() const noexcept { return w3path_; }
  /// The game's archives opened by the first setImgPath, in search order:
  /// "War3x.mpq" first, then the others in name order. Each archive's
  /// priority is its place in name order among those that opened (1, 2, ...).
  /// Empty before the first setImgPath. The archives stay open for the
  /// pool's life.
  [[nodiscard]] const std::vector<std::unique_ptr<TMpqArchive>>& gameArchives() const noexcept { return mpqList_; }
  /// The current map archive, or none (no map chosen, or it did not open).
  [[nodiscard]] const TMpqArchive* mapArchive() const noexcept { return map_.get(); }
  /// The full name of the current map file ("" at start).
  [[nodiscard]] const std::string& mapLocation() const noexcept { return maplocation_; }

 private:
  void openGameArchives();

  std::vector<std::unique_ptr<TMpqArchive>> mpqList_;
  bool archivesOpened_ = false;
  std::string maplocation_;
  std::string w3path_;
  std::unique_ptr<TMpqArchive> map_;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_IMAGE_POOL_H
