/*
 * Holds the language code, the language folder and the display-text table behind one mutex, and
 * applies language files to a window's controls. LoadConfigFromXml builds the file name from that
 * state, parses the file and hands the tree to setObjectFromXML, which finds a component for each
 * named description and lets applyDescription write its texts and, on request, its geometry. The
 * accessors take the lock themselves and return copies; the mutex is not recursive, so they must
 * not be called with it held.
 */
#include "foundation/lang.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "foundation/log.h"
#include "foundation/simple_xml.h"

namespace tessa {
namespace {

struct LocalizedString {
  std::string key;   // the English text, as first spelled
  std::string text;  // the text to display
};

struct LangState {
  std::mutex lock;  // the watcher asks for display texts from more than one thread
  std::string languageCode = "EN";
  std::string xmlFolderPath;
  // LocalizedStringList: folded key -> entry.
  std::unordered_map<std::string, LocalizedString> localizedStrings;
};

// A function-local static exists from the first call on, so static initialisers in other units can
// use the table before this unit's own have run.
LangState& state() {
  static LangState langState;
  return langState;
}

// The unit registers its revision and creates its table when the program
// starts.
struct UnitStart {
  UnitStart() noexcept {
    checkSvn("$Rev: 1063 $");
    (void)state();
  }
};
const UnitStart kUnitStart;

// One blank after a caption keeps it off the control's frame.
std::string withTrailingBlank(std::string text) {
  // An empty text stays empty and a blank already there is not doubled: "OK" becomes "OK ", and
  // "OK " is kept.
  if (!text.empty() && text.back() != ' ') {
    text.push_back(' ');
  }
  return text;
}

// Optional sign and decimal digits, nothing else, within 32 bits.
std::int32_t strictToInt(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);  // from_chars takes "-" but not "+"
  }
  std::int32_t value = 0;
  const bool isNumber = [&] {
    // The sizes differ only if a plus was removed, so this refuses a minus after a plus but lets a
    // plain "-5" through.
    if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && digits.size() != text.size())) {
      return false;  // "+", "++5", "+-5"
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end test refuses trailing characters such as "12px"; the error code refuses values
    // outside 32 bits such as 2147483648.
    return ec == std::errc{} && end == digits.data() + digits.size();
  }();
  if (!isNumber) {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  return value;
}

// Adds in 64 bits and clamps, so a width near the limit stays at INT32_MAX instead of overflowing.
std::int32_t widened(std::int32_t width, std::int32_t extra) {
  const std::int64_t sum = static_cast<std::int64_t>(width) + extra;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Values are applied one at a time as they are parsed: if "Left" is not a number, the exception
// leaves the new top in place.
void applyGeometry(TLocalizableComponent& component, TSimpleXML& description) {
  component.setTop(strictToInt(description.getNodeString("Top")));
  component.setLeft(strictToInt(description.getNodeString("Left")));
  component.setHeight(strictToInt(description.getNodeString("Height")));
  component.setWidth(strictToInt(description.getNodeString("Width")));
}

// Each kind is tested in turn: a class deriving from several of them is
// handled by each.
void applyDescription(TLocalizableOwner& owner, TLocalizableComponent& component, TSimpleXML& description,
                      const std::string& name, bool bIgnoreScalar) {
  if (component.isKind(TLocalizableKind::Edit)) {
    component.setText(withTrailingBlank(description.getNodeString("Text")));
    if (!bIgnoreScalar) {
      applyGeometry(component, description);
    }
  }
  if (component.isKind(TLocalizableKind::RadioButton)) {
    const std::string caption = description.getNodeString("Caption");
    // A radio button without a caption in the file keeps the one it has, and the gap is logged.
    if (caption != XML_UNDEFINED_NODE) {
      component.setCaption(withTrailingBlank(caption));
    } else {
      linked_log(name + " has no defined node in xml");
    }
    if (!bIgnoreScalar) {
      applyGeometry(component, description);
    }
  }
  if (component.isKind(TLocalizableKind::Label)) {
    const std::string caption = withTrailingBlank(description.getNodeString("Caption"));
    component.setCaption(caption);
    // Measured with the trailing blank included. A label 80 wide whose text needs 100 becomes 104;
    // one already 100 wide is left alone.
    const std::int32_t textWidth = component.textWidth(caption);
    if (component.width() < textWidth) {
      component.setWidth(widened(textWidth, 4));
    }
    if (!bIgnoreScalar) {
      applyGeometry(component, description);  // the file's width wins
    }
  }
  if (component.isKind(TLocalizableKind::Button)) {
    component.setCaption(withTrailingBlank(description.getNodeString("Caption")));
    if (!bIgnoreScalar) {
      applyGeometry(component, description);
    }
  }
  if (component.isKind(TLocalizableKind::CheckBox)) {
    // The box in front of the caption needs room: no blank, but 25 pixels.
    const std::string caption = description.getNodeString("Caption");
    component.setCaption(caption);
    if (!bIgnoreScalar) {
      applyGeometry(component, description);
    }
    if (owner.isForm()) {
      // Runs after the geometry, so a width from the file that is too small is still raised here.
      // The window's font is measured, not the component's: a caption of 90 pixels needs at least
      // 115.
      const std::int32_t needed = widened(owner.textWidth(caption), 25);
      if (component.width() < needed) {
        component.setWidth(needed);
      }
    }
  }
  // Looks at the caption the item has now, not the one in the file, because "-" marks a separator
  // and overwriting it would turn the line into an ordinary item.
  if (component.isKind(TLocalizableKind::MenuItem) && component.caption() != "-") {
    component.setCaption(withTrailingBlank(description.getNodeString("Caption")));
  }
}

// The one folding rule behind both foldCase and sameTextIgnoringCase; they must keep sharing it so
// that a direct comparison agrees with a keyed lookup.
constexpr char foldByte(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string foldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = foldByte(c);
  }
  return folded;
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldByte(x) == foldByte(y); });
}

