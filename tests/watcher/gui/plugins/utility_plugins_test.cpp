#include "watcher/gui/plugins/utility_plugins.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/gui/main/display_plugin.h"
#include "watcher/gui/main/main_test_support.h"
#include "watcher/gui/main/main_window.h"
#include "watcher/model/mcp_env.h"
#include "watcher/plugins/game_chat_manager.h"

namespace tessa::watch::gui {
namespace {

std::string clipboardText() { return QApplication::clipboard()->text().toStdString(); }

using test::FakeKeys;

/// A stand-in main window: a page control holding the six tabs the focus
/// manager knows and two more.
struct PagedWindow {
  PagedWindow() {
    pages->setObjectName(QStringLiteral("PageControl"));
    for (const char* name : {"War3Snooping", "GameListing", "LainEth", "TabSheet1", "PrefSheet", "Plugins",
                             "MessageSheet", "LogSheet"}) {
      auto* page = new QWidget;  // owned by the page control
      page->setObjectName(QString::fromLatin1(name));
      pages->addTab(page, QString::fromLatin1(name));
    }
  }
  [[nodiscard]] std::string shown() const { return pages->currentWidget()->objectName().toStdString(); }
  void show(const char* name) {
    pages->setCurrentWidget(pages->findChild<QWidget*>(QString::fromLatin1(name)));
  }

  QWidget window;
  QTabWidget* pages = new QTabWidget(&window);  // owned by the window
};

/// The five plug-ins installed as the program does, around a display
/// plug-in, over stand-alone widgets; deliveries are run by hand.
class UtilityPluginsTest : public ::testing::Test {
 protected:
  UtilityPluginsTest() : framework(dispatcher, nullptr) {
    installDesktopPlugins(framework);
    framework.install(std::make_unique<TPLugOthersHandlingPlayerList>(TDisplayControls{}, guiLock));
    installWindowPlugins(framework, keys);
    const auto lock = env().lockState();
    env().element("mainform").setObject(&mainForm);
    env().element("lainxmlmemo").setObject(&memoElement);
    env().element("ckbnet").setObject(&boxElement);
    QApplication::clipboard()->setText(QStringLiteral("what the user copied"));
  }

  TMcpEnv& env() { return framework.env(); }
  void deliver() { framework.eventChain().callEvents(); }
  void type(std::string_view line) {
    const auto lock = env().lockState();
    ASSERT_TRUE(env().parseCommandLine(line)) << line;
  }
  void setText(std::string_view group, std::string_view name, std::string_view text) {
    const auto lock = env().lockState();
    env().element(group, name).setText(text);
  }
  void setText(std::string_view name, std::string_view text) { setText(TDataContainer::kDefaultGroup, name, text); }
  void setBoolean(std::string_view name, bool value) {
    const auto lock = env().lockState();
    env().element(name).setBoolean(value);
  }
  template <typename Plugin>
  Plugin* installed() {
    for (TPlugBase* plugin = framework.othersChain().first(); plugin != nullptr; plugin = plugin->next()) {
      if (auto* found = dynamic_cast<Plugin*>(plugin)) return found;
    }
    return nullptr;
  }

  FakeKeys keys;
  TLoopDispatcher dispatcher;
  std::mutex guiLock;
  PagedWindow paged;
  QPlainTextEdit memo;
  QCheckBox box;
  TWidgetElement mainForm{&paged.window};
  TWidgetElement memoElement{&memo};
  TWidgetElement boxElement{&box};
  TWatcherFramework framework;
};

TEST_F(UtilityPluginsTest, TheOthersChainTakesThemAroundTheDisplayPlugin) {
  std::vector<std::string> chain;
  std::vector<std::string> names;
  std::vector<bool> coalescing;
  for (TPlugBase* plugin = framework.othersChain().first(); plugin != nullptr; plugin = plugin->next()) {
    chain.emplace_back(plugin->className());
    names.push_back(plugin->pluginName());
    coalescing.push_back(plugin->coalesce());
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"TPlugOtherClipboard", "TPlugOtherLainXml", "TPlugOtherCkBnet",
                                             "TPLugOthersHandlingPlayerList", "TPlugOtherFocuser",
                                             "TPlugOtherGameChatManager"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Clipboard Manager.", "Lain XML Memo Manager.",
                                             "Battle net checkbox manager.", "Player/Event list Manager.",
                                             "Focus Manager", "In game chat GUI manager"}));
  EXPECT_EQ(coalescing, (std::vector<bool>{false, false, false, true, true, false}));

