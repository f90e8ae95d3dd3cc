#include "watcher/platform/x11_game_keys.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/lang.h"
#include "foundation/utf8.h"

// Xlib last: it defines macros (None, Bool, Status, True, False) that other
// headers' names would collide with.
#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tessa::watch {

namespace {

/// How deep below the root the game window is looked for: a window manager
/// puts each top-level window into a frame, some into a frame in a frame.
constexpr int kMaxSearchDepth = 4;
/// At most this many windows are looked at in one search.
constexpr int kMaxWindowsVisited = 20000;
/// At most this many 32-bit units of a title or class are read.
constexpr long kMaxPropertyLongs = 1024;  // NOLINT(google-runtime-int): Xlib's type

// ---- errors ------------------------------------------------------------------------------

// Windows come and go while they are looked at; a request about a window
// that has just gone answers with an error, which Xlib's default handler
// turns into the end of the program. Errors are counted instead while a
// trap is set.
thread_local int trappedErrors = 0;

int countError(Display* /*display*/, XErrorEvent* /*error*/) {
  ++trappedErrors;
  return 0;
}

class TErrorTrap {
 public:
  explicit TErrorTrap(Display* display) : display_(display) {
    // Errors of earlier requests still go to the handler they were made under.
    XSync(display_, False);
    before_ = trappedErrors;
    previous_ = XSetErrorHandler(&countError);
  }
  ~TErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  TErrorTrap(const TErrorTrap&) = delete;
  TErrorTrap& operator=(const TErrorTrap&) = delete;

  /// Whether any request since the trap was set failed.
  bool failed() {
    XSync(display_, False);
    return trappedErrors != before_;
  }

 private:
  Display* display_;
  int before_ = 0;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

/// Frees what Xlib allocated.
struct TXFree {
  void operator()(void* data) const noexcept {
    if (data != nullptr) XFree(data);
  }
};
template <typename T>
using TXPtr = std::unique_ptr<T, TXFree>;

// ---- text --------------------------------------------------------------------------------

/// The next code point of UTF-8 text, or none for a byte that starts no
/// valid sequence (it is skipped on its own).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80U) {
    ++at;
    return lead;
  }
  std::uint32_t value = 0;
  const std::size_t length = decodeUtf8(text, at, value);
  if (length == 0) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return static_cast<char32_t>(value);
}

/// The keysym that types a character: Latin-1 characters are their own
/// keysyms, the rest of Unicode has keysyms of its own. Control characters
/// type nothing.
KeySym keysymOf(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return NoSymbol;
  if (c <= 0xFF) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000U | c);
}

/// The lines of a text as a chat box takes them: "\n" or "\r\n" end a line,
/// and a last line ending the text adds no empty line after it.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && sameTextIgnoringCase(text.substr(0, prefix.size()), prefix);
}

/// One key of the keyboard and the modifier state that types a keysym with it.
struct TKeyStroke {
  KeyCode keycode = 0;
  unsigned int state = 0;
};

/// The keyboard's first two levels (plain and with Shift), read once for a
/// whole text.
class TKeyboardMap {
 public:
  explicit TKeyboardMap(Display* display) {
    XDisplayKeycodes(display, &minKeycode_, &maxKeycode_);
    if (maxKeycode_ < minKeycode_) return;
    const int count = maxKeycode_ - minKeycode_ + 1;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode_), count, &perKeycode_);
    if (syms == nullptr || perKeycode_ < 1) {
      if (syms != nullptr) XFree(syms);
      return;
    }
    levels_.reserve(static_cast<std::size_t>(count) * 2U);
    for (int k = 0; k < count; ++k) {
      const KeySym* row = syms + static_cast<std::ptrdiff_t>(k) * perKeycode_;
      KeySym plain = row[0];
      KeySym shifted = perKeycode_ > 1 ? row[1] : NoSymbol;
      // A key listing one letter types its capital with Shift.
      if (shifted == NoSymbol && plain != NoSymbol) {
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(plain, &lower, &upper);
        if (lower != upper) {
          plain = lower;
          shifted = upper;
        }
      }
      levels_.push_back(plain);
      levels_.push_back(shifted);
    }
    XFree(syms);
  }

  /// The key (and Shift) typing `sym`; none when the keyboard has no key for it.
  [[nodiscard]] std::optional<TKeyStroke> find(KeySym sym) const {
    if (sym == NoSymbol) return std::nullopt;
    for (unsigned int level = 0; level < 2; ++level) {
      for (std::size_t k = 0; k * 2 < levels_.size(); ++k) {
        if (levels_[k * 2 + level] == sym) {
          return TKeyStroke{static_cast<KeyCode>(static_cast<std::size_t>(minKeycode_) + k),
                            level == 0 ? 0U : static_cast<unsigned int>(ShiftMask)};
        }
      }
    }
    return std::nullopt;
  }

 private:
  int minKeycode_ = 0;
  int maxKeycode_ = -1;
  int perKeycode_ = 0;
  std::vector<KeySym> levels_;  // plain, shifted for each keycode from minKeycode_
};

}  // namespace