bool setLanguage(std::string_view code) {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  // Compared before the assignment, which would otherwise make the two equal every time.
  const bool changed = s.languageCode != code;
  s.languageCode.assign(code);
  return changed;
}

std::string languageCode() {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  return s.languageCode;
}

std::string xmlFolderPath() {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  return s.xmlFolderPath;
}

void setXmlFolderPath(std::string_view path) {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  s.xmlFolderPath.assign(path);
}

std::string loadResString(std::string_view name) {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  // Asking for an unknown text also adds it, so lookups make the table grow. After "Finished" has
  // been asked for, "FINISHED" returns "Finished" too, until a translation is set.
  const auto [it, added] =
      s.localizedStrings.try_emplace(foldCase(name), LocalizedString{std::string(name), std::string(name)});
  return it->second.text;
}

void setResString(std::string_view name, std::string_view text) {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  const auto [it, added] =
      s.localizedStrings.try_emplace(foldCase(name), LocalizedString{std::string(name), std::string(name)});
  // Replaces the text for new and known entries alike; the key keeps its first spelling.
  it->second.text.assign(text);
}

std::size_t localizedStringCount() {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  return s.localizedStrings.size();
}

void resetLanguageForTesting() {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  s.localizedStrings.clear();
  s.languageCode = "EN";
  s.xmlFolderPath.clear();
}

std::string languageFileName(std::string_view className) {
  LangState& s = state();
  const std::scoped_lock guard(s.lock);
  // No separator is put after the folder, so the path must bring its own: "lang/" with class
  // "TMain" and language "EN" gives "lang/TMain_EN.xml". Folder and code are read under one lock
  // and so belong together.
  std::string name = s.xmlFolderPath;
  name.append(className).append("_").append(s.languageCode).append(".xml");
  return name;
}

void LoadConfigFromXml(TLocalizableOwner& window) {
  TSimpleXML node;
  node.parseXMLFile(languageFileName(window.className()), "");
  setObjectFromXML(window, node, true);
}

void setObjectFromXML(TLocalizableOwner& owner, TSimpleXML& xml, bool bIgnoreScalar) {
  // Descriptions are taken in the order of their element names, not in file
  // order.
  const std::size_t count = xml.getNodeCount(true);
  for (std::size_t i = 0; i < count; ++i) {
    TSimpleXML& description = *xml.getNode(i);
    const std::string name = description.getNodeString("Name");
    const std::string className = description.getNodeString("ClassName");
    // A missing name is reported, while an empty one is skipped silently just below.
    if (name == XML_UNDEFINED_NODE) {
      linked_log("WARNING: XML Component " + description.getName() + " has no name field");
      continue;
    }
    if (name.empty()) {
      continue;
    }
    TLocalizableComponent* component = owner.findComponent(name);
    if (component == nullptr) {
      linked_log("WARNING: Component " + name + " Not FOUND!");
      continue;
    }
    const std::string actualClass = component->className();
    // A different class is only a warning. The description is still applied, by the kinds the real
    // component answers for.
    if (actualClass != className) {
      std::string message = "WARNING: Component " + name;
      message.append(" classname differs ").append(className).append(" != ").append(actualClass);
      linked_log(message);
    }
    applyDescription(owner, *component, description, name, bIgnoreScalar);
  }
}

}  // namespace tessa
