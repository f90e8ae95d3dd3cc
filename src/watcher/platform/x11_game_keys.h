// Typing into the game and pressing Escape in it on an X11 desktop, where
// the game runs under Wine as a top-level window titled "Warcraft III".
//
// Chat is typed by sending key events straight to the game window, so it
// need not be in front and the user's other windows never see them. Escape
// goes through the server's keyboard (the XTest extension) after the game
// window is raised and focused, as a key the user pressed would.
//
// Without a display (no DISPLAY, a server that cannot be reached) both do
// nothing. The connection is opened at first use and kept; all calls come
// from one thread (the window's).
#ifndef TESSA_WATCHER_PLATFORM_X11_GAME_KEYS_H
#define TESSA_WATCHER_PLATFORM_X11_GAME_KEYS_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "watcher/plugins/game_keys.h"

namespace tessa::watch {

/// An X window id (Xlib's Window), 0 for none.
using TX11WindowId = unsigned long;  // NOLINT(google-runtime-int): Xlib's own type

class TX11GameKeys final : public TGameKeys {
 public:
  static constexpr std::string_view kGameWindowTitle = "Warcraft III";
  static constexpr std::string_view kGameWindowClass = "Warcraft III";
  /// How long the game takes to read each character typed into its chat.
  static constexpr std::chrono::milliseconds kWaitPerCharacter{50};

  using TSleeper = std::function<void(std::chrono::milliseconds)>;

  /// `displayName` empty: the one DISPLAY names. `sleeper` waits while the
  /// game reads a typed line (tests count instead of waiting).
  explicit TX11GameKeys(std::string displayName = {}, TSleeper sleeper = {});
  ~TX11GameKeys() override;
  TX11GameKeys(const TX11GameKeys&) = delete;
  TX11GameKeys& operator=(const TX11GameKeys&) = delete;

  void sayInGame(std::string_view text, bool gameStarted, bool allChat) override;
  bool pressEscape() override;

  /// The window chat is typed into: titled exactly "Warcraft III", of the
  /// class "Warcraft III" (either class string, any letter case), shown or
  /// minimized. 0 when there is none or no display.
  [[nodiscard]] TX11WindowId findGameWindow();
  /// The window Escape is pressed in: titled exactly "Warcraft III", or
  /// else the first whose title begins with it (any letter case).
  [[nodiscard]] TX11WindowId findEscapeWindow();
  /// Whether a display could be opened (opens it when not yet tried).
  [[nodiscard]] bool hasDisplay();

 private:
  struct TConnection;
  TConnection* connection();

  std::string displayName_;
  TSleeper sleeper_;
  std::unique_ptr<TConnection> connection_;
  bool openTried_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_PLATFORM_X11_GAME_KEYS_H
