#include "watcher/settings/menu_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "watcher/settings/capture_settings.h"

namespace tessa::watch {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) { return tessa::test::readWholeFile(path); }

void writeFile(const fs::path& path, const std::string& text) { tessa::test::writeWholeFile(path, text); }

/// A window with one item of every kind the store knows.
TSettingsWindow everyKindWindow() {
  TMenuItem root = menuCommand("mnuSettings", "&Settings");
  root.hint = "all settings";
  root.items.push_back(menuCommand("Users1", "Lookout &users..."));
  root.items.push_back(menuLabel("Wanted Game name"));
  root.items.push_back(menuValueItem("mnuRegExprGn", "(gn\\:)(.*)"));
  root.items.push_back(menuFileItem("w3xPath", "C:\\Games\\Warcraft III\\"));
  TMenuItem separator = menuSeparator();
  separator.name = "N1";
  separator.items.push_back(menuValueItem("BelowSeparator", "kept"));
  root.items.push_back(std::move(separator));
  root.items.push_back(menuCheckItem("Plain1", "Plain on", true));
  root.items.push_back(menuCheckItem("Plain2", "Plain off", false));
  TMenuItem radioOn = menuCheckItem("RadioOn", "Radio on", true);
  radioOn.radio = true;
  radioOn.group = 1;
  root.items.push_back(std::move(radioOn));
  TMenuItem radioOff = menuCheckItem("RadioOff", "Radio off", false);
  radioOff.radio = true;
  radioOff.group = 2;
  root.items.push_back(std::move(radioOff));
  TMenuItem choice = menuValueItem("Realm", "Realm");
  choice.hint = "where to play";
  choice.items.push_back(menuCheckItem("Europe1", "Europe", false));
  choice.items.push_back(menuCheckItem("Asia1", "Asia", true));
  root.items.push_back(std::move(choice));
  TMenuItem unnamed = menuCommand("", "Unnamed");
  unnamed.items.push_back(menuValueItem("DlID", "42"));
  root.items.push_back(std::move(unnamed));
  TMenuItem namedLabel = menuLabel("Label");
  namedLabel.name = "Label1";
  root.items.push_back(std::move(namedLabel));

  TSettingsWindow window;
  window.menu.items.push_back(std::move(root));
  TEditField edit;
  edit.name = "EditWar3";
  edit.text = "hello";
  edit.hint = "say it";
  edit.color = static_cast<std::int32_t>(0x80000005U);  // a system colour
  edit.fontColor = 0x0000FF00;
  window.edits.push_back(edit);
  return window;
}

constexpr std::string_view kEveryKindText =
    "# tessawatch settings\r\n"
    "mnuSettings.Caption=&Settings\r\n"
    "mnuSettings.Hint=all settings\r\n"
    "Users1.Caption=Lookout &users...\r\n"
    "Users1.Hint=\r\n"
    "mnuRegExprGn=(gn\\:)(.*)\r\n"
    "w3xPath=C:\\Games\\Warcraft III\\\r\n"
    "BelowSeparator=kept\r\n"
    "Plain1.Checked=-1\r\n"
    "Plain2.Checked=0\r\n"
    "RadioOn.Checked=-1\r\n"
    "\r\n"
    "Realm.Caption=Realm\r\n"
    "Realm.Hint=where to play\r\n"
    "Realm=Asia1\r\n"
    "Europe1.Checked=0\r\n"
    "Asia1.Checked=-1\r\n"
    "DlID=42\r\n"
    "EditWar3.Text=hello\r\n"
    "EditWar3.Hint=say it\r\n"
    "EditWar3.Color=$80000005\r\n"
    "EditWar3.Font.Color=$00FF00\r\n";

TEST(MenuSettingsText, WritesEveryLineForm) {
  const TSettingsWindow window = everyKindWindow();
  EXPECT_EQ(menuSettingsText(window.menu, kSettingsHeader, nullptr, window.edits), kEveryKindText);
}

TEST(MenuSettingsText, EmptyMenuIsTheHeaderAlone) {
  EXPECT_EQ(menuSettingsText(TMenuItem{}, kSettingsHeader), "# tessawatch settings\r\n");
}

