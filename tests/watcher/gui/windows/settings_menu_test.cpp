#include "watcher/gui/windows/settings_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <deque>

namespace tessa::watch::gui {
namespace {

class QueuedAsker final : public TValueAsker {
 public:
  std::optional<std::string> askValue(std::string_view title, std::string_view, std::string_view preset) override {
    asked.push_back(std::string(title) + "|" + std::string(preset));
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> askFile(std::string_view, std::string_view) override { return std::nullopt; }
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> asked;
};

/// A menu with one item of every kind a settings menu holds.
TSettingsWindow everyKind(int& callBacks) {
  TSettingsWindow window;
  TMenuItem settings = menuCommand("mnuSettings", "Settings");
  settings.items.push_back(menuLabel("Wanted Game name"));
  settings.items.push_back(menuValueItem("mnuRegExprGnPos", "(dota)"));
  TMenuItem hiddenLabel = menuLabel("Dl Password");
  hiddenLabel.visible = false;
  settings.items.push_back(hiddenLabel);
  TMenuItem hidden = menuValueItem("DlPasswordItem", "");
  hidden.visible = false;
  settings.items.push_back(hidden);
  settings.items.push_back(menuSeparator());
  settings.items.push_back(menuCheckItem("SwitchItem", "A switch", false));
  TMenuItem choice = menuValueItem("ChoiceItem", "Choice");
  TMenuItem first = menuCommand("FirstChoice", "First");
  first.checked = true;
  choice.items.push_back(first);
  choice.items.push_back(menuCommand("SecondChoice", "Second"));
  settings.items.push_back(choice);
  window.menu.items.push_back(settings);
  window.callBack = [&callBacks] { ++callBacks; };
  wireMenu(window.menu);
  return window;
}

struct SettingsMenu : ::testing::Test {
  int callBacks = 0;
  TSettingsWindow window = everyKind(callBacks);
  QMenuBar bar;
  QueuedAsker asker;
  TSettingsMenuView view{bar, window, asker};
};

TEST_F(SettingsMenu, ShowsEveryItemAsTheModelHasIt) {
  ASSERT_EQ(bar.actions().size(), 1);
  EXPECT_EQ(bar.actions()[0]->text(), "Settings");
  EXPECT_EQ(view.action("mnuRegExprGnPos")->text(), "(dota)");
  EXPECT_TRUE(view.action("mnuRegExprGnPos")->isEnabled());
  EXPECT_FALSE(view.action("DlPasswordItem")->isVisible());
  EXPECT_TRUE(view.action("SwitchItem")->isCheckable());
  EXPECT_FALSE(view.action("SwitchItem")->isChecked());
  EXPECT_TRUE(view.action("FirstChoice")->isChecked());
  EXPECT_EQ(view.action("missing"), nullptr);
  QMenu* settings = bar.actions()[0]->menu();
  ASSERT_NE(settings, nullptr);
  const QAction* label = settings->actions()[0];
  EXPECT_EQ(label->text(), "Wanted Game name");
  EXPECT_FALSE(label->isEnabled()) << "labels are disabled";
  EXPECT_FALSE(settings->actions()[2]->isVisible()) << "a hidden label stays hidden";
  EXPECT_TRUE(settings->actions()[4]->isSeparator());
}

TEST_F(SettingsMenu, ClicksFollowTheStoresRuleAndRunTheCallBack) {
  struct Case {
    const char* what;
    const char* action;
    std::optional<std::string> answer;
    int callBacks;
  };
  const Case cases[] = {
      {"value answered", "mnuRegExprGnPos", "(dota)|(ar)", 1},
      {"value cancelled", "mnuRegExprGnPos", std::nullopt, 1},
      {"switch", "SwitchItem", std::nullopt, 2},
      {"choice", "SecondChoice", std::nullopt, 3},
  };
  for (const Case& c : cases) {
    asker.answers = {c.answer};
    view.action(c.action)->trigger();
    EXPECT_EQ(callBacks, c.callBacks) << c.what;
  }
  EXPECT_EQ(window.findItem("mnuRegExprGnPos")->caption, "(dota)|(ar)");
  EXPECT_EQ(view.action("mnuRegExprGnPos")->text(), "(dota)|(ar)");
  EXPECT_EQ(asker.asked.front(), "Settings|(dota)");
  EXPECT_TRUE(window.findItem("SwitchItem")->checked);
  EXPECT_TRUE(view.action("SwitchItem")->isChecked());
  EXPECT_FALSE(window.findItem("FirstChoice")->checked);
  EXPECT_TRUE(window.findItem("SecondChoice")->checked);
  EXPECT_FALSE(view.action("FirstChoice")->isChecked());
  EXPECT_TRUE(view.action("SecondChoice")->isChecked());
}

TEST_F(SettingsMenu, ACommandHandlerSeesTheClickFirst) {
  std::vector<std::string> handled;
  view.onCommand = [&](TMenuItem& item) {
    handled.push_back(item.name);
    return item.name == "SwitchItem";
  };
  view.action("SwitchItem")->trigger();
  EXPECT_FALSE(window.findItem("SwitchItem")->checked) << "the handler took it";
  EXPECT_FALSE(view.action("SwitchItem")->isChecked()) << "the action shows the model, not its own toggle";
  asker.answers = {std::string("x")};
  view.action("mnuRegExprGnPos")->trigger();
  EXPECT_EQ(window.findItem("mnuRegExprGnPos")->caption, "x");
  EXPECT_EQ(handled, (std::vector<std::string>{"SwitchItem", "mnuRegExprGnPos"}));
}

}  // namespace
}  // namespace tessa::watch::gui
