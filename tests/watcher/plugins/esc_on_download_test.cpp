#include "watcher/plugins/esc_on_download.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {
namespace {

/// Records what would have been typed and pressed.
class FakeGameKeys final : public TGameKeys {
 public:
  void sayInGame(std::string_view text, bool /*gameStarted*/, bool /*allChat*/) override { said.emplace_back(text); }
  bool pressEscape() override {
    ++escapes;
    return true;
  }
  std::vector<std::string> said;
  int escapes = 0;
};

const TDateTime kNoon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);

class EscOnDownloadTest : public ::testing::Test {
 protected:
  EscOnDownloadTest() : framework(dispatcher, nullptr) {
    plugin = &framework.install(std::make_unique<TPlugEscOnDL>(keys, [] { return kNoon; }));
  }

  TMcpEnv& env() { return framework.env(); }
  void deliver() { framework.eventChain().callEvents(); }
  void tick() {
    {
      const auto lock = env().lockState();
      env().element("timetick").setText("12:00:00");
    }
    deliver();
  }
  std::vector<std::string> chat(TChatList& list) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(static_cast<const TChat*>(list.item(i))->lineText);
    return out;
  }

  TLoopDispatcher dispatcher;
  FakeGameKeys keys;
  TWatcherFramework framework;
  TPlugEscOnDL* plugin = nullptr;
};

TEST_F(EscOnDownloadTest, RegistersItsNameSubscriptionsAndCommand) {
  EXPECT_EQ(plugin->pluginName(),
            "no download plugin - will prevent you from downloading any warcraft 3 map (security fix)");
  const auto lock = env().lockState();
  for (const std::string_view name : {"downloadstarted", "timetick"}) {
    const TPrimaryData* element = env().findElement(TDataContainer::kDefaultGroup, name);
    ASSERT_NE(element, nullptr) << name;
    bool found = false;
    for (const auto& subscription : element->subscriptions()) found = found || subscription.plugin == plugin;
    EXPECT_TRUE(found) << name;
  }
  const TPrimaryData* esc = env().findElement(TDataContainer::kCommandGroup, "esc");
  ASSERT_NE(esc, nullptr);
  EXPECT_EQ(esc->helpText(), "press Escape key");
  // No alias: "esc" is the command's only name.
  std::size_t names = 0;
  for (const auto& entry : env().commands().entries()) names += entry.element == esc ? 1U : 0U;
  EXPECT_EQ(names, 1U);
}

enum class Setting { Missing, Off, On, Text };

struct TickCase {
  const char* name;
  bool hosting;
  bool inGame;
  bool loading;
  bool downloadStarted;
  Setting setting;
  bool escapes;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class EscOnDownloadTickTest : public EscOnDownloadTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(EscOnDownloadTickTest, ActsOnlyOnAClientDownloadWithTheSettingOn) {
  const TickCase& c = GetParam();
  {
    const auto lock = env().lockState();
    env().hosting = c.hosting;
    env().inGame = c.inGame;
    env().loading = c.loading;
    env().downloadStarted = c.downloadStarted;
    TPrimaryData& setting = env().element("SendEscOnClientDownload");
    if (c.setting == Setting::Off) setting.setBoolean(false);
    if (c.setting == Setting::On) setting.setBoolean(true);
    if (c.setting == Setting::Text) setting.setText("true");
    env().element("downloadstarted").setInteger(1);
  }
  deliver();
  // The download itself is not acted on: only the ticks are.
  EXPECT_EQ(keys.escapes, 0);
  constexpr int kTicks = 3;
  for (int i = 0; i < kTicks; ++i) tick();

  const auto lock = env().lockState();
  const std::string text = "Download as client detected, Esc key sent to Warcraft III";
  const int expected = c.escapes ? kTicks : 0;
  EXPECT_EQ(keys.escapes, expected);
  EXPECT_TRUE(keys.said.empty());
  EXPECT_EQ(chat(env().inGameChatList()), std::vector<std::string>(static_cast<std::size_t>(expected), text));
  EXPECT_EQ(chat(env().chatList()), std::vector<std::string>(static_cast<std::size_t>(expected), text));
  ASSERT_EQ(env().eventList().count(), expected);
  for (std::int32_t i = 0; i < expected; ++i) {
    const TWatchEvent* event = env().eventList().eventAt(i);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->playerId, -1);
    EXPECT_EQ(event->type, 1);
    EXPECT_EQ(event->text, text);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EscOnDownloadTickTest,
                         ::testing::Values(
                             // name, hosting, inGame, loading, downloadStarted, setting, escapes
                             TickCase{"ClientDownload", false, true, false, true, Setting::On, true},
                             TickCase{"SettingOff", false, true, false, true, Setting::Off, false},
                             TickCase{"SettingMissing", false, true, false, true, Setting::Missing, false},
                             TickCase{"SettingNotBoolean", false, true, false, true, Setting::Text, false},
                             TickCase{"Hosting", true, true, false, true, Setting::On, false},
                             TickCase{"NotInGame", false, false, false, true, Setting::On, false},
                             TickCase{"Loading", false, true, true, true, Setting::On, false},
                             TickCase{"NoDownload", false, true, false, false, Setting::On, false}),
                         [](const ::testing::TestParamInfo<TickCase>& param) { return std::string(param.param.name); });

TEST_F(EscOnDownloadTest, StopsOnceTheLobbyIsLeft) {
  {
    const auto lock = env().lockState();
    env().inGame = true;
    env().downloadStarted = true;
    env().element("SendEscOnClientDownload").setBoolean(true);
  }
  tick();
  EXPECT_EQ(keys.escapes, 1);
  {
    const auto lock = env().lockState();
    env().resetGame();
  }
  tick();
  EXPECT_EQ(keys.escapes, 1);
}

TEST_F(EscOnDownloadTest, EscCommandPressesEscapeWhateverTheState) {
  {
    const auto lock = env().lockState();
    ASSERT_TRUE(env().parseCommandLine("/esc"));
  }
  deliver();
  EXPECT_EQ(keys.escapes, 1);
  {
    const auto lock = env().lockState();
    ASSERT_TRUE(env().parseCommandLine("/ESC now"));
  }
  deliver();
  EXPECT_EQ(keys.escapes, 2);
  const auto lock = env().lockState();
  EXPECT_EQ(env().chatList().count(), 0);
  EXPECT_EQ(env().eventList().count(), 0);
}

TEST_F(EscOnDownloadTest, InstallFunctionJoinsTheOthersChain) {
  FakeGameKeys other;
  TPlugEscOnDL& installed = installEscOnDownload(framework, other);
  bool found = false;
  for (TPlugBase* p = framework.othersChain().first(); p != nullptr; p = p->next()) found = found || p == &installed;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tessa::watch
