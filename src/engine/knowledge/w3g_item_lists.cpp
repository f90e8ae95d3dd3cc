#include "engine/knowledge/w3g_item_lists.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "engine/archives/w3g_image_pool.h"
#include "engine/interface/w3g_interface_support.h"
#include "engine/knowledge/w3g_map_data.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "foundation/str_util.h"

namespace tessa::engine::kb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRootName = "C3G_XML_FILE";
constexpr std::string_view kXmlDeclaration = "?xml version=\"1.0\" encoding=\"ISO-8859-1\"?";

// A boolean as the list files write it: "0" / "-1", "True" / "False", or any
// other whole number (not zero is true). Anything else is an error.
bool readBoolean(std::string_view text) {
  if (sameText(text, "true")) {
    return true;
  }
  if (sameText(text, "false")) {
    return false;
  }
  long long number = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto result = std::from_chars(first, last, number);
  if (first == last || result.ec != std::errc() || result.ptr != last) {
    throw std::runtime_error("\"" + std::string(text) + "\" is not a valid boolean value");
  }
  return number != 0;
}

// A name written between double quotes loses them; doubled quotes inside
// stand for one.
std::string unquoteName(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    return std::string(text);
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') {
      ++i;
    }
  }
  return out;
}

std::vector<std::string> splitRelated(std::string_view text) {
  std::vector<std::string> pieces;
  if (text.empty()) {
    return pieces;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string joinRelated(const std::vector<std::string>& ids, char separator = ',') {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += ids[i];
  }
  return out;
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
  const std::string la = lowerId(a);
  const std::string lb = lowerId(b);
  return la < lb ? -1 : (lb < la ? 1 : 0);
}

// Items by type, then by id ignoring case. Skills and ultimates are grouped
// by the hero they relate to first, which keeps the ordering consistent for
// the sort (they have no order of their own across heroes).
int compareItems(TSimpleXML& left, TSimpleXML& right) {
  const std::int32_t leftType = GgetItemType_2(left.getNodeString("Type"));
  const std::int32_t rightType = GgetItemType_2(right.getNodeString("Type"));
  if (leftType != rightType) {
    return leftType < rightType ? -1 : 1;
  }
  if (leftType == kTypeSkill || leftType == kTypeUltimate) {
    const int related = compareIgnoringCase(left.getNodeString("RelatedTo"), right.getNodeString("RelatedTo"));
    if (related != 0) {
      return related;
    }
  }
  return compareIgnoringCase(left.getNodeString("Id"), right.getNodeString("Id"));
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(nativePath(path)), error);
}

// The list of data tables read for a map sits in "ini" beside the map folder.
std::string fileListPath(std::string_view mapFolder) {
  while (!mapFolder.empty() && isPathSeparator(mapFolder.back())) {
    mapFolder.remove_suffix(1);
  }
  return std::string(folderPart(mapFolder)) + "ini/FileList.txt";
}

}  // namespace

std::string withReplayExtension(std::string_view name) {
  return std::string(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0)) + ".w3g";
}

std::optional<std::string> safeMapFileName(std::string_view mapPath) {
  const std::string_view name = fileNamePart(mapPath);
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos ||
      name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(name);
}

// ---- reading and writing list files -------------------------------------------------

