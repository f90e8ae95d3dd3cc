// Closing the window while the watcher is busy: capture and file reading
// stop before the framework goes, and no thread is left behind.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <fstream>
#include <thread>

#include "watcher/capture/capture_file_writer.h"
#include "watcher/capture/frame_builder.h"
#include "watcher/gui/main/main_test_support.h"
#include "watcher/gui/main/main_window.h"
#include "watcher/gui/windows/form_pcap.h"
#include "watcher/gui/windows/lookout_users.h"
#include "support/shared_data.h"
#include "watcher/recording/ccap_file.h"
#include "watcher/recording/recording_fixtures.h"
#include <QLineEdit>
#include <QListWidget>

namespace tessa::watch::gui {
namespace {

using test::waitFor;

using test::FileSources;
using test::TempFolder;
using watch::test::Bytes;

/// The process's threads, but for the toolkit's own: on an X server Qt
/// starts its D-Bus thread with the first window, and its event reader with
/// the application; neither is the watcher's to stop.
std::size_t threadCount() {
  static const std::set<std::string> toolkits{"QDBusConnection", "QXcbEventQueue"};
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (toolkits.count(name) == 0) ++count;
  }
  return count;
}

/// A game packet from the host (port 6112) to this machine, `seconds`
/// into the file.
watch::test::FileRecord gamePacket(std::uint32_t seq, std::int64_t seconds) {
  watch::test::TcpHeaderFields tcp;
  tcp.sourcePort = 6112;
  tcp.destPort = 50000;
  tcp.seq = seq;
  watch::test::IpHeaderFields ip;
  ip.source = {10, 0, 0, 1};
  ip.dest = {192, 168, 1, 2};
  const Bytes ping{0xF7, 0x01, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04};
  return watch::test::fileRecord(watch::test::ethernet(watch::test::ipv4(ip, watch::test::tcp(tcp, ping))),
                                 1'600'000'000 + seconds);
}

/// Five packets a second apart (ten seconds when `slow`).
void writeFixture(const std::filesystem::path& file, bool slow) {
  std::vector<watch::test::FileRecord> records;
  for (std::uint32_t i = 0; i < 5; ++i) {
    records.push_back(gamePacket(1000 + i * 8, static_cast<std::int64_t>(i) * (slow ? 10 : 1)));
  }
  watch::test::writeCaptureFile(file, DLT_EN10MB, records);
}

TEST(MainWindowClose, ClosingWithCaptureRunningLeavesNoThread) {
  TempFolder folder("close_capture");
  const std::filesystem::path capture = folder.path() / "slow.pcap";
  writeFixture(capture, true);
  FileSources sources;
  sources.file = capture;
  const std::size_t before = threadCount();
  {
    TformLookoutMain window(test::testOptions(folder.path(), sources));
    ASSERT_TRUE(window.framework()->eventChain().running());
    window.doMonitorClick();
    ASSERT_TRUE(window.captureController()->running());
    EXPECT_EQ(window.doMonitor->text().toStdString(), "Stop Capture");
    EXPECT_GT(threadCount(), before);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.framework(), nullptr) << "closing frees the framework";
    EXPECT_EQ(window.captureController(), nullptr);
    EXPECT_LE(threadCount(), before) << "capture and the event chain have stopped";
    // A second close (and the destructor after it) finds nothing to free.
    EXPECT_TRUE(window.FormCloseQuery());
  }
  EXPECT_LE(threadCount(), before);
}

TEST(MainWindowClose, UsersAndCaptureWindowsAreItsOwnAndGoWhenItCloses) {
  TempFolder folder("ownwindows");
  {
    std::ofstream out(folder.path() / "ini" / "users.ini", std::ios::binary);
    out << "alice\r\n";
  }
  FileSources sources;
  sources.file = folder.path() / "slow.pcap";
  writeFixture(sources.file, true);
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  ASSERT_NE(window.usersWindow(), nullptr);
  ASSERT_NE(window.captureWindow(), nullptr);
  EXPECT_EQ(window.usersWindow()->names(), std::vector<std::string>{"alice"});
  window.clickMenuItem("Lookoutusers1");
  EXPECT_TRUE(window.usersWindow()->isVisible());
  window.clickMenuItem("Capturesettings1");
  EXPECT_TRUE(window.captureWindow()->isVisible());
  // The main window's button and the capture window's run one capture.
  window.doMonitorClick();
  EXPECT_TRUE(window.captureController()->running());
  window.captureWindow()->doMonitorClick();
  EXPECT_FALSE(window.captureController()->running());
  EXPECT_EQ(window.doMonitor->text().toStdString(), window.captureController()->buttonCaption());
  EXPECT_TRUE(window.FormCloseQuery());
  EXPECT_EQ(window.usersWindow(), nullptr);
  EXPECT_EQ(window.captureWindow(), nullptr);
  window.clickMenuItem("Lookoutusers1");  // nothing left to show: nothing happens
  window.doMonitorClick();
}

TEST(MainWindowClose, ClosingWhileAFileIsPlayedLeavesNoThread) {
  TempFolder folder("close_file");
  const std::filesystem::path capture = folder.path() / "slow.pcap";
  writeFixture(capture, true);
  FileSources sources;
  const std::size_t before = threadCount();
  {
    TformLookoutMain window(test::testOptions(folder.path(), sources));
    ASSERT_TRUE(window.playCaptureFile(capture, true));
    EXPECT_TRUE(window.playingCaptureFile());
    window.close();
    EXPECT_FALSE(window.playingCaptureFile());
    EXPECT_LE(threadCount(), before);
  }
}

TEST(MainWindowClose, ClosingWhileRealmsAreStillLookedUpLeavesNoThread) {
  TempFolder folder("close_realms");
  FileSources sources;
  const std::size_t before = threadCount();
  {
    TMainWindowOptions options = test::testOptions(folder.path(), sources);
    options.resolveRealms = true;
    // A name server on loopback that never answers.
    options.realmOptions.server = "127.0.0.1:9";
    options.realmOptions.timeout = std::chrono::milliseconds(5000);
    TformLookoutMain window(std::move(options));
    window.close();
    EXPECT_LE(threadCount(), before) << "the lookup was ended, not waited for";
  }
}

TEST(MainWindowClose, AFilePlaysToItsEndThroughTheWatcher) {
  TempFolder folder("play");
  const std::filesystem::path capture = folder.path() / "fast.pcap";
  writeFixture(capture, false);
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  std::atomic<int> cut{0};
  window.framework()->setCutPacketObserver([&](const TpacketData&) { ++cut; });
  ASSERT_TRUE(window.playCaptureFile(capture));
  EXPECT_TRUE(waitFor([&] { return !window.playingCaptureFile(); }, std::chrono::seconds(20)));
  EXPECT_EQ(cut.load(), 5);

  // A file that is not there is refused and logged; the window goes on.
  EXPECT_FALSE(window.playCaptureFile(folder.path() / "missing.pcap"));
  EXPECT_FALSE(window.playCaptureFile(folder.path() / "missing.ccap"));
  EXPECT_FALSE(window.playingCaptureFile());
}

TEST(MainWindowClose, TheWatchersOwnCaptureFilesPlayToo) {
  TempFolder folder("ccap");
  const std::filesystem::path capture = folder.path() / "game.CCAP";
  // One segment holding three protocol packets.
  const auto ping = watch::test::protocolPacket(0xF7, 0x01, {1, 2, 3, 4});
  const std::vector<TPacketInfo> records{watch::test::tcpRecord(watch::test::joined({ping, ping, ping}))};
  {
    std::ofstream out(capture, std::ios::binary);
    out << encodeCcap(records);
  }
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  std::atomic<int> cut{0};
  window.framework()->setCutPacketObserver([&](const TpacketData&) { ++cut; });
  ASSERT_TRUE(window.playCaptureFile(capture));
  EXPECT_TRUE(waitFor([&] { return !window.playingCaptureFile(); }, std::chrono::seconds(20)));
  EXPECT_EQ(cut.load(), 3);
}

TEST(MainWindowClose, ARealLobbyCaptureFillsTheWindow) {
  const std::filesystem::path capture =
      tessa::test::sharedDir() / "data" / "pcap" / "wc3samples_lobby_join.pcapng";
  if (!std::filesystem::exists(capture)) {
    GTEST_SKIP() << capture.string() << " is absent: the shared captures are not here";
  }
  TempFolder folder("lobby");
  FileSources sources;
  TformLookoutMain window(test::testOptions(folder.path(), sources));
  ASSERT_TRUE(window.playCaptureFile(capture));
  ASSERT_TRUE(waitFor([&] { return !window.playingCaptureFile(); }, std::chrono::seconds(20)));
  // The event chain delivers on this thread through the window's queue.
  // The host and the map may come in different deliveries.
  EXPECT_TRUE(waitFor(
      [&] {
        return window.EdHost->text() == QStringLiteral("HOST") &&
               window.EdMap->text() == QStringLiteral("Maps/(2)bootybay.w3m");
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(window.EdMap->text().toStdString(), "Maps/(2)bootybay.w3m");
  int shownSlots = 0;
  for (int i = 0; i < window.PlayerBox->count(); ++i) {
    if (!window.PlayerBox->item(i)->text().isEmpty()) ++shownSlots;
  }
  EXPECT_GT(shownSlots, 0) << "the lobby's slots are shown";

  // The drawn window shows more than its background; TESSA_SCREENSHOT_DIR
  // keeps the picture for a person to look at.
  window.resize(900, 600);
  window.show();
  window.PageControl->setCurrentWidget(window.War3Snooping);
  QCoreApplication::processEvents();
  const QImage picture = window.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), window.size());
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 3U);
  if (const char* dir = std::getenv("TESSA_SCREENSHOT_DIR")) {
    picture.save(QString::fromUtf8(dir) + QStringLiteral("/tessawatch_lobby.png"));
    for (QWidget* tab : {window.MessageSheet, window.Plugins}) {
      window.PageControl->setCurrentWidget(tab);
      QCoreApplication::processEvents();
      window.grab().save(QString::fromUtf8(dir) + QStringLiteral("/tessawatch_") + tab->objectName() +
                         QStringLiteral(".png"));
    }
  }
}

}  // namespace
}  // namespace tessa::watch::gui