// ---- the connection ----------------------------------------------------------------------

struct TX11GameKeys::TConnection {
  explicit TConnection(Display* opened) : display(opened) {
    root = DefaultRootWindow(display);
    wmName = XInternAtom(display, "WM_NAME", False);
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    wmClass = XInternAtom(display, "WM_CLASS", False);
    wmState = XInternAtom(display, "WM_STATE", False);
    netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  }
  ~TConnection() { XCloseDisplay(display); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  /// A window's text property (at most kMaxPropertyLongs units), empty
  /// when missing or not 8-bit text.
  std::string textProperty(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;  // NOLINT(google-runtime-int)
    unsigned long after = 0;  // NOLINT(google-runtime-int)
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, property, 0, kMaxPropertyLongs, False, AnyPropertyType, &type, &format,
                           &items, &after, &raw) != Success) {
      return {};
    }
    const TXPtr<unsigned char> data(raw);
    if (data == nullptr || format != 8) return {};
    return std::string(reinterpret_cast<const char*>(data.get()), items);
  }

  /// Whether a window is on screen, or minimized by a window manager (then
  /// it is unmapped, with WM_STATE saying iconic): either can be typed into.
  bool reachable(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    if (attributes.map_state == IsViewable) return true;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;  // NOLINT(google-runtime-int)
    unsigned long after = 0;  // NOLINT(google-runtime-int)
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &items, &after, &raw) !=
        Success) {
      return false;
    }
    const TXPtr<unsigned char> data(raw);
    if (data == nullptr || format != 32 || items < 1) return false;
    long state = 0;  // NOLINT(google-runtime-int): 32-bit items come as longs
    std::memcpy(&state, data.get(), sizeof state);
    return state == IconicState;
  }

  /// Whether either of the window's class strings is the game's.
  bool hasGameClass(Window window) {
    const std::string classes = textProperty(window, wmClass);
    std::size_t start = 0;
    while (start < classes.size()) {
      std::size_t end = classes.find('\0', start);
      if (end == std::string::npos) end = classes.size();
      if (sameTextIgnoringCase(std::string_view(classes).substr(start, end - start), kGameWindowClass)) return true;
      start = end + 1;
    }
    return false;
  }

  /// Searches the windows below the root, front-most first. `exact` gets
  /// the first window titled exactly `title` (and, with `needClass`, of the
  /// game's class); `prefixed` the first whose title begins with it.
  struct TSearch {
    std::string_view title;
    bool needClass = false;
    Window exact = 0;
    Window prefixed = 0;
    int visited = 0;
  };

  void search(Window parent, int depth, TSearch& found) {
    if (depth > kMaxSearchDepth || found.exact != 0) return;
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* rawChildren = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &rootReturn, &parentReturn, &rawChildren, &count) == 0) return;
    const TXPtr<Window> children(rawChildren);
    // The tree lists children bottom first.
    for (unsigned int i = count; i > 0 && found.exact == 0; --i) {
      if (++found.visited > kMaxWindowsVisited) return;
      const Window child = children.get()[i - 1];
      consider(child, found);
      if (found.exact == 0) search(child, depth + 1, found);
    }
  }

  void consider(Window window, TSearch& found) {
    const std::string names[] = {textProperty(window, netWmName), textProperty(window, wmName)};
    bool exact = false;
    bool prefixed = false;
    for (const std::string& name : names) {
      exact = exact || name == found.title;
      prefixed = prefixed || startsWithIgnoringCase(name, found.title);
    }
    if (!exact && !prefixed) return;
    if (found.needClass && !hasGameClass(window)) return;
    if (!reachable(window)) return;
    if (exact) {
      found.exact = window;
    } else if (found.prefixed == 0) {
      found.prefixed = window;
    }
  }

  Window find(std::string_view title, bool needClass, bool allowPrefix) {
    const TErrorTrap trap(display);
    TSearch found;
    found.title = title;
    found.needClass = needClass;
    search(root, 1, found);
    if (found.exact != 0) return found.exact;
    return allowPrefix ? found.prefixed : 0;
  }

  /// Posts one key event to the window (not through the keyboard).
  void postKey(Window window, KeyCode keycode, unsigned int state, bool press) {
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.type = press ? KeyPress : KeyRelease;
    key.display = display;
    key.window = window;
    key.root = root;
    key.subwindow = None;
    key.time = CurrentTime;
    key.x = 1;
    key.y = 1;
    key.x_root = 1;
    key.y_root = 1;
    key.state = state;
    key.keycode = keycode;
    key.same_screen = True;
    XSendEvent(display, window, False, press ? KeyPressMask : KeyReleaseMask, &event);
  }

  void tapKey(Window window, KeyCode keycode, unsigned int state) {
    if (keycode == 0) return;
    postKey(window, keycode, state, true);
    postKey(window, keycode, state, false);
  }

  /// Brings the window to the front and gives it the keyboard: asks a
  /// window manager (the standard way) and sets the focus directly too (for
  /// a desktop without one).
  void activate(Window window) {
    const TErrorTrap trap(display);
    if (!reachable(window)) return;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsViewable) {
      XMapRaised(display, window);  // a minimized window is restored
    }
    XRaiseWindow(display, window);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = netActiveWindow;
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // asked for by the user's tool, not an application
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(display, False);
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
  }

  Display* display;
  Window root = 0;
  Atom wmName = None;
  Atom netWmName = None;
  Atom wmClass = None;
  Atom wmState = None;
  Atom netActiveWindow = None;
};