  const auto lock = env().lockState();
  const TPrimaryData* command = env().findElement(TDataContainer::kCommandGroup, "cp");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command, env().findElement(TDataContainer::kCommandGroup, "clipboard"));
  EXPECT_EQ(command->helpText(), "Copy the line to the clipboard");
}

TEST_F(UtilityPluginsTest, ClipboardFollowsTheElementAndTheCommand) {
  struct Step {
    const char* what;
    bool command;  // a typed line, else the default-group element
    std::string_view text;
    std::string expect;
  };
  const Step steps[] = {
      {"element with a text", false, "dota -ap", "dota -ap"},
      {"empty element leaves it", false, "", "dota -ap"},
      {"typed cp", true, "/cp gl hf", "gl hf"},
      {"typed clipboard, any case", true, "/CLIPBOARD two  words", "two  words"},
      {"cp without arguments empties it", true, "/cp", ""},
      {"element again", false, "back", "back"},
      {"cp with a blank only", true, "/cp ", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.command) {
      type(step.text);
    } else {
      setText("clipboard", step.text);
    }
    deliver();
    EXPECT_EQ(clipboardText(), step.expect);
  }
}

TEST_F(UtilityPluginsTest, ADisabledClipboardManagerCopiesNothing) {
  installed<TPlugOtherClipboard>()->setEnabled(false);
  setText("clipboard", "from a plug-in");
  type("/cp typed");
  type("/latall");
  deliver();
  EXPECT_EQ(clipboardText(), "what the user copied");
}

TEST_F(UtilityPluginsTest, LatallReachesTheDesktopClipboard) {
  {
    const auto lock = env().lockState();
    env().inGamePlayers().player(1).setName("A");
    env().inGamePlayers().player(2).setName("B");
    env().playerInfo().set("A", "latency", Tinfo{"80"});
    env().playerInfo().set("B", "latency", Tinfo{"120"});
  }
  type("/latall");
  deliver();
  EXPECT_EQ(clipboardText(), std::string(TPlugOtherGameChatManager::kNotHostText));

  {
    const auto lock = env().lockState();
    env().hosting = true;
  }
  type("/latall");
  deliver();
  EXPECT_EQ(clipboardText(), "A: 80ms B: 120ms ");
}

TEST_F(UtilityPluginsTest, SayTypesThroughTheKeysItWasGiven) {
  type("/s gl");
  deliver();
  {
    const auto lock = env().lockState();
    env().gameIsStarted = true;
  }
  type("/say hf");
  deliver();
  EXPECT_EQ(keys.typed, (std::vector<std::string>{"gl", "hf [all]"}));
}

TEST_F(UtilityPluginsTest, LainXmlFillsTheMemo) {
  setText("laineth", "xml", "<map name=\"x\"/>");
  deliver();
  EXPECT_EQ(memo.toPlainText().toStdString(), "<map name=\"x\"/>");

  // The same name in another group is not the LainEth XML.
  setText("xml", "other");
  deliver();
  EXPECT_EQ(memo.toPlainText().toStdString(), "<map name=\"x\"/>");

  setText("LainEth", "XML", "");
  deliver();
  EXPECT_TRUE(memo.toPlainText().isEmpty());
}

