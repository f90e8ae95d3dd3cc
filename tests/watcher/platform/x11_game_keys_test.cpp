// Typing into a game window on a real X server. These tests make windows and
// press keys, so they run only on the X server the xvfb ctest starts for them
// (TESSA_X11_TEST=1), never on a developer's desktop.
#include "watcher/platform/x11_game_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/model/mcp_env.h"
#include "watcher/plugins/game_chat_manager.h"
#include "watcher/watcher_fixtures.h"

#include <X11/X.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tessa::watch {
namespace {

using namespace std::chrono_literals;

/// The reason the tests on an X server cannot run here; empty when they can.
std::string whyNoServer() {
  const char* wanted = std::getenv("TESSA_X11_TEST");
  if (wanted == nullptr || std::string(wanted) != "1") {
    return "the X11 key tests type into windows: they run only under scripts/xvfb-run-tests.sh "
           "(ctest -R watcher_x11_keys), which sets TESSA_X11_TEST=1";
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return "DISPLAY is not set: no X server to test on";
  return {};
}

struct DisplayCloser {
  void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};

/// What a test window received, one token per key event: "+" press or "-"
/// release, the key's symbol at the level its state selects, "/S" when the
/// state holds Shift; "!" marks an event that came through the keyboard
/// rather than sent to the window.
class X11GameKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoServer();
    if (!why.empty()) GTEST_SKIP() << why;
    // An X server starts over when its last client leaves and refuses
    // connections meanwhile: one connection kept for the whole run keeps
    // the next test from meeting a server in that reset.
    static const std::unique_ptr<Display, DisplayCloser> keepServer(XOpenDisplay(nullptr));
    server.reset(XOpenDisplay(nullptr));
    ASSERT_NE(server, nullptr) << "cannot open DISPLAY " << std::getenv("DISPLAY");
    keys = std::make_unique<TX11GameKeys>(std::string(),
                                          [this](std::chrono::milliseconds time) { sleeps.push_back(time.count()); });
  }

  void TearDown() override {
    keys.reset();
    if (server != nullptr) {
      for (const Window window : windows) XDestroyWindow(server.get(), window);
      XSync(server.get(), False);
    }
  }

  Display* d() { return server.get(); }

