#include "watcher/gui/secrets/keychain_protector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "foundation/log.h"
#include "support/scratch.h"

namespace tessa::watch::gui {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) { return tessa::test::readWholeFile(path); }

std::size_t countOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// A settings window holding the league login and its password.
TSettingsWindow leagueWindow(std::string_view password) {
  TSettingsWindow window;
  TMenuItem settings = menuCommand("mnuSettings", "Settings");
  settings.items.push_back(menuValueItem("DLaccountItem", "someone"));
  TMenuItem pass = menuValueItem("DlPasswordItem", std::string(password));
  pass.isProtected = true;
  settings.items.push_back(pass);
  window.menu.items.push_back(settings);
  return window;
}

/// A secret store in memory, or one that never answers.
class FakeStore final : public TSecretStore {
 public:
  explicit FakeStore(bool answers) : answers_(answers) {}
  bool write(std::string_view key, std::string_view value, std::string& error) override {
    if (!answers_) {
      error = "no store";
      return false;
    }
    values_[std::string(key)] = std::string(value);
    return true;
  }
  std::optional<std::string> read(std::string_view key, std::string& error) override {
    const auto found = values_.find(std::string(key));
    if (!answers_ || found == values_.end()) {
      error = "no store";
      return std::nullopt;
    }
    return found->second;
  }

 private:
  bool answers_;
  std::map<std::string, std::string, std::less<>> values_;
};

class SecretSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    enableLog();
    clearlog();
  }
  void TearDown() override { clearlog(); }
  tessa::test::ScratchFolder scratch{"secret_settings"};
  fs::path file = scratch.path() / "ini" / "settings.ini";
  static constexpr std::string_view kPassword = "hunter2-secret";
};

TEST_F(SecretSettings, WithoutASecretServiceThePasswordIsNeverWrittenAndOneLineSaysSo) {
  // The test machine runs no secret service: the real store must fail
  // within its timeout and never fall back to a clear-text file.
  TSecretStoreProtector protector(std::make_unique<TKeychainStore>(std::chrono::milliseconds(2000)));
  TSettingsWindow window = leagueWindow(kPassword);
  window.protector = &protector;
  std::string error;
  for (int save = 0; save < 3; ++save) {
    ASSERT_TRUE(saveMenuSettings(file, window, kSettingsHeader, error)) << error;
    const std::string text = readFile(file);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    EXPECT_NE(text.find("DLaccountItem=someone"), std::string::npos);
    EXPECT_NE(text.find("DlPasswordItem=\r\n"), std::string::npos) << text;
  }
  EXPECT_EQ(window.findItem("DlPasswordItem")->caption, kPassword) << "memory keeps the clear value";
  EXPECT_EQ(countOf(getLog(), TSecretStoreProtector::kUnavailableText), 1u) << getLog();
}

TEST_F(SecretSettings, AStoreThatAnswersGetsTheValueAndTheFileOnlyItsReference) {
  struct Case {
    const char* what;
    bool answers;
    std::string expectedLine;
    std::string loadedPassword;
    std::size_t logLines;
  };
  const Case cases[] = {
      {"store answers", true, "DlPasswordItem=" + std::string(TSecretStoreProtector::kReferenceText),
       std::string(kPassword), 0},
      {"store silent", false, "DlPasswordItem=\r\n", "", 1},
  };
  for (const Case& c : cases) {
    clearlog();
    TSecretStoreProtector protector(std::make_unique<FakeStore>(c.answers));
    TSettingsWindow saved = leagueWindow(kPassword);
    saved.protector = &protector;
    std::string error;
    ASSERT_TRUE(saveMenuSettings(file, saved, kSettingsHeader, error)) << c.what << error;
    const std::string text = readFile(file);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << c.what;
    EXPECT_NE(text.find(c.expectedLine), std::string::npos) << c.what << "\n" << text;

    TSettingsWindow loaded = leagueWindow("");
    loaded.protector = &protector;
    ASSERT_TRUE(loadMenuSettings(file, loaded)) << c.what;
    EXPECT_EQ(loaded.findItem("DlPasswordItem")->caption, c.loadedPassword) << c.what;
    EXPECT_EQ(countOf(getLog(), TSecretStoreProtector::kUnavailableText), c.logLines) << c.what;
  }
}

TEST(SecretStoreProtector, OnlyItsOwnReferenceIsReadBack) {
  TSecretStoreProtector protector(std::make_unique<FakeStore>(true));
  ASSERT_EQ(protector.protect("pw"), std::string(TSecretStoreProtector::kReferenceText));
  EXPECT_EQ(protector.unprotect(TSecretStoreProtector::kReferenceText), "pw");
  for (std::string_view other : {"pw", "", "secret-store:tessawatch/Other", "secret-store:tessawatch/DLAccountPas"}) {
    EXPECT_EQ(protector.unprotect(other), std::nullopt) << other;
  }
}

TEST(SecretStoreProtector, LogsThroughTheWindowsHookWhenSet) {
  TSecretStoreProtector protector(std::make_unique<FakeStore>(false));
  std::vector<std::string> lines;
  protector.logLine = [&](std::string_view line) { lines.emplace_back(line); };
  EXPECT_EQ(protector.protect("pw"), std::nullopt);
  EXPECT_EQ(protector.unprotect(TSecretStoreProtector::kReferenceText), std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(TSecretStoreProtector::kUnavailableText), std::string::npos);
}

}  // namespace
}  // namespace tessa::watch::gui