void TItemDetectorList::LoadXMLFile(const std::string& filename, bool bLoadHeader, bool bLoadUnits) {
  TSimpleXML xml;
  xml.parseXMLFile(fs::path(nativePath(filename)), bLoadUnits ? std::string_view() : std::string_view("<ItemList>"));

  const std::string name(fileNamePart(filename));
  const bool isLadder = name == kLadderFileName;
  if (!(isLadder && !defaultName.empty())) {
    defaultName = withReplayExtension(name);
  }
  if (bLoadHeader) {
    svnID.clear();
    commonMapName.clear();
    version.clear();
    imgMapName.clear();
    mapCrc.clear();
    idNameList.clear();
  }
  clearItems();

  if (bLoadUnits && !isLadder) {
    const std::string ladderPath = std::string(folderPart(filename)) + std::string(kLadderFileName);
    if (fileExists(ladderPath)) {
      LoadXMLFile(ladderPath, false, true);
    }
  }

  if (xml.getName() != kRootName || xml.getNodeString("FormatVersion") != "1") {
    return;
  }
  if (bLoadHeader) {
    svnID = xml.getNodeString("SvnID");
    commonMapName = xml.getNodeString("MapName");
    version = xml.getNodeString("MapVersion");
    mapCrc = xml.getNodeString("MapCrc");
    imgMapName = xml.getNodeString("MapImgName");
    if (TSimpleXML* names = xml.getNode("AltMapNameList", 0)) {
      const std::size_t count = names->getNodeCount(true);
      for (std::size_t i = 0; i < count; ++i) {
        const TSimpleXML* item = names->getNode(i);
        if (item->getName() == "AltMapNameItem") {
          idNameList.push_back(item->getString());
        }
      }
    }
    maxLevelSkill = xml.getNodeString("MaxLevelSkill");
    maxLevelUltimate = xml.getNodeString("MaxLevelUltimate");
    maxLevelStats = xml.getNodeString("MaxLevelStats");
    maxLevelHero = xml.getNodeString("MaxLevelHero");
    bCustomUnits = readBoolean(xml.getNodeString("UseCustomUnits"));
  }
  if (!bLoadUnits) {
    return;
  }
  TSimpleXML* items = xml.getNode("ItemList", 0);
  if (items == nullptr) {
    return;
  }
  const std::size_t count = items->getNodeCount(true);
  for (std::size_t i = 0; i < count; ++i) {
    TSimpleXML& item = *items->getNode(i);
    if (item.getName() != "Item") {
      continue;
    }
    auto entry = TItemDetector::CreateRaw(item.getNodeString("Id"));
    entry->itemType = GgetItemType_2(item.getNodeString("Type"));
    entry->Name = unquoteName(item.getNodeString("Name"));
    entry->ProperNames = item.getNodeString("ProperNames");
    entry->cost = item.getNodeString("Cost");
    entry->uberTip = item.getNodeString("UberTooltip");
    entry->art = item.getNodeString("Art");
    entry->RelatedTo = splitRelated(item.getNodeString("RelatedTo"));
    entry->comment = item.getNodeString("Comment");
    entry->notSaved = isLadder;
    const std::string id = entry->Id;
    setItemByID(id, std::move(entry));
  }
}

void TItemDetectorList::writeXML(std::string& text) const {
  TSimpleXML root(kRootName);
  root.addProcessingInstruction(kXmlDeclaration);
  root.addString("FormatVersion", "1");
  root.addString("SvnID", svnID);
  root.addString("MapName", commonMapName);
  root.addString("MapVersion", version);
  root.addString("MapCrc", mapCrc);
  root.addString("MapImgName", imgMapName);
  TSimpleXML& names = root.addContainer("AltMapNameList");
  for (const std::string& name : idNameList) {
    names.addString("AltMapNameItem", name);
  }
  root.addString("MaxLevelSkill", maxLevelSkill);
  root.addString("MaxLevelUltimate", maxLevelUltimate);
  root.addString("MaxLevelStats", maxLevelStats);
  root.addString("MaxLevelHero", maxLevelHero);
  root.addString("UseCustomUnits", bCustomUnits ? "-1" : "0");
  TSimpleXML& items = root.addContainer("ItemList");
  for (const auto& entry : entries_) {
    if (entry->notSaved) {
      continue;
    }
    TSimpleXML& item = items.addContainer("Item");
    item.addString("Type", GgetItemType(entry->itemType));
    item.addString("Id", entry->Id);
    item.addString("Name", entry->Name);
    item.addString("ProperNames", entry->ProperNames);
    item.addString("Cost", entry->cost);
    item.addString("Art", entry->art);
    item.addString("RelatedTo", joinRelated(entry->RelatedTo));
    item.addString("Comment", entry->comment);
  }
  items.customSort(compareItems);
  text = root.toString(0);
}

void TItemDetectorList::writeXMLFile(const std::string& filename) const {
  std::string text;
  writeXML(text);
  // toString already ends every line with CR LF; the text is stored as is.
  const fs::path path(nativePath(filename));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  if (!file) {
    throw fs::filesystem_error("cannot write item list", path, std::make_error_code(std::errc::io_error));
  }
}

// ---- the list as callers of the library use it -------------------------------------------

