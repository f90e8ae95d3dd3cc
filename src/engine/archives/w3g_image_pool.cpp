// The image pool: pictures from the image folder and the archives, and the
// icon writer.
#include "engine/archives/w3g_image_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/interface/w3g_interface_support.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExpansionArchive = "War3x.mpq";

std::string textOrEmpty(const char* text) { return text == nullptr ? std::string{} : std::string(text); }

bool isRegularFile(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::is_regular_file(name, ec);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return UpperCase(a) == UpperCase(b); }

bool hasMpqExtension(std::string_view name) {
  return name.size() > 4 && equalsIgnoringCase(name.substr(name.size() - 4), ".mpq");
}

// Hands a picture to a caller in a buffer the caller owns.
void deliverPicture(const TBitmap& bitmap, TImagePoolHandlerDef::TPicture& picture) {
  picture = TImagePoolHandlerDef::TPicture{0, 0, nullptr};
  if (bitmap.empty()) {
    return;
  }
  auto* pixels = static_cast<std::uint8_t*>(std::malloc(bitmap.bytes().size()));
  if (pixels == nullptr) {
    throw std::bad_alloc();
  }
  std::memcpy(pixels, bitmap.bytes().data(), bitmap.bytes().size());
  picture = TImagePoolHandlerDef::TPicture{static_cast<std::int32_t>(bitmap.width()),
                                           static_cast<std::int32_t>(bitmap.height()), pixels};
}

// Whether `inner` (an existing folder) lies inside `outer` (an existing folder)
// once links are resolved.
bool folderInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path in = fs::canonical(inner, ec);
  if (ec) {
    return false;
  }
  const fs::path out = fs::canonical(outer, ec);
  if (ec) {
    return false;
  }
  auto [outEnd, inIt] = std::mismatch(out.begin(), out.end(), in.begin(), in.end());
  return outEnd == out.end();
}

// The longest leading part of `folder` that exists.
fs::path existingPart(fs::path folder) {
  std::error_code ec;
  while (!folder.empty() && !fs::exists(folder, ec)) {
    const fs::path parent = folder.parent_path();
    if (parent == folder) {
      break;
    }
    folder = parent;
  }
  return folder.empty() ? fs::path(".") : folder;
}

// Writes `bytes` to `target` without ever following a link at the target or
// at the temporary name: the data go to a new file beside the target, which
// then takes the target's name.
void replaceFile(const fs::path& target, const std::string& bytes) {
  const fs::path temporary = target.string() + ".tmp" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove(temporary, ec);  // a leftover (or a planted link) goes, never its target
  std::FILE* out = std::fopen(temporary.c_str(), "wbx");
  if (out == nullptr) {
    throw TPictureError(temporary.string() + ": cannot be created");
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    fs::remove(temporary, ec);
    throw TPictureError(temporary.string() + ": cannot be written");
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw TPictureError(target.string() + ": cannot be replaced");
  }
}

}  // namespace