TEST(MenuSettingsText, ValuesStayOnOneLine) {
  TMenuItem root;
  root.items.push_back(menuValueItem("Value1", "one\r\nValue2=injected"));
  EXPECT_EQ(menuSettingsText(root, kSettingsHeader), "# tessawatch settings\r\nValue1=one  Value2=injected\r\n");
}

TEST(MenuSettingsLoad, RoundTripsEveryLineForm) {
  const TSettingsWindow saved = everyKindWindow();
  const std::string text = menuSettingsText(saved.menu, kSettingsHeader, nullptr, saved.edits);

  // A window with the same items holding other values.
  TSettingsWindow loaded = everyKindWindow();
  TMenuItem& root = loaded.menu.items[0];
  root.caption = "x";
  root.hint = "x";
  root.find("Users1")->caption = "x";
  root.find("mnuRegExprGn")->caption = "x";
  root.find("w3xPath")->caption = "x";
  root.find("BelowSeparator")->caption = "x";
  root.find("Plain1")->checked = false;
  root.find("Plain2")->checked = true;
  root.find("RadioOn")->checked = false;
  root.find("Realm")->items[0].checked = true;
  root.find("Realm")->items[1].checked = false;
  root.find("DlID")->caption = "x";
  loaded.edits[0] = TEditField{"EditWar3", "x", "x", 1, 2};

  applyMenuSettings(text, loaded);
  EXPECT_EQ(menuSettingsText(loaded.menu, kSettingsHeader, nullptr, loaded.edits), text);
  EXPECT_EQ(loaded.edits[0].color, static_cast<std::int32_t>(0x80000005U));
  EXPECT_EQ(loaded.edits[0].fontColor, 0x0000FF00);
}

TEST(MenuSettingsLoad, ValueKeepsEverythingAfterTheFirstEquals) {
  TSettingsWindow window = everyKindWindow();
  applyMenuSettings("mnuRegExprGn=(gn=)(.*)==end\r\nEditWar3.Text=a=b\r\n", window);
  EXPECT_EQ(window.findItem("mnuRegExprGn")->caption, "(gn=)(.*)==end");
  EXPECT_EQ(window.edits[0].text, "a=b");
}

TEST(MenuSettingsLoad, PropertyIsSplitAtTheFirstDot) {
  TSettingsWindow window = everyKindWindow();
  applyMenuSettings("EditWar3.Font.Color=$0000FF\r\nmnuRegExprGn.Hint=a.b=c\r\n", window);
  EXPECT_EQ(window.edits[0].fontColor, 0x0000FF);
  EXPECT_EQ(window.findItem("mnuRegExprGn")->hint, "a.b=c");
}

TEST(MenuSettingsLoad, IgnoresWhatItDoesNotKnow) {
  const TSettingsWindow before = everyKindWindow();
  TSettingsWindow window = everyKindWindow();
  applyMenuSettings(
      "# mnuRegExprGn=comment\r\n"
      "\r\n"
      "NoSuchItem=1\r\n"
      "NoSuchItem.Caption=1\r\n"
      "mnuRegExprGn.Unknown=1\r\n"
      "mnuRegExprGn\r\n"
      "=nameless\r\n"
      ".Caption=nameless\r\n"
      "Plain1.Checked=maybe\r\n"
      "EditWar3.Color=$XYZ\r\n"
      "EditWar3.Color=$123456789\r\n"
      "EditWar3=ignored\r\n"
      "Realm=NoSuchChoice\r\n"
      "mnuRegExprGn.Caption=tag 2 without sub-items keeps its value\r\n"
      "w3xPath.Caption=tag 3 keeps its value\r\n",
      window);
  EXPECT_EQ(menuSettingsText(window.menu, kSettingsHeader, nullptr, window.edits),
            menuSettingsText(before.menu, kSettingsHeader, nullptr, before.edits));
}

TEST(MenuSettingsLoad, CaptionPropertyByTag) {
  TSettingsWindow window = everyKindWindow();
  applyMenuSettings("Users1.Caption=A\nPlain1.Caption=B\nRealm.Caption=C\nLabel1.Caption=D\n", window);
  EXPECT_EQ(window.findItem("Users1")->caption, "A");
  EXPECT_EQ(window.findItem("Plain1")->caption, "B");
  EXPECT_EQ(window.findItem("Realm")->caption, "C");
  EXPECT_EQ(window.findItem("Label1")->caption, "Label");
}

