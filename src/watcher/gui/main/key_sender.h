// Typing into the game window. The main window hands chat lines that are not
// commands to a key sender; until one that reaches the game is installed,
// nothing is typed.
#ifndef TESSA_WATCHER_GUI_MAIN_KEY_SENDER_H
#define TESSA_WATCHER_GUI_MAIN_KEY_SENDER_H

#include <string_view>

namespace tessa::watch::gui {

class TKeySender {
 public:
  virtual ~TKeySender() = default;
  /// Types `text` followed by a carriage return into the game window;
  /// `allPlayersChat`: the game has started, so the all-players chat keys
  /// (Shift with Enter) go before and after the text. Default: nothing.
  virtual void typeText(std::string_view text, bool allPlayersChat) {
    (void)text;
    (void)allPlayersChat;
  }
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_MAIN_KEY_SENDER_H
