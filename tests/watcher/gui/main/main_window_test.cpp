/*
 * Builds a real main window over a temporary folder, drives it by clicks, keys or direct handler
 * calls, and checks the widgets, the environment elements and the saved files; one test checks the
 * command list formatter without a window. The environment behind the window is shared state:
 * tests lock it in a short scope to read or change it, and where widgets must follow, they then
 * run the event chain or a timer tick. Constructing the window already reads, publishes and saves
 * the settings, so input files and the language folder have to be ready beforehand. Questions,
 * messages, keystrokes, the game folder look-up and password protection pass through replaceable
 * objects or callbacks, so no dialog has to be answered by hand.
 */
#include "watcher/gui/main/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <optional>

#include "watcher/gui/main/main_test_support.h"
#include "watcher/gui/main/command_list.h"
#include "watcher/gui/log/form_log.h"
#include "foundation/lang.h"
#include "watcher/gui/windows/form_pcap.h"
#include "watcher/gui/windows/lookout_users.h"
#include "foundation/log.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch::gui {
namespace {

using test::ConfigurablePlugin;
using test::FileSources;
using test::readText;
using test::TempFolder;

// Stands in for the question dialogs. One preset answer serves each question until the test
// changes it, and an empty optional plays the user pressing Cancel.
class FakeAsker final : public TValueAsker {
 public:
  std::optional<std::string> askValue(std::string_view title, std::string_view prompt,
                                      std::string_view preset) override {
    // Joins title, prompt and preset into one string, so a single comparison covers all three. The
    // preset may itself contain "|", so compare the whole string rather than splitting it.
    asked.push_back(std::string(title) + "|" + std::string(prompt) + "|" + std::string(preset));
    return answer;
  }
  // File questions count as cancelled and are not recorded in asked.
  std::optional<std::string> askFile(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<std::string> answer;
  std::vector<std::string> asked;
};

using test::FakeKeys;

std::string elementText(TformLookoutMain& window, std::string_view group, std::string_view name) {
  TMcpEnv& env = window.framework()->env();
  const auto lock = env.lockState();
  const TPrimaryData* element = env.findElement(group, name);
  return element != nullptr ? element->textValue() : std::string("<none>");
}

// Pins the object names, which language files and settings files use as keys, so renaming a
// control or a menu item breaks more than this test.
TEST(MainWindow, ControlsCarryTheirPublishedNamesAndCaptions) {
  TempFolder folder("controls");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));

  struct Case {
    const char* name;
    const char* caption;  // "" for controls without one
  };
  const Case cases[] = {
      {"EdTime", ""},        {"EdRealm", ""},      {"EdGameName", ""},       {"EdHost", ""},
      {"EdMap", ""},         {"EventBox", ""},     {"PlayerBox", ""},        {"MemoInGameChat", ""},
      {"Button2", "Button2"}, {"GameListBox", ""}, {"Button1", "Clear"},     {"FriendList", ""},
      {"LainEthXMLMemo", ""}, {"copy", "Copy to clipboard"}, {"CommandListMemo", ""},
      {"doMonitor", "Start Capture"}, {"ckbnet", "ckbnet"}, {"CheckBox1", "Mode Activated"},
      {"CheckBox2", "Send Escape when map download is detected as client"}, {"PluginListBox", ""},
      {"MemoChatLog", ""}, {"channelPlayerbox", ""}, {"btnClearChat", "Clear"}, {"EditWar3", ""},
      {"btnSend", "Send text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looks the control up by object name among all descendants of the window, so the tab it sits
    // on does not matter.
    QWidget* widget = window.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr);
    // Check boxes are abstract buttons too, so their captions are compared here as well. For other
    // widgets the caption column is not read.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text().toStdString(), c.caption);
    }
  }
  EXPECT_FALSE(window.ckbnet->isEnabled());
  EXPECT_TRUE(window.CheckBox2->isChecked());
  EXPECT_EQ(window.Timer1->interval(), 1000);
  EXPECT_TRUE(window.Timer1->isActive());
  EXPECT_EQ(window.windowTitle().toStdString(), "tessawatch - v 0.4 - svn revision: 1277");

  const std::vector<std::pair<const char*, const char*>> tabs = {
      {"War3Snooping", "Warcraft III Snooping"}, {"GameListing", "Game Listing"}, {"LainEth", "LainEth"},
      {"TabSheet1", "Commands"},                 {"PrefSheet", "Preferences"},    {"Plugins", "Plugins"},
      {"MessageSheet", "Messages"},              {"LogSheet", "Log"}};
  // Has to stop the test on a mismatch, because the loop below uses the tab index to reach into
  // the expected list.
  ASSERT_EQ(window.PageControl->count(), static_cast<int>(tabs.size()));
  EXPECT_EQ(window.PageControl->objectName().toStdString(), "PageControl");
  for (int i = 0; i < window.PageControl->count(); ++i) {
    EXPECT_EQ(window.PageControl->widget(i)->objectName().toStdString(), tabs[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(window.PageControl->tabText(i).toStdString(), tabs[static_cast<std::size_t>(i)].second);
  }
  EXPECT_EQ(window.PageControl->currentWidget(), window.MessageSheet) << "the chat is shown first";

  // The menus: File, Settings from the settings model, the hidden call-back.
  const std::vector<std::pair<const char*, const char*>> actions = {
      {"SaveSettings1", "Save Settings"},
      {"Exit1", "Exit"},
  };
  for (const auto& [name, caption] : actions) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    EXPECT_EQ(action->text().toStdString(), caption);
  }
  struct MenuCase {
    const char* name;
    const char* caption;
    bool visible;
  };
  // For several settings the caption is the value itself: the expression items show their
  // expression, and w3xPath is visible with an empty text until a path is known. Expected captions
  // therefore change when the defaults do.
  const MenuCase menuCases[] = {
      {"Lookoutusers1", "Lookout users...", true},
      {"mnuRegExprGn", "(gn\\:)(.*)", true},
      {"mnuRegExprGnPos", "(dota)|(6\\.38b)|(\\-ar)|(\\-ap)|(\\x20ap)|(\\x20ar)", true},
      {"mnuRegExprGnNeg", "(foot)|(6\\.37)|(arem)|(apem)|(\\-em)|(\\x20em)", true},
      {"SearchwarcraftIIIpath1", "Search warcraft III path", true},
      {"w3xPath", "", true},
      {"Capturesettings1", "Capture settings...", true},
      {"DLaccountItem", "", false},
      {"DlPasswordItem", "", false},
      {"DlID", "", true},
      {"mnucallBack", "mnucallBack", false},
  };
  for (const MenuCase& c : menuCases) {
    SCOPED_TRACE(c.name);
    // Hidden items must be found as well, since the account, password and call-back entries are
    // expected to exist with visible set to false.
    QAction* action = window.menuAction(c.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->objectName().toStdString(), c.name);
    EXPECT_EQ(action->text().toStdString(), c.caption);
    EXPECT_EQ(action->isVisible(), c.visible);
  }
  // Collects the visible top-level menus in bar order, so the comparison checks both that other
  // menus stay hidden and that File comes before Settings.
  QStringList shownMenus;
  for (QAction* top : window.menuBar()->actions()) {
    if (top->isVisible()) shownMenus << top->text();
  }
  EXPECT_EQ(shownMenus, (QStringList{QStringLiteral("File"), QStringLiteral("Settings")}));
  ASSERT_NE(window.menuAction("mnuSettings"), nullptr);
  EXPECT_EQ(window.menuAction("mnuSettings")->text().toStdString(), "Settings");
}

