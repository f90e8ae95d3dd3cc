// Settings kept in menus: a menu item holds a value (its caption), a choice
// (its check mark) or a choice among its sub-items, and a small store writes
// such a menu to a text file and reads it back. The model knows no window
// toolkit: the window builds its menus from it and hands clicks to it.
//
// Tags say what an item holds:
//   -1 the item is disabled (labels above value items),
//    0 nothing: its caption and hint are saved as texts,
//    1 a check mark,
//    2 a value in its caption, or with sub-items the choice of one of them,
//    3 a file name in its caption.
// Separators (caption "-") and unnamed items are not saved.
//
// File lines (header first, CR LF line ends):
//   Name.Caption=text       caption of a tag 0 item or of an item with sub-items
//   Name.Hint=text          its hint
//   Name=text               value of a tag 2 or tag 3 item without sub-items
//   Name=sub-item name      the checked sub-item of a tag 2 item with sub-items
//   Name.Checked=-1 or 0    check mark of a tag 1 item; a radio item writes
//                           the line only when checked, else an empty line
//   Name.Text=, Name.Hint=, Name.Color=$hex, Name.Font.Color=$hex
//                           an edit field
#ifndef TESSA_WATCHER_SETTINGS_MENU_SETTINGS_H
#define TESSA_WATCHER_SETTINGS_MENU_SETTINGS_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::watch {

inline constexpr std::int32_t kMenuTagDisabled = -1;
inline constexpr std::int32_t kMenuTagText = 0;
inline constexpr std::int32_t kMenuTagCheck = 1;
inline constexpr std::int32_t kMenuTagValue = 2;
inline constexpr std::int32_t kMenuTagFile = 3;

/// The first line of every settings file the watcher writes.
inline constexpr std::string_view kSettingsHeader = "# tessawatch settings";
/// The prompt of the input box that edits a value item.
inline constexpr std::string_view kEnterValuePrompt = "Enter Value";

struct TMenuItem {
  std::string name;
  std::string caption;
  std::string hint;
  std::int32_t tag = kMenuTagText;
  bool checked = false;
  /// Radio items among the same parent's sub-items with the same group form
  /// one choice: checking one unchecks the others.
  bool radio = false;
  std::int32_t group = 0;
  bool autoCheck = false;
  bool enabled = true;
  bool visible = true;
  /// The value is a secret: the file holds it only in protected form (see
  /// TValueProtector), never in clear text.
  bool isProtected = false;
  /// Sub-items, in menu order. Adding one may move the others: take
  /// references after the menu is built.
  std::vector<TMenuItem> items;

  [[nodiscard]] bool isSeparator() const noexcept { return caption == "-"; }
  [[nodiscard]] bool hasItems() const noexcept { return !items.empty(); }

  /// This item or the first below it, depth-first, named `wanted` (names
  /// compare without regard to case, as component names do); none for an
  /// empty name.
  [[nodiscard]] TMenuItem* find(std::string_view wanted);
  [[nodiscard]] const TMenuItem* find(std::string_view wanted) const;
  /// The item whose sub-items hold `child` (compared by address), this one
  /// included; none when `child` is not below this item.
  [[nodiscard]] TMenuItem* parentOf(const TMenuItem& child);
};

/// Item builders for the usual kinds.
[[nodiscard]] TMenuItem menuLabel(std::string caption);
[[nodiscard]] TMenuItem menuSeparator();
[[nodiscard]] TMenuItem menuValueItem(std::string name, std::string value);
[[nodiscard]] TMenuItem menuFileItem(std::string name, std::string fileName);
[[nodiscard]] TMenuItem menuCheckItem(std::string name, std::string caption, bool checked);
[[nodiscard]] TMenuItem menuCommand(std::string name, std::string caption);

/// An edit field whose text, hint and colours are saved with the menu.
struct TEditField {
  std::string name;
  std::string text;
  std::string hint;
  /// Colours as the window toolkit numbers them (0x00BBGGRR; system colours
  /// have the top bit set).
  std::int32_t color = 0x00FFFFFF;
  std::int32_t fontColor = 0;
};

/// Turns a secret into the form kept in the file and back. The watcher's
/// implementation uses the operating system's per-user data protection;
/// answering none means the value could not be (un)protected.
class TValueProtector {
 public:
  virtual ~TValueProtector() = default;
  [[nodiscard]] virtual std::optional<std::string> protect(std::string_view clearText) = 0;
  [[nodiscard]] virtual std::optional<std::string> unprotect(std::string_view stored) = 0;
};