// ---- the keys ------------------------------------------------------------------------------

TX11GameKeys::TX11GameKeys(std::string displayName, TSleeper sleeper)
    : displayName_(std::move(displayName)), sleeper_(std::move(sleeper)) {
  if (!sleeper_) sleeper_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

TX11GameKeys::~TX11GameKeys() = default;

TX11GameKeys::TConnection* TX11GameKeys::connection() {
  if (!openTried_) {
    openTried_ = true;
    // Tried once: with no server now, asking again at every key would only
    // repeat the wait for a connection that is refused.
    Display* display = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (display != nullptr) connection_ = std::make_unique<TConnection>(display);
  }
  return connection_.get();
}

bool TX11GameKeys::hasDisplay() { return connection() != nullptr; }

TX11WindowId TX11GameKeys::findGameWindow() {
  TConnection* x = connection();
  return x == nullptr ? 0 : x->find(kGameWindowTitle, true, false);
}

TX11WindowId TX11GameKeys::findEscapeWindow() {
  TConnection* x = connection();
  return x == nullptr ? 0 : x->find(kGameWindowTitle, false, true);
}

void TX11GameKeys::sayInGame(std::string_view text, bool gameStarted, bool allChat) {
  TConnection* x = connection();
  if (x == nullptr) return;
  const Window window = x->find(kGameWindowTitle, true, false);
  if (window == 0) return;
  Display* display = x->display;
  const TKeyboardMap keyboard(display);
  const KeyCode enter = XKeysymToKeycode(display, XK_Return);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  // The window may go away while its chat is typed: its errors are counted,
  // not fatal.
  const TErrorTrap trap(display);

  // In a running game Enter opens the chat box, Shift+Enter the one to all
  // players; in a lobby the box is always open.
  const auto openChat = [&] {
    if (allChat && shift != 0) x->postKey(window, shift, 0, true);
    x->tapKey(window, enter, allChat ? static_cast<unsigned int>(ShiftMask) : 0U);
    if (allChat && shift != 0) x->postKey(window, shift, ShiftMask, false);
    XSync(display, False);
  };

  if (gameStarted) openChat();
  for (const std::string_view line : splitLines(text)) {
    std::int64_t characters = 0;
    std::size_t at = 0;
    while (at < line.size()) {
      ++characters;
      const std::optional<char32_t> c = nextCodePoint(line, at);
      if (!c) continue;
      // A character the keyboard cannot type is left out.
      const std::optional<TKeyStroke> stroke = keyboard.find(keysymOf(*c));
      if (stroke) x->tapKey(window, stroke->keycode, stroke->state);
    }
    x->tapKey(window, enter, 0);
    XSync(display, False);
    if (characters > 0) sleeper_(kWaitPerCharacter * characters);
  }
  if (gameStarted) openChat();
}

bool TX11GameKeys::pressEscape() {
  TConnection* x = connection();
  if (x == nullptr) return false;
  Display* display = x->display;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == 0) return false;
  // Without a game window the key still goes to the window in front.
  const Window window = x->find(kGameWindowTitle, false, true);
  if (window != 0) x->activate(window);
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  if (escape == 0) return false;
  TErrorTrap trap(display);
  const bool down = XTestFakeKeyEvent(display, escape, True, CurrentTime) != 0;
  const bool up = XTestFakeKeyEvent(display, escape, False, CurrentTime) != 0;
  // Until the server has taken the key, the next caller could still see
  // the game window without it.
  XSync(display, False);
  return down && up && !trap.failed();
}

}  // namespace tessa::watch