TEST(MainWindow, EditingAnExpressionRepublishesItAndRewritesBothSettingsFiles) {
  TempFolder folder("regexp");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  FakeAsker asker;
  window.setValueAsker(&asker);
  // Start-up has already written both files. Removing them ensures that what is read further down
  // was written by the edit.
  std::filesystem::remove(window.settingsFile());
  std::filesystem::remove(window.captureSettingsFile());

  asker.answer = "(nope)|(x=y)";
  // Triggering the action runs the whole chain before it returns: ask, publish to the environment,
  // update the caption, save.
  window.menuAction("mnuRegExprGnNeg")->trigger();

  ASSERT_EQ(asker.asked.size(), 1U);
  // The preset is the current value, here still the default expression, so the user edits the old
  // text instead of starting from nothing.
  EXPECT_EQ(asker.asked[0], "Regular Expression|Enter Value|(foot)|(6\\.37)|(arem)|(apem)|(\\-em)|(\\x20em)");
  EXPECT_EQ(elementText(window, "mcpsGameEvent", "RegExprGnNeg"), "(nope)|(x=y)");
  EXPECT_EQ(window.menuAction("mnuRegExprGnNeg")->text().toStdString(), "(nope)|(x=y)");
  const std::string settings = readText(window.settingsFile());
  // rfind with position 0 can match only at the very start, so this is a "starts with" check.
  EXPECT_EQ(settings.rfind("# tessawatch settings\r\n", 0), 0U);
  // The line breaks on both sides make this match a complete line, not the tail of a longer key or
  // the beginning of a longer value.
  EXPECT_NE(settings.find("\r\nmnuRegExprGnNeg=(nope)|(x=y)\r\n"), std::string::npos) << settings;
  const std::string capture = readText(window.captureSettingsFile());
  EXPECT_EQ(capture.rfind("# tessawatch settings\r\n", 0), 0U) << "the capture settings are saved too";

  // A cancelled question changes nothing and saves nothing.
  std::filesystem::remove(window.settingsFile());
  // An empty optional differs from an empty string: it means no answer was given, so the earlier
  // value has to survive.
  asker.answer.reset();
  window.menuAction("mnuRegExprGnNeg")->trigger();
  EXPECT_EQ(elementText(window, "mcpsGameEvent", "RegExprGnNeg"), "(nope)|(x=y)");
  EXPECT_FALSE(std::filesystem::exists(window.settingsFile()));
}