  /// A window as Wine makes one: title in WM_NAME and _NET_WM_NAME, class.
  Window makeWindow(const std::string& title, const std::string& className, bool map = true, Window parent = 0) {
    if (parent == 0) parent = DefaultRootWindow(d());
    const Window window = XCreateSimpleWindow(d(), parent, 10, 10, 200, 100, 0, 0, 0);
    windows.insert(windows.begin(), window);  // children go before their parents
    XStoreName(d(), window, title.c_str());
    XChangeProperty(d(), window, XInternAtom(d(), "_NET_WM_NAME", False), XInternAtom(d(), "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    if (!className.empty()) {
      std::string instance = className;
      XClassHint hint{instance.data(), instance.data()};
      XSetClassHint(d(), window, &hint);
    }
    XSelectInput(d(), window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    if (map) {
      XMapWindow(d(), window);
      waitFor(window, MapNotify);
    }
    XSync(d(), False);
    return window;
  }

  void waitFor(Window window, int type) {
    XEvent event{};
    XWindowEvent(d(), window, StructureNotifyMask, &event);
    while (event.type != type) XWindowEvent(d(), window, StructureNotifyMask, &event);
  }

  /// The key events each window got, after everything sent so far arrived.
  std::vector<std::string> received(Window window, std::size_t atLeast = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      XSync(d(), False);
      while (XPending(d()) > 0) {
        XEvent event{};
        XNextEvent(d(), &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        got[event.xkey.window].push_back(token(event.xkey));
      }
      if (got[window].size() >= atLeast || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(10ms);
    }
    return got[window];
  }

  std::string token(const XKeyEvent& key) {
    const bool shift = (key.state & ShiftMask) != 0;
    KeySym sym = XkbKeycodeToKeysym(d(), static_cast<KeyCode>(key.keycode), 0, shift ? 1 : 0);
    if (sym == NoSymbol) sym = XkbKeycodeToKeysym(d(), static_cast<KeyCode>(key.keycode), 0, 0);
    const char* name = XKeysymToString(sym);
    std::string text = key.type == KeyPress ? "+" : "-";
    text += name != nullptr ? name : "?";
    if (shift) text += "/S";
    if (key.send_event == 0) text += "!";
    return text;
  }

  Window focus() {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(d(), &window, &revert);
    return window;
  }

  std::unique_ptr<Display, DisplayCloser> server;
  std::unique_ptr<TX11GameKeys> keys;
  std::vector<long long> sleeps;  // NOLINT(google-runtime-int)
  std::vector<Window> windows;
  std::map<Window, std::vector<std::string>> got;
};

// ---- typing ------------------------------------------------------------------------------

using Tokens = std::vector<std::string>;

const Tokens kAllChat = {"+Shift_L", "+Return/S", "-Return/S", "-Shift_L/S"};
const Tokens kChat = {"+Return", "-Return"};
const Tokens kEnter = {"+Return", "-Return"};

Tokens join(std::initializer_list<Tokens> parts) {
  Tokens all;
  for (const Tokens& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct TypingCase {
  const char* name;
  std::string text;
  bool gameStarted;
  bool allChat;
  Tokens expected;
  std::vector<long long> sleeps;  // NOLINT(google-runtime-int)
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class X11GameKeysTyping : public X11GameKeysTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(X11GameKeysTyping, PostsEachCharacterThenEnterAndWaitsForTheGame) {
  const TypingCase& c = GetParam();
  const Window game = makeWindow("Warcraft III", "Warcraft III");
  keys->sayInGame(c.text, c.gameStarted, c.allChat);
  EXPECT_EQ(received(game, c.expected.size()), c.expected);
  EXPECT_EQ(sleeps, c.sleeps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11GameKeysTyping,
    ::testing::Values(
        TypingCase{"InLobby", "ab", false, true, join({{"+a", "-a", "+b", "-b"}, kEnter}), {100}},
        TypingCase{
            "InGameToAll", "ab", true, true, join({kAllChat, {"+a", "-a", "+b", "-b"}, kEnter, kAllChat}), {100}},
        TypingCase{"InGameToAllies", "ab", true, false, join({kChat, {"+a", "-a", "+b", "-b"}, kEnter, kChat}), {100}},
        TypingCase{"TwoLinesTwoMessages",
                   "hi\nyo",
                   false,
                   true,
                   join({{"+h", "-h", "+i", "-i"}, kEnter, {"+y", "-y", "+o", "-o"}, kEnter}),
                   {100, 100}},
        TypingCase{"CrLfAndNoEmptyLastLine", "x\r\n", false, true, join({{"+x", "-x"}, kEnter}), {50}},
        TypingCase{"EmptyLineStillEndsWithEnter",
                   "a\n\nb",
                   false,
                   true,
                   join({{"+a", "-a"}, kEnter, kEnter, {"+b", "-b"}, kEnter}),
                   {50, 50}},
        TypingCase{"CapitalsAndSymbolsCarryShift",
                   "A b!",
                   false,
                   true,
                   join({{"+A/S", "-A/S", "+space", "-space", "+b", "-b", "+exclam/S", "-exclam/S"}, kEnter}),
                   {200}},
        // Characters the keyboard has no key for are left out, yet the game
        // still gets its time for every character of the line.
        TypingCase{"UntypableCharacterSkipped",
                   "a\xE4\xB8\xAD"
                   "b",
                   false,
                   true,
                   join({{"+a", "-a", "+b", "-b"}, kEnter}),
                   {150}},
        TypingCase{"BrokenUtf8Skipped", "a\xFF\xC3z", false, true, join({{"+a", "-a", "+z", "-z"}, kEnter}), {200}},
        TypingCase{"ControlCharactersSkipped", "a\tb", false, true, join({{"+a", "-a", "+b", "-b"}, kEnter}), {150}},
        TypingCase{"NothingToType", "", false, true, {}, {}},
        TypingCase{"NothingToTypeInGame", "", true, true, join({kAllChat, kAllChat}), {}}),
    [](const ::testing::TestParamInfo<TypingCase>& param) { return std::string(param.param.name); });

// ---- finding the game window ----------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::string title;
  std::string className;
  enum { Shown, Hidden, Minimized, Framed, Destroyed } how;
  bool found;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class X11GameKeysLookup : public X11GameKeysTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(X11GameKeysLookup, TypesOnlyIntoTheGameWindow) {
  const LookupCase& c = GetParam();
  Window window = 0;
  switch (c.how) {
    case LookupCase::Shown:
      window = makeWindow(c.title, c.className);
      break;
    case LookupCase::Hidden:
      window = makeWindow(c.title, c.className, false);
      break;
    case LookupCase::Minimized: {
      // How a window manager leaves a minimized window: unmapped, iconic.
      window = makeWindow(c.title, c.className, false);
      const Atom wmState = XInternAtom(d(), "WM_STATE", False);
      const long state[2] = {IconicState, 0};  // NOLINT(google-runtime-int)
      XChangeProperty(d(), window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state),
                      2);
      XSync(d(), False);
      break;
    }
    case LookupCase::Framed: {
      // A window manager's frame around the game's window.
      const Window frame = makeWindow("", "");
      window = makeWindow(c.title, c.className, true, frame);
      break;
    }
    case LookupCase::Destroyed:
      window = makeWindow(c.title, c.className);
      XDestroyWindow(d(), window);
      windows.erase(windows.begin());
      XSync(d(), False);
      break;
  }
  EXPECT_EQ(keys->findGameWindow(), c.found ? window : 0);
  keys->sayInGame("ab", true, true);
  if (c.found) {
    EXPECT_EQ(received(window, 14).size(), 14U);
    EXPECT_EQ(sleeps, std::vector<long long>{100});
  } else {
    if (c.how != LookupCase::Destroyed) {
      EXPECT_TRUE(received(window).empty());
    }
    EXPECT_TRUE(sleeps.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11GameKeysLookup,
    ::testing::Values(LookupCase{"TopLevel", "Warcraft III", "Warcraft III", LookupCase::Shown, true},
                      LookupCase{"ClassInAnyCase", "Warcraft III", "warcraft iii", LookupCase::Shown, true},
                      LookupCase{"InsideAWindowManagerFrame", "Warcraft III", "Warcraft III", LookupCase::Framed, true},
                      LookupCase{"Minimized", "Warcraft III", "Warcraft III", LookupCase::Minimized, true},
                      LookupCase{"OtherTitle", "Warcraft III Editor", "Warcraft III", LookupCase::Shown, false},
                      LookupCase{"TitleInOtherCase", "WARCRAFT III", "Warcraft III", LookupCase::Shown, false},
                      LookupCase{"OtherClass", "Warcraft III", "Notepad", LookupCase::Shown, false},
                      LookupCase{"NoClass", "Warcraft III", "", LookupCase::Shown, false},
                      LookupCase{"NeverShown", "Warcraft III", "Warcraft III", LookupCase::Hidden, false},
                      LookupCase{"Destroyed", "Warcraft III", "Warcraft III", LookupCase::Destroyed, false}),
    [](const ::testing::TestParamInfo<LookupCase>& param) { return std::string(param.param.name); });

// The "say" command as a user types it, through the chat manager, to the
// game's window: once before the game starts, once after.
TEST_F(X11GameKeysTest, TheSayCommandTypesIntoTheGameWindow) {
  const Window game = makeWindow("Warcraft III", "Warcraft III");
  TLoopDispatcher dispatcher;
  TWatcherFramework framework(dispatcher, test::noLiveReplays());
  framework.install(std::make_unique<TPlugOtherGameChatManager>(*keys));
  TMcpEnv& env = framework.env();
  const auto say = [&](std::string_view line, bool started) {
    {
      const auto lock = env.lockState();
      env.gameIsStarted = started;
      ASSERT_TRUE(env.parseCommandLine(line));
    }
    framework.eventChain().callEvents();
  };
  say("/say ab", false);
  const Tokens lobby = {"+a", "-a", "+b", "-b", "+Return", "-Return"};
  EXPECT_EQ(received(game, lobby.size()), lobby);
  EXPECT_EQ(sleeps, (std::vector<long long>{100}));  // NOLINT(google-runtime-int)
  got.clear();
  say("/s gg", true);
  const Tokens inGame = join({kAllChat, {"+g", "-g", "+g", "-g"}, kEnter, kAllChat});
  EXPECT_EQ(received(game, inGame.size()), inGame);
}

TEST_F(X11GameKeysTest, WindowClosedBetweenCallsIsNoLongerTyped) {
  const Window game = makeWindow("Warcraft III", "Warcraft III");
  keys->sayInGame("a", false, true);
  EXPECT_EQ(received(game, 4).size(), 4U);
  XDestroyWindow(d(), game);
  windows.erase(windows.begin());
  XSync(d(), False);
  keys->sayInGame("b", false, true);
  EXPECT_EQ(sleeps, std::vector<long long>{50});
}

// ---- Escape ------------------------------------------------------------------------------

TEST_F(X11GameKeysTest, EscapeGoesToTheGameWindowAfterFocusingIt) {
  const Window other = makeWindow("Notepad", "Notepad");
  XSetInputFocus(d(), other, RevertToParent, CurrentTime);
  const Window game = makeWindow("Warcraft III", "Warcraft III");
  XSync(d(), False);
  ASSERT_EQ(focus(), other);

  EXPECT_TRUE(keys->pressEscape());
  EXPECT_EQ(focus(), game);
  // Through the keyboard, not sent to the window.
  EXPECT_EQ(received(game, 2), (Tokens{"+Escape!", "-Escape!"}));
  EXPECT_TRUE(received(other).empty());
}

TEST_F(X11GameKeysTest, EscapeFindsATitleBeginningWithTheGameNameWhenNoneIsExact) {
  const Window loading = makeWindow("warcraft iii - loading", "");
  const Window other = makeWindow("Notepad", "Notepad");
  XSetInputFocus(d(), other, RevertToParent, CurrentTime);
  XSync(d(), False);
  EXPECT_EQ(keys->findEscapeWindow(), loading);
  EXPECT_TRUE(keys->pressEscape());
  EXPECT_EQ(focus(), loading);
  EXPECT_EQ(received(loading, 2), (Tokens{"+Escape!", "-Escape!"}));

  // An exact title wins over one that only begins with it, wherever it is.
  const Window exact = makeWindow("Warcraft III", "");
  XRaiseWindow(d(), loading);
  XSync(d(), False);
  EXPECT_EQ(keys->findEscapeWindow(), exact);
}

TEST_F(X11GameKeysTest, EscapeWithoutAGameWindowGoesToTheFocusedWindow) {
  const Window other = makeWindow("Notepad", "Notepad");
  XSetInputFocus(d(), other, RevertToParent, CurrentTime);
  XSync(d(), False);
  EXPECT_EQ(keys->findEscapeWindow(), 0U);
  EXPECT_TRUE(keys->pressEscape());
  EXPECT_EQ(focus(), other);
  EXPECT_EQ(received(other, 2), (Tokens{"+Escape!", "-Escape!"}));
}

// ---- no display -----------------------------------------------------------------------------

// Runs everywhere: it names a display that does not exist, so it never
// reaches a real desktop.
TEST(X11GameKeysNoDisplay, DoesNothingAndNeverCrashes) {
  int waits = 0;
  TX11GameKeys keys(":65000", [&](std::chrono::milliseconds) { ++waits; });
  keys.sayInGame("hello\nworld", true, true);
  EXPECT_FALSE(keys.pressEscape());
  EXPECT_EQ(keys.findGameWindow(), 0U);
  EXPECT_EQ(keys.findEscapeWindow(), 0U);
  EXPECT_FALSE(keys.hasDisplay());
  EXPECT_EQ(waits, 0);
}

}  // namespace
}  // namespace tessa::watch