TEST(MenuSettingsLoad, AnyLineEndAndCaseOfNames) {
  TSettingsWindow window = everyKindWindow();
  applyMenuSettings("MNUREGEXPRGN=lf\nDlID=cr\rrealm=europe1", window);
  EXPECT_EQ(window.findItem("mnuRegExprGn")->caption, "lf");
  EXPECT_EQ(window.findItem("DlID")->caption, "cr");
  EXPECT_TRUE(window.findItem("Europe1")->checked);
  EXPECT_FALSE(window.findItem("Asia1")->checked);
}

TEST(MenuSettingsLoad, CheckingARadioItemUnchecksItsGroup) {
  TMenuItem root;
  for (const char* name : {"A", "B", "C"}) {
    TMenuItem item = menuCheckItem(name, name, false);
    item.radio = true;
    root.items.push_back(std::move(item));
  }
  root.items[0].checked = true;
  root.items[2].group = 1;
  root.items[2].checked = true;
  TSettingsWindow window;
  window.menu = std::move(root);
  applyMenuSettings("B.Checked=-1\r\n", window);
  EXPECT_FALSE(window.findItem("A")->checked);
  EXPECT_TRUE(window.findItem("B")->checked);
  EXPECT_TRUE(window.findItem("C")->checked) << "another group";
}

TEST(MenuSettingsLoad, UncheckedRadioWritesAnEmptyLineAndKeepsItsDefault) {
  TSettingsWindow window = makeCaptureSettingsWindow();
  const std::string text = menuSettingsText(window.menu, kSettingsHeader);
  EXPECT_NE(text.find("PreferedInterface=\r\n\r\nSave1.Caption=Save\r\n"), std::string::npos) << text;
  applyMenuSettings(text, window);
  EXPECT_FALSE(window.findItem(kUseWinpcapItem)->checked);

  window.findItem(kUseWinpcapItem)->checked = true;
  const std::string checked = menuSettingsText(window.menu, kSettingsHeader);
  EXPECT_NE(checked.find("PreferedInterface=\r\nUseWinpcap1.Checked=-1\r\n"), std::string::npos) << checked;
  TSettingsWindow fresh = makeCaptureSettingsWindow();
  applyMenuSettings(checked, fresh);
  EXPECT_TRUE(fresh.findItem(kUseWinpcapItem)->checked);
}