bool isSafeArtPath(std::string_view art) noexcept {
  if (art.empty() || isPathSeparator(art.front()) || art.find(':') != std::string_view::npos ||
      art.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= art.size()) {
    std::size_t end = start;
    while (end < art.size() && !isPathSeparator(art[end])) {
      ++end;
    }
    if (art.substr(start, end - start) == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::string replaceExtension(std::string_view art, std::string_view extension) {
  const std::size_t keep = art.size() >= 4 ? art.size() - 4 : 0;
  return std::string(art.substr(0, keep)) + std::string(extension);
}

// ---- TImagePoolhandler: C++ form ----------------------------------------------------------

void TImagePoolhandler::setImgPath(std::string_view imgPath) { imgPath_ = std::string(imgPath); }

void TImagePoolhandler::setW3xPath(std::string_view /*w3path*/) {}

bool TImagePoolhandler::loadFromImageFolder(std::string_view id, TBitmap& bitmap) {
  if (!isSafeArtPath(id)) {
    return false;
  }
  const std::string plain = nativePath(imgPath_ + std::string(id));
  const std::string png = plain + ".png";
  std::string candidate;
  if (isRegularFile(png)) {
    candidate = png;
  } else if (isRegularFile(plain)) {
    candidate = plain;
  } else {
    return false;
  }
  bitmap = readPng(candidate);
  return true;
}

bool TImagePoolhandler::loadDAOPicture(std::string_view id, TBitmap& bitmap) {
  bitmap = TBitmap{};
  return loadFromImageFolder(id, bitmap);
}

bool TImagePoolhandler::loadPicture(std::string_view id, TBitmap& bitmap, bool doResize) {
  bitmap = TBitmap{};
  TBitmap found;
  if (!loadDAOPicture(id, found)) {
    linked_log(std::string(id) + " not found");
    return false;
  }
  if (doResize) {
    ImgResize(found, bitmap, kIconSide, kIconSide);
  } else {
    bitmap = std::move(found);
  }
  return true;
}

bool TImagePoolhandler::loadMiniMap(TBitmap& /*bitmap*/) { return false; }

std::int32_t TImagePoolhandler::SetMap(std::string_view /*map*/) { return -1; }

void TImagePoolhandler::WriteImage(std::string_view art) {
  if (art.empty()) {
    return;
  }
  const std::string target = replaceExtension(art, ".png");
  if (!isSafeArtPath(art) || fileNamePart(target) == ".png") {
    linked_log("icon path refused, it could leave the image folder: " + std::string(art));
    return;
  }
  TBitmap bitmap;
  if (!loadPicture(art, bitmap, false)) {
    return;
  }
  const fs::path folder = nativePath(imgPath_.empty() ? std::string(".") : imgPath_);
  const fs::path file = nativePath(imgPath_ + target);
  const fs::path fileFolder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // A link inside the image folder must not carry the icon, or the folders
  // made for it, elsewhere: the part of its folder that exists is checked
  // before anything is made, the whole folder again before writing.
  MkDirMulti(folder.string());
  if (!folderInside(existingPart(fileFolder), folder)) {
    linked_log("icon path refused, it leads out of the image folder: " + std::string(art));
    return;
  }
  MkDirMulti(fileFolder.string());
  if (!folderInside(fileFolder, folder)) {
    linked_log("icon path refused, it leads out of the image folder: " + std::string(art));
    return;
  }
  try {
    replaceFile(file, pngBytes(bitmap));
  } catch (const TPictureError& e) {
    linked_log(e.what());
  }
}

std::vector<std::string> TImagePoolhandler::getMpqList() const { return {}; }

// ---- TImagePoolhandler: object-interface form -------------------------------------------

W3gStatus W3G_CALL TImagePoolhandler::setImgPath(const char* imgPath) {
  return guarded([&] { setImgPath(std::string_view(textOrEmpty(imgPath))); });
}

W3gStatus W3G_CALL TImagePoolhandler::setW3xPath(const char* w3path) {
  return guarded([&] { setW3xPath(std::string_view(textOrEmpty(w3path))); });
}

W3gStatus W3G_CALL TImagePoolhandler::loadDAOPicture(const char* id, TPicture* picture, std::int32_t* value) {
  return guarded([&] {
    TPicture& out = requireOutput(picture);
    std::int32_t& found = requireOutput(value);
    TBitmap bitmap;
    const bool ok = loadDAOPicture(std::string_view(textOrEmpty(id)), bitmap);
    deliverPicture(ok ? bitmap : TBitmap{}, out);
    found = ok ? 1 : 0;
  });
}

W3gStatus W3G_CALL TImagePoolhandler::loadPicture(const char* id, TPicture* picture, std::int32_t doResize,
                                                  std::int32_t* value) {
  return guarded([&] {
    TPicture& out = requireOutput(picture);
    std::int32_t& found = requireOutput(value);
    TBitmap bitmap;
    const bool ok = loadPicture(std::string_view(textOrEmpty(id)), bitmap, doResize != 0);
    deliverPicture(ok ? bitmap : TBitmap{}, out);
    found = ok ? 1 : 0;
  });
}

W3gStatus W3G_CALL TImagePoolhandler::loadMiniMap(TPicture* picture, std::int32_t* value) {
  return guarded([&] {
    TPicture& out = requireOutput(picture);
    std::int32_t& found = requireOutput(value);
    TBitmap bitmap;
    const bool ok = loadMiniMap(bitmap);
    deliverPicture(ok ? bitmap : TBitmap{}, out);
    found = ok ? 1 : 0;
  });
}

W3gStatus W3G_CALL TImagePoolhandler::SetMap(const char* map, std::int32_t* value) {
  return guarded([&] {
    std::int32_t& size = requireOutput(value);
    size = SetMap(std::string_view(textOrEmpty(map)));
  });
}

W3gStatus W3G_CALL TImagePoolhandler::WriteImage(const char* art) {
  return guarded([&] { WriteImage(std::string_view(textOrEmpty(art))); });
}

W3gStatus W3G_CALL TImagePoolhandler::getMpqList(const char** value) {
  return guarded([&] {
    const char*& out = requireOutput(value);
    std::string text;
    for (const auto& name : getMpqList()) {
      text += name + "\r\n";
    }
    mpqListText_ = std::move(text);
    out = mpqListText_.c_str();
  });
}

// ---- TImagePool ------------------------------------------------------------------------------

void TImagePool::setImgPath(std::string_view imgPath) {
  TImagePoolhandler::setImgPath(imgPath);
  if (!archivesOpened_) {
    archivesOpened_ = true;
    openGameArchives();
  }
}

void TImagePool::setW3xPath(std::string_view w3path) { w3path_ = std::string(w3path); }

void TImagePool::openGameArchives() {
  const std::string folder = nativePath(withTrailingSeparator(w3path_));
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (hasMpqExtension(name) && isRegularFile(it->path().string())) {
      names.push_back(name);
    }
  }
  // The folder's own order differs between file systems; name order is the
  // one the game's own installations show.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = UpperCase(a);
    const std::string ub = UpperCase(b);
    return ua != ub ? ua < ub : a < b;
  });
  std::uint32_t priority = 1;
  for (const auto& name : names) {
    std::string error;
    auto archive = TMpqArchive::open(folder + name, priority, error);
    if (!archive) {
      continue;  // skipped without using up a priority
    }
    ++priority;
    if (equalsIgnoringCase(name, kExpansionArchive)) {
      mpqList_.insert(mpqList_.begin(), std::move(archive));
    } else {
      mpqList_.push_back(std::move(archive));
    }
  }
}