TEST(MainWindow, SettingsAreReadAtStartAndPublished) {
  TempFolder folder("load");
  {
    // The inner scope closes the stream, so the contents are on disk before the window reads them.
    // Binary mode keeps the line ends exactly as written, without a platform's own conversion.
    std::ofstream out(folder.path() / "ini" / "settings.ini", std::ios::binary);
    out << "# tessawatch settings\r\n"
           "mnuRegExprGn=(gn=)(.*)==end\r\n"
           "DlID=42\r\n"
           "NoSuchItem=whatever\r\n"
           "DlPasswordItem=clear-text-is-not-read\r\n";
  }
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  // Only the first "=" separates key from value: "mnuRegExprGn=(gn=)(.*)==end" gives the key
  // mnuRegExprGn and the value "(gn=)(.*)==end".
  EXPECT_EQ(elementText(window, "mcpsChatEvent", "RegExprGn"), "(gn=)(.*)==end") << "the value keeps every further \"=\"";
  EXPECT_EQ(elementText(window, TDataContainer::kDefaultGroup, "DLAccountId"), "42");
  EXPECT_EQ(elementText(window, TDataContainer::kDefaultGroup, "DLAccountPass"), "")
      << "without a protector the password is neither read nor written in clear";
  // A setting the file does not mention keeps its default, so a partial file is valid input.
  EXPECT_EQ(elementText(window, "mcpsGameEvent", "RegExprGnPos"),
            "(dota)|(6\\.38b)|(\\-ar)|(\\-ap)|(\\x20ap)|(\\x20ar)");
  EXPECT_EQ(elementText(window, TDataContainer::kDefaultGroup, "RegExprGnNeg"), "<none>")
      << "the expressions live in their own groups";
  // Start-up saved what it read, without the line naming nothing.
  const std::string saved = readText(window.settingsFile());
  EXPECT_NE(saved.find("mnuRegExprGn=(gn=)(.*)==end\r\n"), std::string::npos);
  // Unknown names are dropped on reading, so they disappear from the file at the first save, which
  // is the one at start-up.
  EXPECT_EQ(saved.find("NoSuchItem"), std::string::npos);
  EXPECT_EQ(saved.find("clear-text"), std::string::npos);
}

// Guards the symmetry of reader and writer: if one of them changed a value, its escaping or a line
// end, the file would drift a little with each start.
TEST(MainWindow, WithoutSettingsFilesTheDefaultsHoldAndAreWrittenThenReadBackByteForByte) {
  TempFolder folder("roundtrip");
  FileSources sources;
  // Kept outside the scopes so that the bytes saved by the first window can be compared after it
  // has been destroyed.
  std::string settings;
  std::string capture;
  {
    TformLookoutMain window(test::testOptions(folder.path(), sources));
    EXPECT_EQ(elementText(window, "mcpsChatEvent", "RegExprGn"), "(gn\\:)(.*)");
    EXPECT_EQ(elementText(window, "mcpsGameEvent", "RegExprGnPos"),
              "(dota)|(6\\.38b)|(\\-ar)|(\\-ap)|(\\x20ap)|(\\x20ar)");
    EXPECT_EQ(elementText(window, "mcpsGameEvent", "RegExprGnNeg"),
              "(foot)|(6\\.37)|(arem)|(apem)|(\\-em)|(\\x20em)");
    EXPECT_EQ(window.menuAction("w3xPath")->text().toStdString(), "");
    // Start-up publishes and saves: both files now hold the defaults.
    settings = readText(window.settingsFile());
    capture = readText(window.captureSettingsFile());
    ASSERT_EQ(settings.rfind("# tessawatch settings\r\n", 0), 0U);
    ASSERT_EQ(capture.rfind("# tessawatch settings\r\n", 0), 0U);
    EXPECT_NE(settings.find("\r\nmnuRegExprGn=(gn\\:)(.*)\r\n"), std::string::npos) << settings;
  }
  // A second start reads them and writes the very same bytes.
  {
    // Uses the same folder, so this window starts from the files the first one left instead of
    // from defaults.
    TformLookoutMain window(test::testOptions(folder.path(), sources));
    EXPECT_EQ(readText(window.settingsFile()), settings);
    EXPECT_EQ(readText(window.captureSettingsFile()), capture);
    // Saves explicitly as well, because the menu command has to give the same bytes as the save at
    // start-up.
    window.SaveSettings1->trigger();
    EXPECT_EQ(readText(window.settingsFile()), settings);
    EXPECT_EQ(readText(window.captureSettingsFile()), capture);
  }
}

TEST(MainWindow, EachWindowTakesItsCaptionsFromItsLanguageFile) {
  TempFolder folder("language");
  // The stream closes when the lambda returns, so each file is complete before a window looks for
  // it.
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream out(folder.path() / name, std::ios::binary);
    out << text;
  };
  // The file name is the window's class name plus the language suffix. Root and entry tags differ
  // among these three files and the captions still apply, so entries are recognised by their Name
  // child.
  write("TformLookoutMain_EN.xml",
        "<TformLookoutMain><a><Name>btnSend</Name><ClassName>TButton</ClassName><Caption>Say it</Caption></a>"
        "<b><Name>CheckBox1</Name><ClassName>TCheckBox</ClassName><Caption>Mode on</Caption></b>"
        "</TformLookoutMain>");
  write("TFormLookoutUser_EN.xml",
        "<x><a><Name>Button4</Name><ClassName>TButton</ClassName><Caption>Add someone</Caption></a></x>");
  write("TFormPCAP_EN.xml",
        "<x><a><Name>Promiscuous</Name><ClassName>TCheckBox</ClassName><Caption>Everything</Caption></a></x>");
  // Sets a folder used by the whole program, not by one window, and has to come before the
  // construction, because the captions are expected as soon as the window exists.
  tessa::setXmlFolderPath(folder.path().string() + "/");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  EXPECT_EQ(window.btnSend->text().toStdString(), "Say it ");  // the files' rule: captions end with a blank
  // Unlike the push buttons, the check boxes are expected without the trailing blank.
  EXPECT_EQ(window.CheckBox1->text().toStdString(), "Mode on");
  EXPECT_EQ(window.btnClearChat->text().toStdString(), "Clear") << "what the file leaves out keeps its text";
  ASSERT_NE(window.usersWindow(), nullptr);
  auto* add = window.usersWindow()->findChild<QPushButton*>(QStringLiteral("Button4"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text().toStdString(), "Add someone ");
  ASSERT_NE(window.captureWindow(), nullptr);
  auto* promiscuous = window.captureWindow()->findChild<QCheckBox*>(QStringLiteral("Promiscuous"));
  ASSERT_NE(promiscuous, nullptr);
  EXPECT_EQ(promiscuous->text().toStdString(), "Everything");
}

