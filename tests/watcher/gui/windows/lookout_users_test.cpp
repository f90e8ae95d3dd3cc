#include "watcher/gui/windows/lookout_users.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch::gui {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) { return tessa::test::readWholeFile(path); }

void writeFile(const fs::path& path, const std::string& text) { tessa::test::writeWholeFile(path, text); }

std::vector<std::string> envUsers(TMcpEnv& env) {
  const auto lock = env.lockState();
  return env.usersList.lines;
}

struct UsersWindow : ::testing::Test {
  TMcpEnv env{nullptr};
  TFormLookoutUser window{&env};
  std::vector<std::pair<std::string, std::string>> asked;
  std::optional<std::string> answer;
  tessa::test::ScratchFolder scratch{"users_window"};

  void SetUp() override {
    window.askName = [this](std::string_view title, std::string_view prompt) {
      asked.emplace_back(title, prompt);
      return answer;
    };
  }
  QPushButton& button(const char* name) {
    auto* found = window.findChild<QPushButton*>(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
};

TEST_F(UsersWindow, HasItsNamedControlsAndCaptions) {
  EXPECT_EQ(window.objectName(), "FormLookoutUser");
  EXPECT_EQ(window.windowTitle(), "FormLookoutUser");
  EXPECT_NE(window.findChild<QListWidget*>("UserListBox"), nullptr);
  EXPECT_EQ(button("Button4").text(), "Add an user");
  EXPECT_EQ(button("Button5").text(), "Delete selected User");
}

TEST_F(UsersWindow, AddingAsksForANameAndKeepsTheEnvironmentEqual) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a name", "Grubby", {"Grubby"}},
      {"blanks around it", "  Moon \t", {"Grubby", "Moon"}},
      {"cancelled", std::nullopt, {"Grubby", "Moon"}},
      {"blank answer", "   ", {"Grubby", "Moon"}},
      {"line break inside", "a\r\nb", {"Grubby", "Moon", "a  b"}},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    QTest::mouseClick(&button("Button4"), Qt::LeftButton);
    EXPECT_EQ(window.names(), c.expected) << c.what;
    EXPECT_EQ(envUsers(env), c.expected) << c.what;
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), (std::pair<std::string, std::string>{"Add an user", "Enter user name"}));
}

TEST_F(UsersWindow, DeletingRemovesEverySelectedName) {
  writeFile(scratch.path() / "users.ini", "a\r\nb\r\nc\r\nd\r\n");
  ASSERT_TRUE(window.loadFromFile(scratch.path() / "users.ini"));
  QListWidget& list = window.userListBox();
  QTest::mouseClick(&button("Button5"), Qt::LeftButton);
  EXPECT_EQ(window.names(), (std::vector<std::string>{"a", "b", "c", "d"})) << "nothing selected";
  list.item(1)->setSelected(true);
  list.item(3)->setSelected(true);
  QTest::mouseClick(&button("Button5"), Qt::LeftButton);
  EXPECT_EQ(window.names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(envUsers(env), (std::vector<std::string>{"a", "c"}));
}

TEST_F(UsersWindow, LoadsAndSavesTheUsersFile) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF, no last line end", "one\ntwo", {"one", "two"}},
      {"blank lines and blanks", "\r\n  one \r\n\r\n\ttwo\r\n   \r\n", {"one", "two"}},
      {"empty", "", {}},
  };
  const fs::path file = scratch.path() / "ini" / "users.ini";
  for (const Case& c : cases) {
    writeFile(file, c.text);
    ASSERT_TRUE(window.loadFromFile(file)) << c.what;
    EXPECT_EQ(window.names(), c.expected) << c.what;
    EXPECT_EQ(envUsers(env), c.expected) << c.what;
    std::string error;
    const fs::path saved = scratch.path() / "out" / "users.ini";
    ASSERT_TRUE(window.saveToFile(saved, error)) << error;
    std::string expectedText;
    for (const std::string& name : c.expected) expectedText += name + "\r\n";
    EXPECT_EQ(readFile(saved), expectedText) << c.what;
  }
}

TEST_F(UsersWindow, AFileThatCannotBeReadLeavesTheList) {
  answer = "kept";
  QTest::mouseClick(&button("Button4"), Qt::LeftButton);
  EXPECT_FALSE(window.loadFromFile(scratch.path() / "missing.ini"));
  const fs::path huge = scratch.path() / "huge.ini";
  fs::create_directories(huge.parent_path());
  {
    std::ofstream out(huge, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kMaxUsersFileSize));
    out.put('x');
  }
  EXPECT_FALSE(window.loadFromFile(huge));
  EXPECT_FALSE(window.loadFromFile(scratch.path())) << "a folder";
  EXPECT_EQ(window.names(), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(envUsers(env), (std::vector<std::string>{"kept"}));
}

}  // namespace
}  // namespace tessa::watch::gui