namespace {

constexpr char kAltNameSeparator = '|';  // no file name holds it

std::string textOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The header field stored as plain text under `element`, or null; one table
// serves reading (const list) and writing.
template <class List>
auto headerText(List& list, std::string_view element) -> decltype(&list.svnID) {
  const std::pair<std::string_view, decltype(&list.svnID)> texts[] = {
      {"SvnID", &list.svnID},
      {"MapName", &list.commonMapName},
      {"MapVersion", &list.version},
      {"MapCrc", &list.mapCrc},
      {"MapImgName", &list.imgMapName},
      {"MaxLevelSkill", &list.maxLevelSkill},
      {"MaxLevelUltimate", &list.maxLevelUltimate},
      {"MaxLevelStats", &list.maxLevelStats},
      {"MaxLevelHero", &list.maxLevelHero},
  };
  for (const auto& [name, field] : texts) {
    if (element == name) {
      return field;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> TItemDetectorList::headerField(std::string_view element) const {
  if (const std::string* text = headerText(*this, element)) {
    return *text;
  }
  if (element == "UseCustomUnits") {
    return std::string(bCustomUnits ? "-1" : "0");
  }
  if (element == "AltMapNameList") {
    return joinRelated(idNameList, kAltNameSeparator);
  }
  return std::nullopt;
}

bool TItemDetectorList::assignHeaderField(std::string_view element, std::string_view value) {
  if (std::string* text = headerText(*this, element)) {
    *text = std::string(value);
    return true;
  }
  if (element == "UseCustomUnits") {
    bCustomUnits = readBoolean(value);
    return true;
  }
  if (element == "AltMapNameList") {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < value.size()) {
      const std::size_t end = std::min(value.find(kAltNameSeparator, start), value.size());
      if (end > start) {
        names.emplace_back(value.substr(start, end - start));
      }
      start = end + 1;
    }
    idNameList = std::move(names);
    return true;
  }
  return false;
}

W3gStatus W3G_CALL TItemDetectorList::LoadXMLFile(const char* filename, std::int32_t bLoadHeader,
                                                  std::int32_t bLoadUnits) {
  return guarded([&] {
    if (filename == nullptr) {
      throw std::invalid_argument("no file name");
    }
    LoadXMLFile(std::string(filename), bLoadHeader != 0, bLoadUnits != 0);
  });
}

W3gStatus W3G_CALL TItemDetectorList::writeXML(char** value) {
  return guarded([&] {
    char*& target = requireOutput(value);
    std::string text;
    writeXML(text);
    target = duplicateText(text);
  });
}

W3gStatus W3G_CALL TItemDetectorList::writeXMLFile(const char* filename) {
  return guarded([&] {
    if (filename == nullptr || *filename == '\0') {
      throw std::invalid_argument("no file name");
    }
    writeXMLFile(std::string(filename));
  });
}

W3gStatus W3G_CALL TItemDetectorList::setItemByID(const TRItemDetector* item, TAItemDetector** value) {
  return guarded([&] {
    const TRItemDetector& record = requireOutput(item);
    const std::string id = textOf(record.id);
    if (id.empty()) {
      throw std::invalid_argument("an entry needs an id");
    }
    auto entry = TItemDetector::CreateRaw(id);
    entry->itemType = record.itemType;
    entry->Name = textOf(record.name);
    entry->ProperNames = textOf(record.properNames);
    entry->art = textOf(record.art);
    entry->cost = textOf(record.cost);
    entry->RelatedTo = splitRelated(textOf(record.relatedTo));
    entry->comment = textOf(record.comment);
    TItemDetector& held = setItemByID(id, std::move(entry));
    if (value != nullptr) {
      *value = &held;
    }
  });
}

W3gStatus W3G_CALL TItemDetectorList::getItemByID(const char* id, TAItemDetector** value) {
  return guarded([&] {
    requireOutput(value) = id == nullptr ? nullptr : getItemByID(std::string_view(id));
  });
}

W3gStatus W3G_CALL TItemDetectorList::getHeaderField(const char* element, char** value) {
  return guarded([&] {
    char*& target = requireOutput(value);
    const std::optional<std::string> text = headerField(textOf(element));
    if (!text) {
      throw std::invalid_argument("no such header field");
    }
    target = duplicateText(*text);
  });
}

W3gStatus W3G_CALL TItemDetectorList::setHeaderField(const char* element, const char* value) {
  return guarded([&] {
    if (!assignHeaderField(textOf(element), textOf(value))) {
      throw std::invalid_argument("no such header field");
    }
  });
}

// ---- the handler -----------------------------------------------------------------------

void TItemDetectorListHandler::setFolder(std::string_view path) {
  c3gPath_ = withTrailingSeparator(path);
  rescan();
}

void TItemDetectorListHandler::rescan() {
  FlistIDH_.clear();
  if (c3gPath_.empty()) {
    return;
  }
  std::vector<std::string> files;
  std::error_code error;
  fs::directory_iterator it(fs::path(nativePath(c3gPath_)), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) {
      continue;
    }
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
      files.push_back(name);
    }
  }
  // Listing order differs between file systems; name order keeps the choice
  // of a list file the same everywhere.
  std::sort(files.begin(), files.end());

  TItemDetectorList scratch;
  for (const std::string& name : files) {
    if (std::any_of(FlistIDH_.begin(), FlistIDH_.end(), [&](const TListFileInfo& f) { return f.fileName == name; })) {
      continue;
    }
    try {
      scratch.LoadXMLFile(c3gPath_ + name, true, false);
    } catch (const std::exception& e) {
      linked_log("Item list " + name + " could not be read: " + e.what());
      continue;
    }
    TListFileInfo info{name, scratch.idNameList};
    if (!scratch.mapCrc.empty() && scratch.mapCrc != XML_UNDEFINED_NODE) {
      info.names.push_back(scratch.mapCrc);
    }
    FlistIDH_.push_back(std::move(info));
  }
}

std::optional<std::string> TItemDetectorListHandler::matchListFile(const std::string& name,
                                                                   std::string_view mapcrc) const {
  const std::string_view base = std::string_view(name).substr(0, name.size() - 4);
  for (const TListFileInfo& info : FlistIDH_) {
    if (std::string_view(info.fileName).starts_with(base)) {
      return info.fileName;
    }
    for (const std::string& alt : info.names) {
      if ((!mapcrc.empty() && alt == mapcrc) || alt == name) {
        return info.fileName;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> TItemDetectorListHandler::findListFile(std::string_view mapname,
                                                                  std::string_view mapcrc) const {
  const auto name = safeMapFileName(mapname);
  if (!name || name->size() <= 4) {
    return std::nullopt;
  }
  if (auto matched = matchListFile(*name, mapcrc)) {
    return matched;
  }
  return name->substr(0, name->size() - 4) + ".xml";
}

bool TItemDetectorListHandler::generateList(const std::string& name, std::string_view mapcrc,
                                            std::string_view w3xLocation, const std::string& listFile) const {
  // Maps are looked for below the game folder; without one the search would
  // walk whatever the current folder holds, on every replay of the map.
  if (w3xLocation.empty()) {
    return false;
  }
  try {
    std::vector<const TMpqArchive*> gameArchives;
    if (imagePool_ != nullptr) {
      for (const auto& archive : imagePool_->gameArchives()) {
        gameArchives.push_back(archive.get());
      }
    }
    const auto generated = loadmap(name, fileListPath(c3gPath_), w3xLocation, gameArchives);
    generated->mapCrc = std::string(mapcrc);
    generated->writeXMLFile(c3gPath_ + listFile);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TItemDetectorListHandler::chooseMap(std::string_view mapname, std::string_view mapcrc, bool interactive,
                                         std::string_view w3xLocation) {
  calcTimings("setMap start");
  if (mapname.empty()) {
    // A live game whose map was never named (a ladder game announces none):
    // the common objects (orders, standard items, shops) still apply.
    try {
      const std::string common = c3gPath_ + std::string(kLadderFileName);
      if (list_.defaultName != withReplayExtension(kLadderFileName) && fileExists(common)) {
        list_.LoadXMLFile(common, true, true);
      }
    } catch (const std::exception&) {
      // No common list: the game is read without one.
    }
    return;
  }
  const auto name = safeMapFileName(mapname);
  if (!name || name->size() <= 4) {
    linked_log("Map name refused for item list: " + std::string(mapname));
    return;
  }
  if (list_.commonMapName == *name) {
    return;
  }
  const std::string fallback = name->substr(0, name->size() - 4) + ".xml";
  const auto matched = matchListFile(*name, mapcrc);
  const std::string chosen = matched ? *matched : fallback;
  calcTimings("after setMap choices");
  try {
    // `fallback` is made of the map's checked file name, so the list made
    // here is always written into the map folder.
    if (!matched && !fileExists(c3gPath_ + fallback) && !generateList(*name, mapcrc, w3xLocation, fallback) &&
        interactive && AskForNewC3g_ != nullptr) {
      AskForNewC3g_(name->c_str());
    }
    if (list_.defaultName != withReplayExtension(chosen)) {
      list_.LoadXMLFile(c3gPath_ + chosen, true, true);
    }
  } catch (const std::exception&) {
    // The replay is analysed with whatever list is loaded.
  }
}

W3gStatus W3G_CALL TItemDetectorListHandler::setMap(const char* mapname, const char* mapcrc, std::int32_t interactive,
                                                    const char* w3xLocation) {
  return guarded([&] {
    chooseMap(mapname == nullptr ? "" : mapname, mapcrc == nullptr ? "" : mapcrc, interactive != 0,
              w3xLocation == nullptr ? "" : w3xLocation);
  });
}

W3gStatus W3G_CALL TItemDetectorListHandler::setAskNewc3gCallBack(AskCallback callback) {
  AskForNewC3g_ = callback;
  return W3G_OK;
}

W3gStatus W3G_CALL TItemDetectorListHandler::reScanFolder() {
  return guarded([&] { rescan(); });
}

W3gStatus W3G_CALL TItemDetectorListHandler::SetC3gFolder(const char* path) {
  return guarded([&] { setFolder(path == nullptr ? "" : path); });
}

W3gStatus W3G_CALL TItemDetectorListHandler::getDataList(void** value) {
  return guarded([&] {
    requireOutput(value);
    *value = &FlistIDH_;
  });
}

}  // namespace tessa::engine::kb