// Checks how a typed line is divided: a slash at the start, after blanks are trimmed, makes it a
// command for the plug-ins, and other text is typed into the game.
TEST(MainWindow, SendingTextRunsCommandsAndTypesTheRest) {
  TempFolder folder("send");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  FakeKeys keys;
  window.setGameKeys(&keys);
  // The framework takes over ownership; the returned reference points at the installed plug-in and
  // is valid only as long as the framework keeps it.
  auto& listener = window.framework()->install(std::make_unique<ConfigurablePlugin>());
  {
    // The scope releases the lock before keys are simulated, so the window's own handlers do not
    // run while the test holds it.
    const auto lock = window.framework()->env().lockState();
    listener.addCommand("echo", "repeats");
  }

  struct Case {
    const char* typedText;
    bool gameStarted;
    std::vector<std::string> expectTyped;
    std::vector<std::string> expectDelivered;
  };
  // "  /echo  " reaches the listener as "echo=", with the blanks gone and an empty parameter. "gl
  // hf" is typed as "gl hf [all]" because a game is running, while "hello all" before a game stays
  // unchanged.
  const Case cases[] = {
      {"/echo hi there", false, {}, {"echo=hi there"}},
      {"  /echo  ", false, {}, {"echo="}},
      {"hello all", false, {"hello all"}, {}},
      {"gl hf", true, {"gl hf [all]"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedText);
    // Both recorders outlive the loop, so without clearing them a case would also see the results
    // of the cases before it.
    keys.typed.clear();
    listener.delivered.clear();
    {
      const auto lock = window.framework()->env().lockState();
      window.framework()->env().gameIsStarted = c.gameStarted;
    }
    // Key events are meant for the focused widget, so the edit line gets the focus before typing
    // starts.
    window.EditWar3->setFocus();
    QTest::keyClicks(window.EditWar3, QString::fromLatin1(c.typedText));
    QTest::keyClick(window.EditWar3, Qt::Key_Return);
    // Runs the event chain in the test's own thread, so commands have been delivered by the time
    // the recorder is compared.
    window.framework()->eventChain().callEvents();
    EXPECT_EQ(keys.typed, c.expectTyped);
    EXPECT_EQ(listener.delivered, c.expectDelivered);
    EXPECT_TRUE(window.EditWar3->text().isEmpty());
  }
  // An empty line does nothing; the button sends like Enter.
  keys.typed.clear();
  // The edit line is empty here because the last case left it so, as checked at the end of the
  // loop.
  QTest::mouseClick(window.btnSend, Qt::LeftButton);
  EXPECT_TRUE(keys.typed.empty());
  window.EditWar3->setText(QStringLiteral("via button"));
  QTest::mouseClick(window.btnSend, Qt::LeftButton);
  // The suffix appears because the last case left gameIsStarted set to true.
  EXPECT_EQ(keys.typed, std::vector<std::string>{"via button [all]"});
}

TEST(MainWindow, DoubleClickConfiguresOnlyPluginLines) {
  TempFolder folder("plugins");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  auto& plugin = window.framework()->install(std::make_unique<ConfigurablePlugin>());
  // The plug-in was installed after the window was built, so the list is filled again to include
  // it.
  window.fillPluginList();

  // Gives the first row whose text, without surrounding blanks, starts with the given words, or -1
  // if there is none. Trimming lets indented plug-in lines match by name.
  const auto rowOf = [&](const QString& start) {
    for (int i = 0; i < window.PluginListBox->count(); ++i) {
      if (window.PluginListBox->item(i)->text().trimmed().startsWith(start)) return i;
    }
    return -1;
  };
  ASSERT_EQ(window.PluginListBox->item(0)->text(), QString());
  for (const char* heading : {"Packet Capture plugins", "Packet Analyzer plugins", "Other plugins"}) {
    EXPECT_GE(rowOf(QString::fromLatin1(heading)), 0) << heading;
  }
  const int others = rowOf(QStringLiteral("Other plugins"));
  const int display = rowOf(QStringLiteral("TPLugOthersHandlingPlayerList"));
  const int configurable = rowOf(QStringLiteral("ConfigurablePlugin"));
  // These two assertions also exclude -1, so the item look-ups that follow get a real row.
  ASSERT_GT(display, others);
  ASSERT_GT(configurable, display) << "the display plug-in comes first in the others chain";
  EXPECT_NE(window.PluginListBox->item(display)->text().indexOf(QStringLiteral("Player/Event list Manager.")), -1);

  // Calls the handler directly, which works on the current row. The rows are an empty line and two
  // headings, none of which stands for a plug-in.
  for (int row : {0, others, rowOf(QStringLiteral("Packet Capture plugins"))}) {
    window.PluginListBox->setCurrentRow(row);
    window.PluginListBoxDblClick();
  }
  EXPECT_EQ(plugin.configured, 0) << "headings and empty lines configure nothing";

  window.PluginListBox->setCurrentRow(configurable);
  const QRect where = window.PluginListBox->visualItemRect(window.PluginListBox->item(configurable));
  // The click goes to the viewport, because that is the child widget of an item view that receives
  // the mouse, and visualItemRect is given in its coordinates.
  QTest::mouseDClick(window.PluginListBox->viewport(), Qt::LeftButton, {}, where.center());
  if (plugin.configured == 0) window.PluginListBoxDblClick();  // no pointer delivery on this platform
  // Exactly one: the direct call above is made only if the simulated double click did not arrive,
  // so the two ways never add up.
  EXPECT_EQ(plugin.configured, 1);
}

TEST(MainWindow, CommandListPadsEveryLineButTheLast) {
  TempFolder folder("commands");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  // The window's own plug-ins' commands, and one more.
  auto& plugin = window.framework()->install(std::make_unique<ConfigurablePlugin>());
  {
    const auto lock = window.framework()->env().lockState();
    plugin.addCommand("mine", "a command of mine").addAlias("m");
  }
  window.fillCommandList();
  // Names and aliases are padded to 25 columns before " : ", but those of the last command only to
  // 15: "/esc" gets 21 blanks to reach 25, while "/mine /m" gets 7 to reach 15. Installing another
  // plug-in with commands moves the short padding to the new last line.
  EXPECT_EQ(window.CommandListMemo->toPlainText().toStdString(),
            "/clipboard /cp            : Copy the line to the clipboard\n"
            "/echo /e                  : display the parameters\n"
            "/say /s                   : say the parameters to wc3\n"
            "/latall                   : Will copy to clipboard the latency of all players of the game, will only "
            "work if you are the host\n"
            "/dlcheck /dlc             : To check the players of a DL SIG/VIP Game\n"
            "/dlcheckpaste /dlcp       : To write the players of a DL SIG/VIP Game\n"
            "/dlcomment /dlco          : to write the parameter as a game comment to the DL site.\n"
            "/dltime /dlt              : Copy the dota-league time to clipboard.\n"
            "/dltimepaste /dltp        : Paste the dota-league time.\n"
            "/esc                      : press Escape key\n"
            "/mine /m        : a command of mine");
  // The font may either ask for a fixed pitch or merely resolve to such a family, and QFontInfo
  // reports the second. With a proportional font the padded columns would not line up.
  EXPECT_EQ(window.CommandListMemo->font().fixedPitch() ||
                QFontInfo(window.CommandListMemo->font()).fixedPitch(),
            true);
}

TEST(CommandList, LinesOfTheCommandGroup) {
  TMcpEnv env(nullptr);
  // Held for the whole test, since commands are added and read directly and no event handling runs
  // here.
  const auto lock = env.lockState();
  EXPECT_TRUE(commandListLines(env.commands()).empty());
  // Asking for an element that does not exist yet creates it, which is how the command comes into
  // the group.
  env.element(TDataContainer::kCommandGroup, "only").setHelpText("alone");
  EXPECT_EQ(commandListLines(env.commands()), std::vector<std::string>{"/only           : alone"});
  TPrimaryData& longer = env.element(TDataContainer::kCommandGroup, "averyveryverylongcommandname");
  longer.setHelpText("long");
  longer.addAlias("l");
  // Adding a second command changes the first line too: "/only" is no longer last, so its padding
  // grows from 15 to 25 columns. The new name with its alias takes 32 columns, more than either
  // width, and just gets " : " after it.
  EXPECT_EQ(commandListLines(env.commands()),
            (std::vector<std::string>{"/only                     : alone",
                                      "/averyveryverylongcommandname /l : long"}))
      << "names longer than the width are not cut";
}

TEST(MainWindow, ResizingPlacesTheControlsByTheirTabs) {
  TempFolder folder("resize");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  // Two sizes, because a layout with fixed numbers could fit one of them by chance.
  for (const QSize size : {QSize(800, 560), QSize(1100, 760)}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    window.show();
    // Applies the pending layout at once, so that the central widget has its new geometry before
    // FormResize and the checks use it.
    if (QLayout* own = window.layout()) own->activate();
    window.FormResize();
    const QRect client = window.centralWidget()->geometry();
    EXPECT_EQ(window.PageControl->width(), client.width() - 10);
    EXPECT_EQ(window.PageControl->height(), client.height() - 10);
    // The page in front serves as the measure for controls on other tabs as well, since the
    // expected sizes of the lists and game fields derive from it.
    const QSize tab = window.PageControl->currentWidget()->size();
    // Position plus width is the first column after the widget. QRect::right() gives one less, so
    // mixing the two would shift the expected values by a pixel.
    const auto rightOf = [](const QWidget* w) { return w->x() + w->width(); };
    const auto bottomOf = [](const QWidget* w) { return w->y() + w->height(); };

    // Messages.
    EXPECT_EQ(window.MemoChatLog->width(), tab.width() - window.channelPlayerbox->width() - 35);
    EXPECT_EQ(window.EditWar3->width(), window.MemoChatLog->width());
    EXPECT_EQ(rightOf(window.channelPlayerbox), tab.width() - 15);
    EXPECT_EQ(window.btnSend->x(), window.channelPlayerbox->x());
    EXPECT_EQ(window.MemoChatLog->height(), tab.height() - window.EditWar3->height() - 10);
    EXPECT_EQ(window.channelPlayerbox->height(), window.MemoChatLog->height());
    EXPECT_EQ(window.EditWar3->y(), bottomOf(window.MemoChatLog) + 5);
    EXPECT_EQ(window.btnSend->y(), window.EditWar3->y());
    EXPECT_LT(rightOf(window.btnClearChat), rightOf(window.MemoChatLog) - 2);
    EXPECT_GT(window.btnClearChat->x(), window.MemoChatLog->x());

    // Plugins and commands.
    EXPECT_EQ(window.PluginListBox->width(), tab.width() - 12);
    EXPECT_EQ(window.CommandListMemo->size(), window.PluginListBox->size());

    // The watched game.
    const int list = window.PluginListBox->width();
    EXPECT_EQ(window.MemoInGameChat->width(), list - 12);
    EXPECT_EQ(bottomOf(window.MemoInGameChat), tab.height() - 5);
    // Multiplying before dividing matters in integer arithmetic, as 40 / 100 alone would be 0. A
    // list 763 wide gives 30520 / 100 = 305, less 12 is 293 for the events, and 457 - 12 = 445 for
    // the players.
    EXPECT_EQ(window.EventBox->width(), list * 40 / 100 - 12);
    EXPECT_EQ(window.PlayerBox->width(), list * 60 / 100 - 12);
    EXPECT_EQ(window.PlayerBox->x(), rightOf(window.EventBox) + 12);
    EXPECT_EQ(window.EdMap->x(), window.PlayerBox->x());
    EXPECT_EQ(window.EdMap->width(), window.PlayerBox->width());
    EXPECT_EQ(rightOf(window.EdRealm), rightOf(window.EventBox));
    EXPECT_EQ(window.EdGameName->x(), window.PlayerBox->x());
    EXPECT_EQ(window.EdHost->x(), rightOf(window.EdGameName) + 40);
    EXPECT_EQ(window.EdGameName->width(), window.PlayerBox->width() / 2 - 20);
    EXPECT_EQ(window.EdHost->width(), window.EdGameName->width());
    EXPECT_EQ(rightOf(window.Button2), rightOf(window.PlayerBox));
    EXPECT_EQ(bottomOf(window.Button2), bottomOf(window.PlayerBox));
  }
}

TEST(MainWindow, TimerPublishesTheClock) {
  TempFolder folder("timer");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  // Calls the tick handler directly instead of waiting a second. The event loop does not run
  // between here and the comparison, so the clock text cannot move on in between.
  window.Timer1Timer();
  const std::string clock = elementText(window, TDataContainer::kDefaultGroup, "timetick");
  EXPECT_FALSE(clock.empty());
  EXPECT_EQ(window.EdTime->text().toStdString(), clock);

  // The friend list Battle.net reports is shown on the next tick.
  ASSERT_EQ(window.FriendList->count(), 25);
  {
    const auto lock = window.framework()->env().lockState();
    window.framework()->env().friendList.setLine(3, "bob");
  }
  window.Timer1Timer();
  EXPECT_EQ(window.FriendList->count(), 25);
  EXPECT_EQ(window.FriendList->item(2)->text().toStdString(), "bob");
  EXPECT_TRUE(window.FriendList->item(0)->text().isEmpty());
  {
    const auto lock = window.framework()->env().lockState();
    window.framework()->env().friendList.lines.clear();
  }
  // After the lines are cleared, the tick has to blank the row; leaving it alone would keep
  // showing "bob".
  window.Timer1Timer();
  EXPECT_TRUE(window.FriendList->item(2)->text().isEmpty());
}

TEST(MainWindow, SwitchesReachTheEnvironment) {
  TempFolder folder("switches");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  TMcpEnv& env = window.framework()->env();
  // A missing element also gives false, so the first check, which expects true, is what proves
  // that the switch is published at all.
  const auto boolean = [&](std::string_view name) {
    const auto lock = env.lockState();
    const TPrimaryData* element = env.findElement(TDataContainer::kDefaultGroup, name);
    return element != nullptr && element->booleanValue();
  };
  EXPECT_TRUE(boolean("SendEscOnClientDownload"));
  // Clicks near the left edge at half height, where the box itself is drawn. The middle of a wide
  // check box may lie beyond its text and not react.
  QTest::mouseClick(window.CheckBox2, Qt::LeftButton, {}, QPoint(6, window.CheckBox2->height() / 2));
  EXPECT_FALSE(window.CheckBox2->isChecked());
  EXPECT_FALSE(boolean("SendEscOnClientDownload"));
  QTest::mouseClick(window.CheckBox1, Qt::LeftButton, {}, QPoint(6, window.CheckBox1->height() / 2));
  {
    const auto lock = env.lockState();
    EXPECT_TRUE(env.modeActivated);
  }
  {
    const auto lock = env.lockState();
    const TPrimaryData* memo = env.findElement(TDataContainer::kDefaultGroup, "lainxmlmemo");
    ASSERT_NE(memo, nullptr);
    // The memo is published as an object element wrapping the widget, so reaching it takes a cast
    // and then widget(). The comparison is by pointer: it must be the very control on the tab, not
    // a copy of its text.
    auto* widget = dynamic_cast<TWidgetElement*>(memo->objectValue());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->widget(), window.LainEthXMLMemo);
    const TPrimaryData* destroy = env.findElement(TDataContainer::kDefaultGroup, "destroyenv");
    ASSERT_NE(destroy, nullptr);
    // The kind is checked as well as the value, because the element must already exist as a
    // boolean before anything sets it.
    EXPECT_EQ(destroy->kind(), TDataKind::Boolean);
    EXPECT_FALSE(destroy->booleanValue());
  }
}

