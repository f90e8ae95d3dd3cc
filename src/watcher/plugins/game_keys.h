// Typing into the running game's window and pressing Escape in it. The send
// box, the "say" command and the league plug-in type through one of these;
// the escape-on-download plug-in presses Escape through it. Where no game
// window can be reached (no desktop, another system) nothing is typed.
#ifndef TESSA_WATCHER_PLUGINS_GAME_KEYS_H
#define TESSA_WATCHER_PLUGINS_GAME_KEYS_H

#include <string_view>

namespace tessa::watch {

class TGameKeys {
 public:
  virtual ~TGameKeys() = default;
  /// Types `text` into the game window, each line as one chat message ended
  /// by Enter; when `gameStarted` (and `allChat`), the all-players chat keys
  /// (Shift with Enter) go before and after. Nothing when there is no game
  /// window.
  virtual void sayInGame(std::string_view text, bool gameStarted, bool allChat) = 0;
  /// Brings the game window to the front and presses Escape in it; true
  /// when the key was sent.
  virtual bool pressEscape() = 0;
};

/// Reaches no game window: types nothing, presses nothing.
class TNoGameKeys final : public TGameKeys {
 public:
  void sayInGame(std::string_view /*text*/, bool /*gameStarted*/, bool /*allChat*/) override {}
  bool pressEscape() override { return false; }
};

/// Hands every call on to another sender, which may change: plug-ins keep
/// this one while the program picks the real one.
class TGameKeysRelay final : public TGameKeys {
 public:
  void setTarget(TGameKeys* target) noexcept { target_ = target != nullptr ? target : &none_; }
  [[nodiscard]] TGameKeys& target() const noexcept { return *target_; }
  void sayInGame(std::string_view text, bool gameStarted, bool allChat) override {
    target_->sayInGame(text, gameStarted, allChat);
  }
  bool pressEscape() override { return target_->pressEscape(); }

 private:
  TNoGameKeys none_;
  TGameKeys* target_ = &none_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_PLUGINS_GAME_KEYS_H
