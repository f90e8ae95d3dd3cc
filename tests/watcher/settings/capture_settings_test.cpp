#include "watcher/settings/capture_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch.h"

namespace tessa::watch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultFile =
    "# tessawatch settings\r\n"
    "MnuPortMin=6112\r\n"
    "mnuPortMax=6112\r\n"
    "PreferedInterface=\r\n"
    "\r\n"
    "Save1.Caption=Save\r\n"
    "Save1.Hint=\r\n";

std::string readFile(const fs::path& path) { return tessa::test::readWholeFile(path); }

TEST(CaptureSettings, Defaults) {
  TSettingsWindow window = makeCaptureSettingsWindow();
  struct Value {
    std::string_view name;
    std::string_view caption;
    std::int32_t tag;
  };
  for (const Value& v : {Value{kPortMinItem, "6112", kMenuTagValue}, Value{kPortMaxItem, "6112", kMenuTagValue},
                         Value{kPreferredInterfaceItem, "", kMenuTagValue}, Value{kSaveItem, "Save", kMenuTagText}}) {
    const TMenuItem* item = window.findItem(v.name);
    ASSERT_NE(item, nullptr) << v.name;
    EXPECT_EQ(item->caption, v.caption) << v.name;
    EXPECT_EQ(item->tag, v.tag) << v.name;
    EXPECT_FALSE(item->hasItems()) << v.name;
  }
  const TMenuItem* useWinpcap = window.findItem(kUseWinpcapItem);
  ASSERT_NE(useWinpcap, nullptr);
  EXPECT_EQ(useWinpcap->caption, "Use Winpcap");
  EXPECT_EQ(useWinpcap->tag, kMenuTagCheck);
  EXPECT_TRUE(useWinpcap->radio);
  EXPECT_TRUE(useWinpcap->autoCheck);
  EXPECT_FALSE(useWinpcap->checked);
  EXPECT_EQ(window.prompt, "Enter Value");
  EXPECT_FALSE(window.callBack);

  // Each value item has its caption just above it, and the title of its
  // input box is the menu's caption.
  const TMenuItem* menu = window.menu.parentOf(*window.findItem(kPortMinItem));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->caption, "Settings");
  const auto labelAbove = [&](std::string_view name) {
    for (std::size_t i = 1; i < menu->items.size(); ++i) {
      if (menu->items[i].name == name) {
        return menu->items[i - 1].caption;
      }
    }
    return std::string("<none>");
  };
  EXPECT_EQ(labelAbove(kPortMinItem), "Min Port");
  EXPECT_EQ(labelAbove(kPortMaxItem), "Max Port");
  EXPECT_EQ(labelAbove(kPreferredInterfaceItem), "Prefered interface");
}

TEST(CaptureSettings, SavesBesideTheProgramUnderIni) {
  const test::ScratchFolder program("capture_settings");
  TSettingsWindow window = makeCaptureSettingsWindow();
  std::string error;
  ASSERT_TRUE(saveCaptureSettings(program.path(), window, error)) << error;
  EXPECT_EQ(readFile(program.path() / "ini" / "PCAP.ini"), kDefaultFile);
}

TEST(CaptureSettings, LoadsWhatWasSaved) {
  const test::ScratchFolder program("capture_settings");
  TSettingsWindow window = makeCaptureSettingsWindow();
  window.findItem(kPortMinItem)->caption = "6112";
  window.findItem(kPortMaxItem)->caption = "6119";
  window.findItem(kPreferredInterfaceItem)->caption = "Intel(R) PRO/1000 = LAN";
  window.findItem(kUseWinpcapItem)->checked = true;
  std::string error;
  ASSERT_TRUE(saveCaptureSettings(program.path(), window, error)) << error;

  TSettingsWindow loaded = makeCaptureSettingsWindow();
  ASSERT_TRUE(loadCaptureSettings(program.path(), loaded));
  EXPECT_EQ(loaded.findItem(kPortMaxItem)->caption, "6119");
  EXPECT_EQ(loaded.findItem(kPreferredInterfaceItem)->caption, "Intel(R) PRO/1000 = LAN");
  EXPECT_TRUE(loaded.findItem(kUseWinpcapItem)->checked);
}

TEST(CaptureSettings, MissingFileLeavesDefaults) {
  const test::ScratchFolder program("capture_settings");
  TSettingsWindow window = makeCaptureSettingsWindow();
  EXPECT_FALSE(loadCaptureSettings(program.path(), window));
  EXPECT_EQ(menuSettingsText(window.menu, kSettingsHeader), kDefaultFile);
}

}  // namespace
}  // namespace tessa::watch