/// What a settings file is read into: one window's menus and edit fields,
/// found by name, and how its value items are edited.
struct TSettingsWindow {
  /// The window's menu: an unnamed root whose sub-items are the top-level
  /// menus.
  TMenuItem menu;
  std::vector<TEditField> edits;
  /// The prompt of the input box that edits a value item.
  std::string prompt{kEnterValuePrompt};
  /// Runs after every edit made through a click (the settings call-back);
  /// none for windows that have no call-back.
  std::function<void()> callBack;
  /// Keeps secrets out of the file; none: protected items are written empty
  /// and their lines are not read.
  TValueProtector* protector = nullptr;

  [[nodiscard]] TMenuItem* findItem(std::string_view name) { return menu.find(name); }
  [[nodiscard]] TEditField* findEdit(std::string_view name);
};

// ---- values ------------------------------------------------------------------

/// `text` with every "&" (the menu accelerator mark) removed.
[[nodiscard]] std::string withoutHotkey(std::string_view text);
/// The value of a value item: its caption trimmed, "&" removed.
[[nodiscard]] std::string menuValue(const TMenuItem& item);
/// Text to boolean as the settings files write it: "-1" and "True" are true,
/// "0" and "False" false (words without regard to case; any other whole
/// number: true unless 0). None for anything else.
[[nodiscard]] std::optional<bool> textToBool(std::string_view text);
/// Makes `item` the only checked radio item of its group among `parent`'s
/// sub-items (a plain item is just checked).
void checkRadioItem(TMenuItem& parent, TMenuItem& item);

// ---- the store -----------------------------------------------------------------

/// The settings text of `root` (header, CR LF, then a depth-first walk from
/// the root, sub-items in order, also below separators), followed by the
/// lines of `edits`. Every line ends with CR LF.
[[nodiscard]] std::string menuSettingsText(const TMenuItem& root, std::string_view header,
                                           TValueProtector* protector = nullptr,
                                           std::span<const TEditField> edits = {});
/// Reads a settings text into `window`: empty lines and lines starting with
/// "#" are skipped; a line is split at its first "=" (the value keeps any
/// further "=") and the left part at its first "." into name and property.
/// Lines naming nothing of the window, and values that do not read, change
/// nothing.
void applyMenuSettings(std::string_view text, TSettingsWindow& window);

/// `relative` (which may use "\" as data files do) below `folder`.
[[nodiscard]] std::filesystem::path settingsPath(const std::filesystem::path& folder, std::string_view relative);

/// Replaces the file `path` with `text`: written to a temporary file beside
/// it, then renamed over it, so that the file is never left half written; a
/// missing folder is created. False with `error` set when that fails (the
/// old file then stays as it was).
bool writeSettingsFile(const std::filesystem::path& path, std::string_view text, std::string& error);

/// Saves `window`'s menu item `rootName` (its whole menu when empty) and its
/// edit fields to `path`. False with `error` set when it cannot be written.
bool saveMenuSettings(const std::filesystem::path& path, const TSettingsWindow& window, std::string_view header,
                      std::string& error, std::string_view rootName = {});
/// Reads `path` into `window` when it exists; a missing or unreadable file
/// leaves the defaults and answers false.
bool loadMenuSettings(const std::filesystem::path& path, TSettingsWindow& window);

// ---- clicks --------------------------------------------------------------------

/// Asks the user for values; the window implements it with its dialogs.
class TValueAsker {
 public:
  virtual ~TValueAsker() = default;
  /// An input box titled `title` with `prompt`, preset with `preset`; none
  /// when cancelled.
  [[nodiscard]] virtual std::optional<std::string> askValue(std::string_view title, std::string_view prompt,
                                                            std::string_view preset) = 0;
  /// A file-open dialog starting in `folder`; none when cancelled.
  [[nodiscard]] virtual std::optional<std::string> askFile(std::string_view folder, std::string_view current) = 0;
};

/// Prepares a menu for use: items of tag -1 are disabled.
void wireMenu(TMenuItem& root);
/// What a click on `item` (an item of `window`'s menu) does: a tag 2 or 3
/// item without sub-items asks for a new value (tag 3 offers a file dialog
/// first) and takes it as its caption; a sub-item of a tag 2 item becomes
/// its only checked sub-item. Either way the call-back then runs. Answers
/// whether the click changed a setting (a cancelled question changes
/// nothing and runs no call-back).
bool menuItemClicked(TSettingsWindow& window, TMenuItem& item, TValueAsker& asker);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_SETTINGS_MENU_SETTINGS_H
