// Lines of text the environment keeps for the window to show: the users the
// host watches for and the friend list Battle.net reports.
#ifndef TESSA_WATCHER_MODEL_TEXT_LINES_H
#define TESSA_WATCHER_MODEL_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/lang.h"
#include "watcher/model/primary_data.h"

namespace tessa::watch {

class TTextLines final : public TElementObject {
 public:
  /// Line numbers a packet may set go up to this: a stranger's packet must
  /// not make the list huge.
  static constexpr std::size_t kMaxLines = 1000;

  /// Puts `text` as line `number` (from 1), adding empty lines before it as
  /// needed. False, and nothing changes, for 0 or a number beyond kMaxLines.
  bool setLine(std::size_t number, std::string_view text) {
    if (number == 0 || number > kMaxLines) {
      return false;
    }
    if (lines.size() < number) {
      lines.resize(number);
    }
    lines[number - 1].assign(text);
    return true;
  }

  /// True when a line equals `text`, letter case aside (Battle.net names
  /// are not told apart by case). An empty text is never listed: a blank
  /// line left in the users file names nobody.
  [[nodiscard]] bool contains(std::string_view text) const noexcept {
    if (text.empty()) {
      return false;
    }
    for (const std::string& line : lines) {
      if (sameTextIgnoringCase(line, text)) {
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> lines;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_MODEL_TEXT_LINES_H
