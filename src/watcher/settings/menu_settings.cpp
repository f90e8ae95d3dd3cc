#include "watcher/settings/menu_settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "foundation/str_util.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tessa::watch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLineEnd = "\r\n";
// Settings files are a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxSettingsFileSize = 4U * 1024U * 1024U;

bool sameName(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A value goes on one line: a line break inside it would turn the rest into
// a line of its own, read back as another setting.
std::string oneLine(std::string_view text) {
  std::string result(text);
  std::replace_if(result.begin(), result.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return result;
}

void appendLine(std::string& out, std::string_view left, std::string_view value) {
  out.append(left);
  out.append(oneLine(value));
  out.append(kLineEnd);
}

std::string colourText(std::int32_t colour) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "$%06X", static_cast<unsigned>(static_cast<std::uint32_t>(colour)));
  return digits;
}

// "$" and up to eight hexadecimal digits, or a decimal number that fits.
std::optional<std::int32_t> colourValue(std::string_view text) {
  text = trimBlanks(text);
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    std::uint32_t value = 0;
    if (text.empty() || text.size() > 8) {
      return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

const TMenuItem* checkedItem(const TMenuItem& item) {
  const auto found = std::find_if(item.items.begin(), item.items.end(), [](const TMenuItem& sub) { return sub.checked; });
  return found == item.items.end() ? nullptr : &*found;
}

std::string storedValue(const TMenuItem& item, TValueProtector* protector) {
  if (!item.isProtected) {
    return item.caption;
  }
  if (protector == nullptr || item.caption.empty()) {
    return {};
  }
  return protector->protect(item.caption).value_or(std::string());
}

void appendItem(std::string& out, const TMenuItem& item, TValueProtector* protector) {
  if (!item.name.empty() && !item.isSeparator()) {
    if (item.hasItems() || item.tag == kMenuTagText) {
      appendLine(out, item.name + ".Caption=", item.caption);
      appendLine(out, item.name + ".Hint=", item.hint);
    }
    if (item.tag > kMenuTagText) {
      if (item.tag == kMenuTagCheck) {
        if (!item.radio) {
          out.append(item.name).append(".Checked=").append(item.checked ? "-1" : "0");
        } else if (item.checked) {
          out.append(item.name).append(".Checked=-1");
        }
      } else if (item.tag == kMenuTagValue && item.hasItems()) {
        const TMenuItem* chosen = checkedItem(item);
        out.append(item.name).append("=").append(chosen != nullptr ? oneLine(chosen->name) : std::string());
      } else {
        out.append(item.name).append("=").append(oneLine(storedValue(item, protector)));
      }
      out.append(kLineEnd);
    }
  }
  for (const TMenuItem& sub : item.items) {
    appendItem(out, sub, protector);
  }
}

void applyToItem(TSettingsWindow& window, TMenuItem& item, std::string_view property, std::string_view value) {
  if (property.empty()) {
    if (!item.hasItems()) {
      if (!item.isProtected) {
        item.caption = std::string(value);
      } else if (window.protector != nullptr) {
        if (value.empty()) {
          item.caption.clear();
        } else if (auto clear = window.protector->unprotect(value)) {
          item.caption = std::move(*clear);
        }
      }
      return;
    }
    // A value naming no sub-item keeps the present choice instead of
    // leaving none chosen.
    const bool known = std::any_of(item.items.begin(), item.items.end(),
                                   [&](const TMenuItem& sub) { return !sub.name.empty() && sameName(sub.name, value); });
    if (known) {
      for (TMenuItem& sub : item.items) {
        sub.checked = !sub.name.empty() && sameName(sub.name, value);
      }
    }
    return;
  }
  if (property == "Caption") {
    if (item.tag == kMenuTagText || item.tag == kMenuTagCheck || (item.tag == kMenuTagValue && item.hasItems())) {
      item.caption = std::string(value);
    }
  } else if (property == "Hint") {
    item.hint = std::string(value);
  } else if (property == "Checked") {
    if (const auto on = textToBool(value)) {
      TMenuItem* parent = window.menu.parentOf(item);
      if (*on && parent != nullptr) {
        checkRadioItem(*parent, item);
      } else {
        item.checked = *on;
      }
    }
  }
}

void applyToEdit(TEditField& edit, std::string_view property, std::string_view value) {
  if (property == "Text") {
    edit.text = std::string(value);
  } else if (property == "Hint") {
    edit.hint = std::string(value);
  } else if (property == "Color") {
    if (const auto colour = colourValue(value)) {
      edit.color = *colour;
    }
  } else if (property == "Font.Color") {
    if (const auto colour = colourValue(value)) {
      edit.fontColor = *colour;
    }
  }
}

void applyLine(std::string_view line, TSettingsWindow& window) {
  if (line.empty() || line.front() == '#') {
    return;
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return;
  }
  const std::string_view left = line.substr(0, equals);
  const std::string_view value = line.substr(equals + 1);
  const std::size_t dot = left.find('.');
  const std::string_view name = trimBlanks(left.substr(0, dot));
  const std::string_view property = dot == std::string_view::npos ? std::string_view() : trimBlanks(left.substr(dot + 1));
  if (name.empty()) {
    return;
  }
  if (TMenuItem* item = window.findItem(name)) {
    applyToItem(window, *item, property, value);
  } else if (TEditField* edit = window.findEdit(name)) {
    applyToEdit(*edit, property, value);
  }
}

std::string temporaryName(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
  const auto pid = static_cast<unsigned long>(_getpid());
#else
  const auto pid = static_cast<unsigned long>(getpid());
#endif
  return path.filename().string() + "." + std::to_string(pid) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
}

std::string systemMessage(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return std::string(what) + " " + path.string() + ": " + ec.message();
}

}  // namespace

// ---- items -----------------------------------------------------------------------

TMenuItem* TMenuItem::find(std::string_view wanted) {
  return const_cast<TMenuItem*>(std::as_const(*this).find(wanted));
}

const TMenuItem* TMenuItem::find(std::string_view wanted) const {
  if (wanted.empty()) {
    return nullptr;
  }
  if (!name.empty() && sameName(name, wanted)) {
    return this;
  }
  for (const TMenuItem& sub : items) {
    if (const TMenuItem* found = sub.find(wanted)) {
      return found;
    }
  }
  return nullptr;
}

TMenuItem* TMenuItem::parentOf(const TMenuItem& child) {
  for (TMenuItem& sub : items) {
    if (&sub == &child) {
      return this;
    }
    if (TMenuItem* found = sub.parentOf(child)) {
      return found;
    }
  }
  return nullptr;
}

TMenuItem menuLabel(std::string caption) {
  TMenuItem item;
  item.caption = std::move(caption);
  item.tag = kMenuTagDisabled;
  return item;
}

TMenuItem menuSeparator() {
  TMenuItem item;
  item.caption = "-";
  return item;
}

TMenuItem menuValueItem(std::string name, std::string value) {
  TMenuItem item;
  item.name = std::move(name);
  item.caption = std::move(value);
  item.tag = kMenuTagValue;
  return item;
}

TMenuItem menuFileItem(std::string name, std::string fileName) {
  TMenuItem item = menuValueItem(std::move(name), std::move(fileName));
  item.tag = kMenuTagFile;
  return item;
}

TMenuItem menuCheckItem(std::string name, std::string caption, bool checked) {
  TMenuItem item;
  item.name = std::move(name);
  item.caption = std::move(caption);
  item.tag = kMenuTagCheck;
  item.checked = checked;
  item.autoCheck = true;
  return item;
}

TMenuItem menuCommand(std::string name, std::string caption) {
  TMenuItem item;
  item.name = std::move(name);
  item.caption = std::move(caption);
  return item;
}

TEditField* TSettingsWindow::findEdit(std::string_view name) {
  const auto found = std::find_if(edits.begin(), edits.end(), [&](const TEditField& edit) {
    return !edit.name.empty() && sameName(edit.name, name);
  });
  return found == edits.end() ? nullptr : &*found;
}

// ---- values ------------------------------------------------------------------------

std::string withoutHotkey(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c != '&') {
      result.push_back(c);
    }
  }
  return result;
}

