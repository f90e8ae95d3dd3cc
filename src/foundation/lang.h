// Interface languages: the display-text table every fixed English text passes
// through, and the per-window language files that give controls their
// captions and texts.
//
// The window toolkit is kept out of this unit: a window is seen through
// TLocalizableOwner and its controls through TLocalizableComponent, so the
// matching rules, their order and their messages live here and the toolkit
// only answers the questions asked.
#ifndef TESSA_FOUNDATION_LANG_H
#define TESSA_FOUNDATION_LANG_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tessa {

class TSimpleXML;

// ---- case rules shared by the keyed tables ---------------------------------------

/// `text` with the letters A to Z in lower case. Other bytes are left alone:
/// texts may be UTF-8, where folding single bytes beyond ASCII could make two
/// different names equal.
[[nodiscard]] std::string foldCase(std::string_view text);
/// Whole-text equality without regard to letter case, by the rule above.
[[nodiscard]] bool sameTextIgnoringCase(std::string_view a, std::string_view b) noexcept;

// ---- language and display texts -----------------------------------------------------

/// Makes `code` the current language code; true when it differs (case
/// included) from the previous one. Only windows created afterwards see it.
bool setLanguage(std::string_view code);
/// The current language code, "EN" from start-up.
[[nodiscard]] std::string languageCode();
/// Folder put in front of every language file name; empty means the current
/// working folder.
[[nodiscard]] std::string xmlFolderPath();
void setXmlFolderPath(std::string_view path);

/// The text to display for the English text `name`. Keys match whole texts
/// without regard to letter case (blanks count); the first spelling seen
/// becomes the entry, and its English text is shown until a translation is
/// installed.
[[nodiscard]] std::string loadResString(std::string_view name);
/// Installs `text` as the display text for `name` (adding the entry if needed).
void setResString(std::string_view name, std::string_view text);
/// Number of entries in the display-text table.
[[nodiscard]] std::size_t localizedStringCount();

/// Back to the start-up state: empty table, "EN", no folder (tests only).
void resetLanguageForTesting();

// ---- window texts from language files -------------------------------------------------

/// The toolkit classes a description can address. A component answers for
/// every kind its class is or derives from.
enum class TLocalizableKind : std::uint8_t {
  Edit,         // one-line edit field: takes "Text"
  RadioButton,  // takes "Caption" only when the file gives one
  Label,        // takes "Caption", widened to fit it
  Button,       // takes "Caption"
  CheckBox,     // takes "Caption" without a trailing blank
  MenuItem,     // takes "Caption"; separators are left alone
};

/// One control of a window, as the language file sees it.
class TLocalizableComponent {
 public:
  virtual ~TLocalizableComponent() = default;

  /// The toolkit's class name, compared exactly with "ClassName".
  [[nodiscard]] virtual std::string className() const = 0;
  [[nodiscard]] virtual bool isKind(TLocalizableKind kind) const = 0;

  [[nodiscard]] virtual std::string caption() const = 0;
  virtual void setCaption(std::string_view caption) = 0;
  /// The contents of an edit field.
  virtual void setText(std::string_view text) = 0;

  [[nodiscard]] virtual std::int32_t width() const = 0;
  virtual void setTop(std::int32_t top) = 0;
  virtual void setLeft(std::int32_t left) = 0;
  virtual void setHeight(std::int32_t height) = 0;
  virtual void setWidth(std::int32_t width) = 0;
  /// Width in pixels of `text` drawn in the component's own font.
  [[nodiscard]] virtual std::int32_t textWidth(std::string_view text) const = 0;
};

/// A window (or other owner) whose components a language file describes.
class TLocalizableOwner {
 public:
  virtual ~TLocalizableOwner() = default;

  /// Names the language file: "<class>_<language>.xml".
  [[nodiscard]] virtual std::string className() const = 0;
  /// The owned component of that name (letter case ignored), or none.
  [[nodiscard]] virtual TLocalizableComponent* findComponent(std::string_view name) = 0;
  /// True for a top-level window; only those widen their check boxes.
  [[nodiscard]] virtual bool isForm() const = 0;
  /// Width in pixels of `text` drawn in the window's own font.
  [[nodiscard]] virtual std::int32_t textWidth(std::string_view text) const = 0;
};

/// xmlFolderPath + className + "_" + languageCode + ".xml".
[[nodiscard]] std::string languageFileName(std::string_view className);

/// Applies the window's language file, if there is one, leaving positions
/// and sizes alone. A malformed file raises the XML reader's error.
void LoadConfigFromXml(TLocalizableOwner& window);

/// Applies the component descriptions held by the children of `xml` (taken
/// in name order) to the components of `owner`. With `bIgnoreScalar` false
/// the descriptions' "Top", "Left", "Height" and "Width" are applied too; a
/// missing or non-decimal one raises std::invalid_argument and leaves the
/// components handled so far changed.
void setObjectFromXML(TLocalizableOwner& owner, TSimpleXML& xml, bool bIgnoreScalar);

}  // namespace tessa

#endif  // TESSA_FOUNDATION_LANG_H
