#include "watcher/gui/windows/form_pcap.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch.h"
#include "watcher/capture/fake_capture_sources.h"
#include "watcher/settings/capture_settings.h"

namespace tessa::watch::gui {
namespace {

namespace fs = std::filesystem;

using watch::test::FakeSources;

/// The window's own adapters: no link-layer source unless a test gives one.
FakeSources windowSources() {
  FakeSources sources;
  sources.hasPcap = false;
  sources.adapters = {
      {"eth0", "Realtek PCIe GbE", {"10.0.0.5"}, {"255.0.0.0"}, {"10.255.255.255"}},
      {"eth1", "Intel &PRO", {"192.168.2.7", "192.168.3.7"}, {"255.255.0.0", "255.255.255.0"},
       {"192.168.255.255", "192.168.3.255"}},
  };
  sources.locals = {"192.168.1.10", "127.0.0.1"};
  return sources;
}

/// Answers the settings menu's questions from a queue.
class QueuedAsker final : public TValueAsker {
 public:
  std::optional<std::string> askValue(std::string_view title, std::string_view prompt,
                                      std::string_view preset) override {
    asked.push_back(std::string(title) + "|" + std::string(prompt) + "|" + std::string(preset));
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> askFile(std::string_view, std::string_view) override { return std::nullopt; }
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> asked;
};

struct CaptureWindow : ::testing::Test {
  tessa::test::ScratchFolder scratch{"capture_window"};
  FakeSources sources = windowSources();
  std::unique_ptr<TCaptureController> controller;
  std::unique_ptr<TFormPCAP> window;
  QueuedAsker asker;