bool TImagePool::loadDAOPicture(std::string_view id, TBitmap& bitmap) {
  if (TImagePoolhandler::loadDAOPicture(id, bitmap)) {
    return true;
  }
  const std::string archiveName = replaceExtension(id, ".blp");
  std::string errorLog;
  try {
    if (map_ && SFileToBitmap(*map_, archiveName, bitmap, errorLog)) {
      return true;
    }
    for (const auto& archive : mpqList_) {
      if (SFileToBitmap(*archive, archiveName, bitmap, errorLog)) {
        return true;
      }
    }
  } catch (const std::exception& e) {
    linked_log(errorLog + e.what());
  }
  bitmap = TBitmap{};
  return false;
}

bool TImagePool::loadMiniMap(TBitmap& bitmap) {
  bitmap = TBitmap{};
  if (!map_) {
    return false;
  }
  std::string errorLog;
  if (SFileGetMinimap(*map_, bitmap, errorLog)) {
    return true;
  }
  linked_log(errorLog);
  bitmap = TBitmap{};
  return false;
}

std::int32_t TImagePool::SetMap(std::string_view map) {
  const std::string location = FindMapLocation(w3path_, map);
  if (location != maplocation_) {
    map_.reset();
    std::string error;
    map_ = TMpqArchive::open(location, 0, error);  // a map that does not open leaves no map archive
    maplocation_ = location;
  }
  std::error_code ec;
  if (!isRegularFile(location)) {
    return 0;
  }
  const auto size = fs::file_size(location, ec);
  return ec ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
}

std::vector<std::string> TImagePool::getMpqList() const {
  std::vector<std::string> names;
  names.reserve(mpqList_.size());
  for (const auto& archive : mpqList_) {
    names.emplace_back(fileNamePart(archive->path()));
  }
  return names;
}

}  // namespace tessa::engine
