// The demo capture played in the window: each tab it is meant for shows
// what the capture holds (the game, its events, slots and chat; the listed
// games; the channel's chat and users).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/demo_capture.h"
#include "watcher/gui/main/main_test_support.h"
#include "watcher/gui/main/main_window.h"

namespace tessa::watch::gui {
namespace {

using test::waitFor;

std::vector<std::string> lines(const QListWidget& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) {
    if (!list.item(i)->text().isEmpty()) out.push_back(list.item(i)->text().toStdString());
  }
  return out;
}

bool holds(const QPlainTextEdit& memo, const char* text) {
  return memo.toPlainText().contains(QString::fromUtf8(text));
}

TEST(DemoCaptureWindow, EveryTabShowsWhatTheCaptureHolds) {
  test::TempFolder folder("demo");
  const std::filesystem::path capture = folder.path() / "demo.pcap";
  tessa::test::saveDemoCapture(capture);
  test::FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  ASSERT_TRUE(window.playCaptureFile(capture));
  ASSERT_TRUE(waitFor([&] { return !window.playingCaptureFile(); }, std::chrono::seconds(30)));
  // The event chain delivers on this thread through the window's queue;
  // the channel's last line comes last.
  ASSERT_TRUE(
      waitFor([&] { return holds(*window.MemoChatLog, "Rexxar [80] : gg? who won"); }, std::chrono::seconds(5)));

  // The game.
  EXPECT_EQ(window.EdGameName->text().toStdString(), "TM 2v2 -ar");
  EXPECT_EQ(window.EdHost->text().toStdString(), "Arthas");
  EXPECT_EQ(window.EdMap->text().toStdString(), "Maps\\FrozenThrone\\(4)TwistedMeadows.w3x");
  EXPECT_EQ(lines(*window.PlayerBox).size(), 4U) << "four occupied slots";
  const std::vector<std::string> events = lines(*window.EventBox);
  for (const char* wanted :
       {"Joining: TM 2v2 -ar", "Thrall has loaded the game in 11s", "Game started", "Thrall Leaves. ", "Game ended"}) {
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const std::string& line) {
      return line.find(wanted) != std::string::npos;
    })) << wanted;
  }
  EXPECT_TRUE(holds(*window.MemoInGameChat, "Arthas : [Allies] : push mid with me"));
  EXPECT_TRUE(holds(*window.MemoInGameChat, "DemoWatcher : [All   ] : gl hf"));

  // The games Battle.net listed.
  EXPECT_EQ(lines(*window.GameListBox), (std::vector<std::string>{"TM 2v2 -ar", "dota 6.83 -ap"}));

  // The channel.
  EXPECT_TRUE(holds(*window.MemoChatLog, "Joined channel: Frozen Throne USA-1"));
  EXPECT_TRUE(holds(*window.MemoChatLog, "Jaina [62] : count me in"));
  EXPECT_EQ(lines(*window.channelPlayerbox).size(), 2U);
}

}  // namespace
}  // namespace tessa::watch::gui