std::string menuValue(const TMenuItem& item) { return withoutHotkey(trimBlanks(item.caption)); }

std::optional<bool> textToBool(std::string_view text) {
  text = trimBlanks(text);
  if (sameName(text, "True")) {
    return true;
  }
  if (sameName(text, "False")) {
    return false;
  }
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number != 0;
}

void checkRadioItem(TMenuItem& parent, TMenuItem& item) {
  if (item.radio) {
    for (TMenuItem& sibling : parent.items) {
      if (&sibling != &item && sibling.radio && sibling.group == item.group) {
        sibling.checked = false;
      }
    }
  }
  item.checked = true;
}

// ---- the store -------------------------------------------------------------------------

std::string menuSettingsText(const TMenuItem& root, std::string_view header, TValueProtector* protector,
                             std::span<const TEditField> edits) {
  std::string out(header);
  out.append(kLineEnd);
  appendItem(out, root, protector);
  for (const TEditField& edit : edits) {
    if (edit.name.empty()) {
      continue;
    }
    appendLine(out, edit.name + ".Text=", edit.text);
    appendLine(out, edit.name + ".Hint=", edit.hint);
    appendLine(out, edit.name + ".Color=", colourText(edit.color));
    appendLine(out, edit.name + ".Font.Color=", colourText(edit.fontColor));
  }
  return out;
}