TEST(MainWindow, UsersFileIsReadAndWrittenBack) {
  TempFolder folder("users");
  {
    std::ofstream out(folder.path() / "ini" / "users.ini", std::ios::binary);
    out << "alice\r\nBob\r\n";
  }
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  {
    const auto lock = window.framework()->env().lockState();
    // "bob" is found although the file says "Bob", so the look-up ignores case, while saving keeps
    // the spelling of the file.
    EXPECT_TRUE(window.framework()->env().usersList.contains("bob"));
    window.framework()->env().usersList.lines.push_back("carol");
  }
  // Changing the list in memory does not touch the file by itself; the save command writes it out,
  // one name per line in list order.
  window.SaveSettings1->trigger();
  EXPECT_EQ(readText(window.usersFile()), "alice\r\nBob\r\ncarol\r\n");
}

TEST(MainWindow, ClearButtonsEmptyTheirListsAndCopyingReachesTheClipboard) {
  TempFolder folder("buttons");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  TMcpEnv& env = window.framework()->env();
  const TDateTime noon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);
  {
    const auto lock = env.lockState();
    env.gameList().game("dota -ap");
    env.gameList().game("dota -ar");
    env.addChatLine("hi", noon);
  }
  // Carries the new games and the chat line from the environment to the widgets, which are filled
  // only when the chain runs.
  window.framework()->eventChain().callEvents();
  ASSERT_EQ(window.GameListBox->item(1)->text().toStdString(), "dota -ar");

  // The first selected line in list order goes to the clipboard.
  window.GameListBox->setSelectionMode(QAbstractItemView::MultiSelection);
  // Row 1 is selected before row 0 on purpose: the expected "dota -ap" from row 0 shows that list
  // order decides, not the order of selection. Multi-selection keeps both rows selected.
  window.GameListBox->item(1)->setSelected(true);
  window.GameListBox->item(0)->setSelected(true);
  window.GameListBoxClick();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "dota -ap");

  QTest::mouseClick(window.Button1, Qt::LeftButton);
  QTest::mouseClick(window.btnClearChat, Qt::LeftButton);
  {
    const auto lock = env.lockState();
    // The buttons empty the lists in the environment immediately; the widgets are compared only
    // after the next run of the chain.
    EXPECT_EQ(env.gameList().count(), 0);
    EXPECT_EQ(env.chatList().count(), 0);
  }
  window.framework()->eventChain().callEvents();
  // The row is expected to remain with an empty text, so clearing blanks rows instead of removing
  // them.
  EXPECT_TRUE(window.GameListBox->item(0)->text().isEmpty());
  EXPECT_TRUE(window.MemoChatLog->toPlainText().isEmpty());

  window.LainEthXMLMemo->setPlainText(QStringLiteral("<map name=\"x\"/>"));
  // Emptying the log first makes sure the text found below was written by this click, as copying
  // goes to the clipboard and the log alike.
  clearlog();
  QTest::mouseClick(window.copy, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "<map name=\"x\"/>");
  EXPECT_NE(getLog().find("<map name=\"x\"/>"), std::string::npos);
}