  void make() {
    controller = std::make_unique<TCaptureController>(nullptr, sources, scratch.path());
    window = std::make_unique<TFormPCAP>(*controller);
    window->setValueAsker(asker);
  }
  template <typename Widget>
  Widget& child(const char* name) {
    auto* found = window->findChild<Widget*>(name);
    if (found == nullptr) throw std::runtime_error(std::string("no widget ") + name);
    return *found;
  }
  QPushButton& button() { return child<QPushButton>("doMonitor"); }
};

TEST_F(CaptureWindow, WithoutALinkLayerSourceTheSwitchesStayCheckedAndDisabled) {
  make();
  EXPECT_EQ(button().text(), "Start Capture");
  for (const char* name : {"UseWinPCap", "Promiscuous", "IgnoreNonIp"}) {
    auto& box = child<QCheckBox>(name);
    EXPECT_TRUE(box.isChecked()) << name;
    EXPECT_FALSE(box.isEnabled()) << name;
  }
  EXPECT_EQ(child<QCheckBox>("UseWinPCap").text(), "Use WinPCap Driver");
  EXPECT_EQ(child<QCheckBox>("IgnoreNonIp").text(), "Ignore Non-IP Traffic");
  EXPECT_FALSE(child<QListWidget>("AdapterList").isEnabled());
  auto& ips = child<QListWidget>("MonIpList");
  ASSERT_EQ(ips.count(), 2);
  EXPECT_EQ(ips.currentRow(), 0);
  EXPECT_TRUE(child<QLineEdit>("IpMask").isHidden());
  EXPECT_EQ(child<QLineEdit>("IpMask").text(), "255.255.255.0");
  EXPECT_TRUE(child<QPlainTextEdit>("IgnoreIPs").isHidden());
  EXPECT_EQ(child<QPlainTextEdit>("IgnoreIPs").toPlainText(), "192.168.1.4\n192.168.1.255");
}

TEST_F(CaptureWindow, TheButtonStartsAndStopsTheSocketSourceWithTheWindowsEdits) {
  make();
  QSignalSpy captions(window.get(), &TFormPCAP::captionChanged);
  child<QListWidget>("MonIpList").setCurrentRow(1);
  child<QPlainTextEdit>("IgnoreIPs").setPlainText(" 10.1.1.1 \n\n10.2.2.2");
  QTest::mouseClick(&button(), Qt::LeftButton);
  EXPECT_EQ(button().text(), "Stop Capture");
  EXPECT_EQ(sources.socket.starts, 1);
  EXPECT_EQ(sources.socket.options.localAddress, "127.0.0.1");
  EXPECT_EQ(sources.socket.options.ignoreAddresses, (std::vector<std::string>{"10.1.1.1", "10.2.2.2"}));
  QTest::mouseClick(&button(), Qt::LeftButton);
  EXPECT_EQ(button().text(), "Start Capture");
  EXPECT_EQ(sources.socket.stops, 1);
  ASSERT_EQ(captions.count(), 2);
  EXPECT_EQ(captions.at(0).at(0).toString(), "Stop Capture");
  EXPECT_EQ(captions.at(1).at(0).toString(), "Start Capture");
}

TEST_F(CaptureWindow, WithoutALocalAddressTheButtonDoesNothing) {
  sources.locals.clear();
  make();
  QTest::mouseClick(&button(), Qt::LeftButton);
  EXPECT_EQ(button().text(), "Start Capture");
  EXPECT_EQ(sources.socket.starts, 0);
}

TEST_F(CaptureWindow, ClickingAnAdapterShowsItsAddressesAndRemembersIt) {
  sources.hasPcap = true;
  make();
  auto& adapters = child<QListWidget>("AdapterList");
  EXPECT_TRUE(adapters.isEnabled());
  EXPECT_TRUE(child<QCheckBox>("Promiscuous").isEnabled());
  ASSERT_EQ(adapters.count(), 2);
  const QRect second = adapters.visualItemRect(adapters.item(1));
  QTest::mouseClick(adapters.viewport(), Qt::LeftButton, {}, second.center());
  auto& ips = child<QListWidget>("MonIpList");
  ASSERT_EQ(ips.count(), 2);
  EXPECT_EQ(ips.item(0)->text(), "192.168.2.7");
  EXPECT_EQ(ips.currentRow(), 0);
  EXPECT_EQ(child<QLineEdit>("IpMask").text(), "255.255.0.0");
  EXPECT_EQ(controller->settings().findItem(kPreferredInterfaceItem)->caption, "Intel PRO");
  EXPECT_EQ(window->settingsMenu().action(kPreferredInterfaceItem)->text(), "Intel PRO");
}

TEST_F(CaptureWindow, ThePreferredInterfaceSelectsItsAdapterAtCreation) {
  struct Case {
    const char* what;
    std::string preferred;
    std::vector<bool> selected;
  };
  const Case cases[] = {
      {"matches without &", "Intel PRO", {false, true}},
      {"matches nothing", "Broadcom", {false, false}},
  };
  sources.hasPcap = true;
  for (const Case& c : cases) {
    const fs::path file = captureSettingsPath(scratch.path());
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "# tessawatch settings\r\nPreferedInterface=" << c.preferred << "\r\n";
    window.reset();
    make();
    auto& adapters = child<QListWidget>("AdapterList");
    for (int row = 0; row < adapters.count(); ++row) {
      EXPECT_EQ(adapters.item(row)->isSelected(), c.selected[static_cast<std::size_t>(row)]) << c.what << row;
    }
  }
}

TEST_F(CaptureWindow, TheSettingsMenuEditsThePortRangeAndSaves) {
  make();
  QAction* minPort = window->settingsMenu().action(kPortMinItem);
  ASSERT_NE(minPort, nullptr);
  asker.answers = {std::string("6100"), std::nullopt};
  minPort->trigger();
  EXPECT_EQ(minPort->text(), "6100");
  EXPECT_EQ(controller->minimumPort(), 6100);
  ASSERT_EQ(asker.asked.size(), 1u);
  EXPECT_EQ(asker.asked[0], "Settings|Enter Value|6112");
  window->settingsMenu().action(kPortMaxItem)->trigger();  // cancelled
  EXPECT_EQ(controller->maximumPort(), 6112);

  window->settingsMenu().action(kSaveItem)->trigger();
  std::ifstream in(captureSettingsPath(scratch.path()), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("# tessawatch settings\r\n", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("MnuPortMin=6100\r\n"), std::string::npos) << text.str();
}

TEST_F(CaptureWindow, TheWinpcapMenuSwitchAndTheCheckBoxAgree) {
  sources.hasPcap = true;
  make();
  QAction* useWinpcap = window->settingsMenu().action(kUseWinpcapItem);
  ASSERT_NE(useWinpcap, nullptr);
  auto& box = child<QCheckBox>("UseWinPCap");
  EXPECT_FALSE(box.isChecked());
  useWinpcap->trigger();
  EXPECT_TRUE(useWinpcap->isChecked());
  EXPECT_TRUE(box.isChecked());
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_FALSE(box.isChecked());
  EXPECT_FALSE(useWinpcap->isChecked());
  EXPECT_FALSE(controller->useWinPCap());
}

TEST_F(CaptureWindow, ExitStopsARunningCapture) {
  make();
  window->show();
  QTest::mouseClick(&button(), Qt::LeftButton);
  ASSERT_TRUE(controller->running());
  window->exit1Click();
  EXPECT_FALSE(controller->running());
  EXPECT_EQ(sources.socket.stops, 1);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace tessa::watch::gui