void applyMenuSettings(std::string_view text, TSettingsWindow& window) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    applyLine(line, window);
    if (end == std::string_view::npos) {
      break;
    }
    // CR LF, a lone LF or a lone CR each end one line.
    std::size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
  }
}

fs::path settingsPath(const fs::path& folder, std::string_view relative) {
  while (!relative.empty() && isPathSeparator(relative.front())) {
    relative.remove_prefix(1);  // stays below the folder
  }
  return folder / fs::path(nativePath(relative));
}

bool writeSettingsFile(const fs::path& path, std::string_view text, std::string& error) {
  std::error_code ec;
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) {
      error = systemMessage("Cannot create the folder", folder, ec);
      return false;
    }
  }
  const fs::path temporary = folder / temporaryName(path);
  std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
  if (file == nullptr) {
    error = systemMessage("Cannot write", temporary, std::error_code(errno, std::generic_category()));
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
#if defined(_WIN32)
  written = written && _commit(_fileno(file)) == 0;
#else
  // On disk before the rename, so that a power cut cannot leave the new
  // name on an empty file.
  written = written && fsync(fileno(file)) == 0;
#endif
  const int writeErrno = errno;
  written = (std::fclose(file) == 0) && written;
  if (!written) {
    error = systemMessage("Cannot write", temporary, std::error_code(writeErrno, std::generic_category()));
    fs::remove(temporary, ec);
    return false;
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    error = systemMessage("Cannot replace", path, ec);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

bool saveMenuSettings(const fs::path& path, const TSettingsWindow& window, std::string_view header,
                      std::string& error, std::string_view rootName) {
  const TMenuItem* root = rootName.empty() ? &window.menu : window.menu.find(rootName);
  if (root == nullptr) {
    error = "No menu named " + std::string(rootName);
    return false;
  }
  return writeSettingsFile(path, menuSettingsText(*root, header, window.protector, window.edits), error);
}

bool loadMenuSettings(const fs::path& path, TSettingsWindow& window) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxSettingsFileSize) {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  applyMenuSettings(text, window);
  return true;
}

// ---- clicks ------------------------------------------------------------------------------

void wireMenu(TMenuItem& root) {
  if (root.tag == kMenuTagDisabled) {
    root.enabled = false;
  }
  for (TMenuItem& sub : root.items) {
    wireMenu(sub);
  }
}

bool menuItemClicked(TSettingsWindow& window, TMenuItem& item, TValueAsker& asker) {
  if (!item.enabled) {
    return false;
  }
  TMenuItem* parent = window.menu.parentOf(item);
  if ((item.tag == kMenuTagValue || item.tag == kMenuTagFile) && !item.hasItems()) {
    std::string preset = withoutHotkey(item.caption);
    if (item.tag == kMenuTagFile) {
      if (auto chosen = asker.askFile(folderPart(preset), preset)) {
        preset = std::move(*chosen);
      }
    }
    const std::string title = parent != nullptr ? withoutHotkey(parent->caption) : std::string();
    auto answer = asker.askValue(title, window.prompt, preset);
    if (!answer) {
      return false;
    }
    item.caption = oneLine(*answer);
  } else if (parent != nullptr && parent->tag == kMenuTagValue) {
    for (TMenuItem& sibling : parent->items) {
      sibling.checked = &sibling == &item;
    }
  } else {
    return false;
  }
  if (window.callBack) {
    window.callBack();
  }
  return true;
}

}  // namespace tessa::watch