TEST(MainWindow, TheUndockedLogWindowSitsBelow) {
  TempFolder folder("undock");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  TFormLog* log = window.logWindow();
  ASSERT_NE(log, nullptr);
  // A size unlike the window's shows both rules: the width is taken over from the main window,
  // while the height of 120 is kept.
  log->resize(300, 120);
  window.move(40, 30);
  window.resize(700, 500);
  window.FormUnDock();
  EXPECT_EQ(log->width(), window.width());
  EXPECT_EQ(log->height(), 120);
  EXPECT_EQ(log->x(), window.frameGeometry().left());
  // QRect::bottom() is the last row inside the frame, so adding 3 leaves a gap of two pixels. A
  // frame from 30 with a height of 500 ends at 529, which puts the log at 532.
  EXPECT_EQ(log->y(), window.frameGeometry().bottom() + 3);
}

TEST(MainWindow, AtStartTheLogMovesIntoItsTabAndItsWindowHides) {
  TempFolder folder("logtab");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  window.showAtStart();
  TFormLog* log = window.logWindow();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(log->isVisible());
  // The panel changes its parent and goes to the tab, so hiding the log window does not hide the
  // memo on it.
  EXPECT_EQ(log->panel()->parentWidget(), window.LogSheet);
  EXPECT_EQ(log->size(), window.PageControl->currentWidget()->size());
  // The log window's lines show in the tab.
  tessa::linked_log("a line for the log tab");
  // Lets queued events run before the memo is read, in case the line reaches it through the event
  // loop.
  QCoreApplication::processEvents();
  EXPECT_TRUE(log->memo()->toPlainText().contains(QStringLiteral("a line for the log tab")));
  EXPECT_TRUE(window.LogSheet->isAncestorOf(log->memo()));
  // isVisibleTo asks whether the memo would show if its tab did. Plain isVisible would also depend
  // on which tab is in front.
  EXPECT_TRUE(log->memo()->isVisibleTo(window.LogSheet));
}