TEST_F(UtilityPluginsTest, CheckBoxFollowsTheBooleanOnly) {
  setBoolean("bnetconfound", true);
  deliver();
  EXPECT_TRUE(box.isChecked());
  setText("bnetconfound", "false");
  deliver();
  EXPECT_TRUE(box.isChecked()) << "a text is not a boolean";
  setBoolean("bnetconfound", false);
  deliver();
  EXPECT_FALSE(box.isChecked());
}

TEST_F(UtilityPluginsTest, FocusShowsTheNamedTabAndNothingElse) {
  struct Case {
    std::string_view text;
    const char* expect;  // the tab shown after, starting from TabSheet1
  };
  const Case cases[] = {
      {"war3snooping", "War3Snooping"}, {"gamelisting", "GameListing"}, {"lain", "LainEth"},
      {"plugin", "Plugins"},            {"messages", "MessageSheet"},   {"log", "LogSheet"},
      {"commands", "TabSheet1"},        {"", "TabSheet1"},             {"Log", "TabSheet1"},
      {"lainxml", "TabSheet1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    paged.show("TabSheet1");
    setText("focuselement", c.text);
    deliver();
    EXPECT_EQ(paged.shown(), c.expect);
  }
}

// Between two runs only the newest request matters: the tab changes once,
// to the last one asked for.
TEST_F(UtilityPluginsTest, FocusRequestsBetweenTwoRunsChangeTheTabOnceToTheLast) {
  paged.show("TabSheet1");
  QSignalSpy changes(paged.pages, &QTabWidget::currentChanged);
  for (const char* text : {"log", "lain", "plugin", "log", "messages"}) setText("focuselement", text);
  deliver();
  EXPECT_EQ(paged.shown(), "MessageSheet");
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(UtilityPluginsTest, WithoutTheirWidgetsTheManagersDoNothing) {
  {
    const auto lock = env().lockState();
    env().element("mainform").setObject(nullptr);
    env().element("lainxmlmemo").setObject(&boxElement);  // not a memo
    env().element("ckbnet").setText("not a box");
  }
  paged.show("TabSheet1");
  setText("focuselement", "log");
  setText("laineth", "xml", "<x/>");
  setBoolean("bnetconfound", true);
  deliver();
  EXPECT_EQ(paged.shown(), "TabSheet1");
  EXPECT_TRUE(memo.toPlainText().isEmpty());
  EXPECT_FALSE(box.isChecked());
}

/// The managers on the real main window: its element objects and the object
/// names of its tabs are what they look for.
TEST(UtilityPluginsOnTheMainWindow, ReachTheWindowsWidgets) {
  test::TempFolder folder("utility");
  test::FileSources sources;
  FakeKeys keys;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  TWatcherFramework& framework = *window.framework();
  installDesktopPlugins(framework);
  installWindowPlugins(framework, keys);
  TMcpEnv& env = framework.env();
  const auto set = [&](const std::function<void()>& change) {
    {
      const auto lock = env.lockState();
      change();
    }
    framework.eventChain().callEvents();
  };

  struct Case {
    std::string_view text;
    QWidget* tab;
  };
  const Case cases[] = {{"war3snooping", window.War3Snooping}, {"gamelisting", window.GameListing},
                        {"lain", window.LainEth},              {"plugin", window.Plugins},
                        {"messages", window.MessageSheet},     {"log", window.LogSheet}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    window.PageControl->setCurrentWidget(window.PrefSheet);
    set([&] { env.element("focuselement").setText(c.text); });
    EXPECT_EQ(window.PageControl->currentWidget(), c.tab);
  }

  set([&] { env.element("laineth", "xml").setText("<map/>"); });
  EXPECT_EQ(window.LainEthXMLMemo->toPlainText().toStdString(), "<map/>");

  set([&] { env.element("bnetconfound").setBoolean(true); });
  EXPECT_TRUE(window.ckbnet->isChecked());

  set([&] { ASSERT_TRUE(env.parseCommandLine("/cp from the window")); });
  EXPECT_EQ(clipboardText(), "from the window");
}

}  // namespace
}  // namespace tessa::watch::gui