TEST(MenuSettingsValues, TextToBool) {
  struct Case {
    std::string_view text;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"-1", true},     {"0", false},    {"True", true},   {"False", false}, {"true", true},
      {"FALSE", false}, {" -1 ", true},  {"1", true},      {"", std::nullopt}, {"yes", std::nullopt},
      {"-1x", std::nullopt}, {"$1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textToBool(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(MenuSettingsValues, ValueCaptionIsTrimmedWithoutHotkeys) {
  EXPECT_EQ(menuValue(menuValueItem("P", "  6&112 \t")), "6112");
  EXPECT_EQ(menuValue(menuValueItem("P", "&&")), "");
  EXPECT_EQ(withoutHotkey("&Realtek & Co"), "Realtek  Co");
}

class FakeProtector final : public TValueProtector {
 public:
  std::optional<std::string> protect(std::string_view clearText) override {
    if (failing) {
      return std::nullopt;
    }
    return "sealed:" + std::string(clearText.rbegin(), clearText.rend());
  }
  std::optional<std::string> unprotect(std::string_view stored) override {
    if (stored.substr(0, 7) != "sealed:") {
      return std::nullopt;
    }
    stored.remove_prefix(7);
    return std::string(stored.rbegin(), stored.rend());
  }
  bool failing = false;
};

TEST(MenuSettingsSecrets, ProtectedValueNeverInClearText) {
  TMenuItem password = menuValueItem("DlPasswordItem", "hunter2");
  password.isProtected = true;
  TSettingsWindow window;
  window.menu.items.push_back(password);
  FakeProtector protector;
  window.protector = &protector;

  const std::string text = menuSettingsText(window.menu, kSettingsHeader, &protector);
  EXPECT_EQ(text, "# tessawatch settings\r\nDlPasswordItem=sealed:2retnuh\r\n");
  window.findItem("DlPasswordItem")->caption.clear();
  applyMenuSettings(text, window);
  EXPECT_EQ(window.findItem("DlPasswordItem")->caption, "hunter2");

  // A value that does not unprotect keeps what is there.
  applyMenuSettings("DlPasswordItem=hunter3\r\n", window);
  EXPECT_EQ(window.findItem("DlPasswordItem")->caption, "hunter2");

  // Without protection nothing of the secret is written or read.
  EXPECT_EQ(menuSettingsText(window.menu, kSettingsHeader), "# tessawatch settings\r\nDlPasswordItem=\r\n");
  protector.failing = true;
  EXPECT_EQ(menuSettingsText(window.menu, kSettingsHeader, &protector),
            "# tessawatch settings\r\nDlPasswordItem=\r\n");
  window.protector = nullptr;
  applyMenuSettings("DlPasswordItem=sealed:x\r\n", window);
  EXPECT_EQ(window.findItem("DlPasswordItem")->caption, "hunter2");
}

// ---- files ----------------------------------------------------------------------------

TEST(MenuSettingsFile, BackslashesInRelativeNames) {
  const fs::path folder = "/opt/tessa";
  EXPECT_EQ(settingsPath(folder, "ini\\PCAP.ini"), folder / "ini" / "PCAP.ini");
  EXPECT_EQ(settingsPath(folder, "ini/settings.ini"), folder / "ini" / "settings.ini");
  EXPECT_EQ(settingsPath(folder, "\\ini\\users.ini"), folder / "ini" / "users.ini") << "stays below the folder";
  EXPECT_EQ(captureSettingsPath(folder), folder / "ini" / "PCAP.ini");
}

TEST(MenuSettingsFile, SaveCreatesTheMissingFolderAndLoadReadsItBack) {
  const test::ScratchFolder scratch("menu_settings");
  const fs::path file = settingsPath(scratch.path(), "ini\\settings.ini");
  ASSERT_FALSE(fs::exists(file.parent_path()));

  TSettingsWindow window = everyKindWindow();
  std::string error;
  ASSERT_TRUE(saveMenuSettings(file, window, kSettingsHeader, error)) << error;
  EXPECT_EQ(readFile(file), kEveryKindText);
  // Only the settings file is left in the folder: no temporary beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  TSettingsWindow loaded = everyKindWindow();
  loaded.findItem("mnuRegExprGn")->caption = "changed";
  ASSERT_TRUE(loadMenuSettings(file, loaded));
  EXPECT_EQ(loaded.findItem("mnuRegExprGn")->caption, "(gn\\:)(.*)");
}

TEST(MenuSettingsFile, SaveReplacesTheWholeFile) {
  const test::ScratchFolder scratch("menu_settings");
  const fs::path file = scratch.path() / "ini" / "settings.ini";
  writeFile(file, std::string(10000, 'x'));
  TSettingsWindow window = makeCaptureSettingsWindow();
  std::string error;
  ASSERT_TRUE(saveMenuSettings(file, window, kSettingsHeader, error)) << error;
  EXPECT_EQ(readFile(file), menuSettingsText(window.menu, kSettingsHeader));
}

TEST(MenuSettingsFile, SavesOneNamedMenu) {
  const test::ScratchFolder scratch("menu_settings");
  TSettingsWindow window = everyKindWindow();
  window.edits.clear();
  std::string error;
  ASSERT_TRUE(saveMenuSettings(scratch.path() / "a.ini", window, kSettingsHeader, error, "Realm")) << error;
  EXPECT_EQ(readFile(scratch.path() / "a.ini"),
            "# tessawatch settings\r\nRealm.Caption=Realm\r\nRealm.Hint=where to play\r\nRealm=Asia1\r\n"
            "Europe1.Checked=0\r\nAsia1.Checked=-1\r\n");
  EXPECT_FALSE(saveMenuSettings(scratch.path() / "b.ini", window, kSettingsHeader, error, "NoSuchMenu"));
  EXPECT_FALSE(fs::exists(scratch.path() / "b.ini"));
}

TEST(MenuSettingsFile, AFailedSaveLeavesNoTraceAndSaysWhy) {
  const test::ScratchFolder scratch("menu_settings");
  // The target is a folder: the rename over it fails.
  const fs::path target = scratch.path() / "settings.ini";
  fs::create_directories(target / "inside");
  std::string error;
  EXPECT_FALSE(writeSettingsFile(target, "text", error));
  EXPECT_NE(error.find("settings.ini"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);

  // A folder that cannot be made (a file is in the way).
  writeFile(scratch.path() / "blocker", "file");
  error.clear();
  EXPECT_FALSE(writeSettingsFile(scratch.path() / "blocker" / "ini" / "x.ini", "text", error));
  EXPECT_FALSE(error.empty());
}

TEST(MenuSettingsFile, MissingFileLeavesDefaults) {
  const test::ScratchFolder scratch("menu_settings");
  TSettingsWindow window = makeCaptureSettingsWindow();
  const std::string defaults = menuSettingsText(window.menu, kSettingsHeader);
  EXPECT_FALSE(loadMenuSettings(scratch.path() / "ini" / "PCAP.ini", window));
  EXPECT_FALSE(loadMenuSettings(scratch.path(), window)) << "a folder is no settings file";
  EXPECT_EQ(menuSettingsText(window.menu, kSettingsHeader), defaults);
}

// ---- clicks -------------------------------------------------------------------------

class ScriptedAsker final : public TValueAsker {
 public:
  std::optional<std::string> askValue(std::string_view title, std::string_view prompt,
                                      std::string_view preset) override {
    questions.push_back(std::string(title) + "|" + std::string(prompt) + "|" + std::string(preset));
    return answer;
  }
  std::optional<std::string> askFile(std::string_view folder, std::string_view current) override {
    files.push_back(std::string(folder) + "|" + std::string(current));
    return file;
  }
  std::optional<std::string> answer;
  std::optional<std::string> file;
  std::vector<std::string> questions;
  std::vector<std::string> files;
};

TEST(MenuSettingsClicks, WireMenuDisablesLabels) {
  TSettingsWindow window = everyKindWindow();
  wireMenu(window.menu);
  EXPECT_FALSE(window.findItem("Label1")->enabled);
  EXPECT_TRUE(window.findItem("mnuRegExprGn")->enabled);
  ScriptedAsker asker;
  EXPECT_FALSE(menuItemClicked(window, *window.findItem("Label1"), asker));
}

TEST(MenuSettingsClicks, ValueItemAsksAndCallsBack) {
  TSettingsWindow window = everyKindWindow();
  int calls = 0;
  window.callBack = [&] { ++calls; };
  ScriptedAsker asker;
  TMenuItem& item = *window.findItem("mnuRegExprGn");
  item.caption = "&(gn)";

  EXPECT_FALSE(menuItemClicked(window, item, asker)) << "cancelled";
  EXPECT_EQ(item.caption, "&(gn)");
  EXPECT_EQ(calls, 0);

  asker.answer = "(gn2)";
  EXPECT_TRUE(menuItemClicked(window, item, asker));
  EXPECT_EQ(item.caption, "(gn2)");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asker.questions, (std::vector<std::string>{"Settings|Enter Value|(gn)", "Settings|Enter Value|(gn)"}));
  EXPECT_TRUE(asker.files.empty());
}

TEST(MenuSettingsClicks, FileItemOffersTheFolderOfItsValue) {
  TSettingsWindow window = everyKindWindow();
  ScriptedAsker asker;
  asker.file = "D:\\War3\\war3.exe";
  asker.answer = "D:\\War3\\";
  TMenuItem& item = *window.findItem("w3xPath");
  EXPECT_TRUE(menuItemClicked(window, item, asker));
  EXPECT_EQ(asker.files, (std::vector<std::string>{"C:\\Games\\Warcraft III\\|C:\\Games\\Warcraft III\\"}));
  EXPECT_EQ(asker.questions, (std::vector<std::string>{"Settings|Enter Value|D:\\War3\\war3.exe"}));
  EXPECT_EQ(item.caption, "D:\\War3\\");
}

TEST(MenuSettingsClicks, ChoiceBecomesTheOnlyCheckedSubItem) {
  TSettingsWindow window = everyKindWindow();
  int calls = 0;
  window.callBack = [&] { ++calls; };
  ScriptedAsker asker;
  EXPECT_TRUE(menuItemClicked(window, *window.findItem("Europe1"), asker));
  EXPECT_TRUE(window.findItem("Europe1")->checked);
  EXPECT_FALSE(window.findItem("Asia1")->checked);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(asker.questions.empty());
  EXPECT_FALSE(menuItemClicked(window, *window.findItem("Users1"), asker)) << "a command is no setting";
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tessa::watch