/// Protects by reversing: enough to see that the file never holds the clear
/// text and that reading undoes it.
class ReversingProtector final : public TValueProtector {
 public:
  // "s3cret" becomes "rev:terc3s", which no longer contains the clear text.
  std::optional<std::string> protect(std::string_view clearText) override {
    return "rev:" + std::string(clearText.rbegin(), clearText.rend());
  }
  std::optional<std::string> unprotect(std::string_view stored) override {
    // The prefix marks values this class has written; anything else is refused instead of being
    // reversed into nonsense. A string shorter than four characters simply fails the comparison.
    if (stored.substr(0, 4) != "rev:") return std::nullopt;
    // Reading backwards puts the prefix at the end, so stopping four characters early drops it:
    // "rev:terc3s" reversed is "s3cret:ver", and without the last four that is "s3cret".
    return std::string(stored.rbegin(), stored.rend() - 4);
  }
};

TEST(MainWindow, ThePasswordIsPublishedInClearButSavedProtected) {
  TempFolder folder("password");
  FileSources sources;
  // Declared before both windows, which receive only its address, so it is destroyed after them.
  ReversingProtector protector;
  {
    TMainWindowOptions options = test::testOptions(folder.path(), sources);
    options.valueProtector = &protector;
    TformLookoutMain window(std::move(options));
    FakeAsker asker;
    asker.answer = "s3cret";
    window.setValueAsker(&asker);
    // The item is hidden in the menu, so it is chosen by name.
    window.clickMenuItem("DlPasswordItem");
    EXPECT_EQ(elementText(window, TDataContainer::kDefaultGroup, "DLAccountPass"), "s3cret");
    const std::string saved = readText(window.settingsFile());
    EXPECT_EQ(saved.find("s3cret"), std::string::npos) << saved;
  }
  TMainWindowOptions options = test::testOptions(folder.path(), sources);
  options.valueProtector = &protector;
  TformLookoutMain reopened(std::move(options));
  // The second window knows the password only from the file, so getting the clear text back shows
  // that reading undoes the protection.
  EXPECT_EQ(elementText(reopened, TDataContainer::kDefaultGroup, "DLAccountPass"), "s3cret");
}

TEST(MainWindow, SearchingTheGamePathTellsWhatItFound) {
  TempFolder folder("w3xpath");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  std::vector<std::string> shown;
  // Replaces the message boxes and keeps their texts in order, so a case can check how many
  // messages came and in which sequence.
  window.setMessageShower([&](const std::string& text) { shown.push_back(text); });
  // The ini folder serves as the game folder because it exists in the temporary folder; the folder
  // "gone" is never created.
  const std::string existing = (folder.path() / "ini").string();
  const std::string programFolder = folder.path().string();

  struct Case {
    const char* what;
    std::optional<std::string> registry;
    std::string expectPath;
    std::vector<std::string> expectShown;
  };
  // An existing folder is taken over with one message. A path that is not there falls back to the
  // program folder, also with one message. A missing key gives two, first about the key and then
  // about the fallback.
  const Case cases[] = {
      {"found", existing, existing, {"The w3x path was sets to " + existing}},
      {"not there", (folder.path() / "gone").string(), programFolder,
       {"The w3x path does not exists, settings it to Tessaly path"}},
      {"no key", std::nullopt, programFolder,
       {"The Warcraft III key containing the w3x path could not be located",
        "The w3x path does not exists, settings it to Tessaly path"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    window.setGameFolderReader([&] { return c.registry; });
    window.SearchwarcraftIIIpath1Click();
    EXPECT_EQ(window.gamePath(), c.expectPath);
    EXPECT_EQ(shown, c.expectShown);
    EXPECT_EQ(window.menuAction("w3xPath")->text().toStdString(), c.expectPath);
    EXPECT_NE(readText(window.settingsFile()).find("w3xPath=" + c.expectPath + "\r\n"), std::string::npos)
        << "the search saves the settings";
  }
  // Not interactive: nothing is shown.
  shown.clear();
  // The reader of the last case, which finds no key, is still set. That case showed two messages,
  // so the silence now comes from the false argument alone.
  window.loadW3xPath(false);
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace tessa::watch::gui
