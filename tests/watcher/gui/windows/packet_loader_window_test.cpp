#include "watcher/gui/windows/packet_loader_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/log.h"
#include "support/scratch.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/recording/ccap_file.h"
#include "watcher/recording/recording_fixtures.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch::gui {
namespace {

namespace fs = std::filesystem;
using test::CuttingLink;
using test::joined;
using test::kTcpAck;
using test::protocolPacket;
using test::RecordingDecoder;
using test::tcpRecord;

/// The capture chain as the watcher builds it, with the window's loader
/// second and a stand-in for the connection tracker last.
struct LoaderWindow : ::testing::Test {
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TPlugPacketCapturer& capturer = framework.install(std::make_unique<TPlugPacketCapturer>());
  TPlugPacketLoaderGui& loader = framework.install(std::make_unique<TPlugPacketLoaderGui>());
  CuttingLink& cutter = framework.install(std::make_unique<CuttingLink>());
  RecordingDecoder& chat = framework.install(std::make_unique<RecordingDecoder>(0xF7, 0x0F, "bbw", 3, "Chat."));
  RecordingDecoder& sync = framework.install(std::make_unique<RecordingDecoder>(0xF7, 0x01, "bbw", 3, "Host Sync."));
  TFormPacketLoaderGui& window = loader.window();
  tessa::test::ScratchFolder scratch{"loader_window"};

  template <typename Widget>
  Widget& child(const char* name) {
    auto* found = window.findChild<Widget*>(name);
    if (found == nullptr) throw std::runtime_error(std::string("no widget ") + name);
    return *found;
  }
  void click(const char* name) { QTest::mouseClick(&child<QPushButton>(name), Qt::LeftButton); }
  int rows(const char* list) { return child<QListView>(list).model()->rowCount(); }

  /// Loads `records` through the load button.
  void load(const std::vector<TPacketInfo>& records) {
    const fs::path file = scratch.path() / "in.ccap";
    std::ofstream(file, std::ios::binary) << encodeCcap(records);
    window.askOpenFile = [file] { return QString::fromStdString(file.string()); };
    click("btnLoadCap");
  }
};

TEST_F(LoaderWindow, StartsNotRecordingWithItsNamedControls) {
  EXPECT_EQ(loader.pluginName(), "Packet Loader/Saver(GUI).");
  EXPECT_FALSE(loader.recording());
  EXPECT_EQ(child<QPushButton>("BtnStartLog").text(), "not logging packets - Start Logging");
  const std::pair<const char*, const char*> captions[] = {
      {"btnSaveCap", "Save TcpStream as File"}, {"btnLoadCap", "Load TcpStream From a File"},
      {"btnSimPacket", "Process Selected packets"}, {"btnSingleProcess", "process next packet"},
      {"btnClear", "clear"}, {"Button1", "invert selection"}, {"Button2", "clear selection"},
      {"Button3", "reload till currently selected"}, {"Button4", "refresh"}};
  for (const auto& [name, caption] : captions) EXPECT_EQ(child<QPushButton>(name).text(), caption) << name;
  EXPECT_FALSE(child<QPushButton>("btnSimPacket").isEnabled());
  EXPECT_TRUE(child<QCheckBox>("CheckBox1").isChecked());
  EXPECT_EQ(child<QCheckBox>("CheckBox1").text(), "normal capture enabled");
  EXPECT_TRUE(child<QCheckBox>("ckWorkPacketData").isChecked());
  EXPECT_FALSE(child<QListView>("ListBox2").isHidden());
  EXPECT_TRUE(child<QListView>("ListBox1").isHidden());
  QTest::mouseClick(&child<QCheckBox>("ckWorkPacketData"), Qt::LeftButton);
  EXPECT_TRUE(child<QListView>("ListBox2").isHidden());
  EXPECT_FALSE(child<QListView>("ListBox1").isHidden());
  EXPECT_EQ(&window.currentList(), &child<QListView>("ListBox1"));
}

TEST_F(LoaderWindow, ConfiguringShowsTheWindowBesideTheMainWindow) {
  QWidget mainWindow;
  mainWindow.setGeometry(100, 50, 400, 300);
  mainWindow.show();
  loader.setMainWindow(&mainWindow);
  loader.configure();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.x(), mainWindow.frameGeometry().right() + 1);
  EXPECT_EQ(window.y(), mainWindow.frameGeometry().top());
  EXPECT_EQ(window.height(), 300);
  loader.setMainWindow(nullptr);
}

TEST_F(LoaderWindow, RecordsFromTheCaptureThreadShowOnRefresh) {
  click("BtnStartLog");
  EXPECT_TRUE(loader.recording());
  EXPECT_EQ(child<QPushButton>("BtnStartLog").text(), "logging packets - Stop Logging");
  std::thread capture([&] {
    for (int i = 0; i < 3; ++i) framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F)));
  });
  capture.join();
  EXPECT_EQ(rows("ListBox1"), 0) << "the view never changes from the capture thread";
  click("Button4");
  EXPECT_EQ(rows("ListBox1"), 3);
  EXPECT_EQ(child<QListView>("ListBox1").model()->index(0, 0).data().toString().toStdString(),
            loader.recordLine(0));
  click("BtnStartLog");
  EXPECT_FALSE(loader.recording());
}

TEST_F(LoaderWindow, LoadingShowsBothListsAndProcessesThemAll) {
  {
    const auto lock = framework.env().lockState();
    framework.env().addEvent(-1, "old event", kGameEventType, TDateTime{});
  }
  load({tcpRecord(protocolPacket(0xF7, 0x0F, {1, 2}), kTcpAck),
        tcpRecord(joined({protocolPacket(0xF7, 0x01), protocolPacket(0xF7, 0x0F, {3})}))});
  EXPECT_EQ(rows("ListBox1"), 2);
  EXPECT_EQ(rows("ListBox2"), 3);
  EXPECT_TRUE(child<QPushButton>("btnSimPacket").isEnabled());
  // With nothing selected, "reload till currently selected" runs every line.
  EXPECT_EQ(chat.processed, 2);
  EXPECT_EQ(sync.processed, 1);
  const auto lock = framework.env().lockState();
  EXPECT_EQ(framework.env().eventList().count(), 0);
}

TEST_F(LoaderWindow, ACancelledLoadChangesNoList) {
  load({tcpRecord(protocolPacket(0xF7, 0x0F))});
  window.askOpenFile = [] { return QString(); };
  click("btnLoadCap");
  EXPECT_EQ(rows("ListBox1"), 1);
}

TEST_F(LoaderWindow, SavingOffersATimedNameAndWritesTheRecords) {
  click("BtnStartLog");
  framework.processCaptured(tcpRecord({}));
  framework.processCaptured(tcpRecord(std::vector<std::uint8_t>(10, 0xAB)));
  QString offered;
  const fs::path target = scratch.path() / "saved";
  window.askSaveFile = [&](const QString& suggested) {
    offered = suggested;
    return QString::fromStdString(target.string());
  };
  click("btnSaveCap");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^log\\d{8}-\\d{6}\\.ccap$")).match(offered).hasMatch())
      << offered.toStdString();
  EXPECT_EQ(fs::file_size(scratch.path() / "saved.ccap"), 91u + 101u) << "the default extension is added";
  fs::create_directories(scratch.path() / "a.folder");
  const fs::path named = scratch.path() / "a.folder" / "named.cap";
  window.askSaveFile = [&](const QString&) { return QString::fromStdString(named.string()); };
  click("btnSaveCap");
  EXPECT_EQ(fs::file_size(named), 91u + 101u) << "a chosen extension stays";
  window.askSaveFile = [&](const QString&) { return QString(); };
  click("btnSaveCap");  // cancelled: nothing written, nothing asked again
}

TEST_F(LoaderWindow, StepsThroughPacketsTakingHostSyncsAlong) {
  load({tcpRecord(joined({protocolPacket(0xF7, 0x0F, {1}), protocolPacket(0xF7, 0x01, {1}),
                          protocolPacket(0xF7, 0x01, {2}), protocolPacket(0xF7, 0x0F, {2}),
                          protocolPacket(0xF7, 0x0F, {3})}))});
  window.setSelectedRows({4});  // so that the load's replay stops before the last one
  click("Button3");
  chat.processed = 0;
  sync.processed = 0;
  window.setSelectedRows({0});
  click("btnSingleProcess");
  EXPECT_EQ(chat.processed, 1);
  EXPECT_EQ(sync.processed, 2);
  EXPECT_EQ(window.selectedRows(), (std::vector<std::size_t>{3}));
  click("btnSingleProcess");
  EXPECT_EQ(chat.processed, 2);
  EXPECT_EQ(window.selectedRows(), (std::vector<std::size_t>{4}));
  click("btnSingleProcess");
  EXPECT_EQ(chat.processed, 3);
  EXPECT_TRUE(window.selectedRows().empty()) << "the list has ended";
}

TEST_F(LoaderWindow, SelectionButtonsInvertDeleteAndProcess) {
  struct Case {
    const char* what;
    bool packetData;
    const char* list;
  };
  const Case cases[] = {{"packet data", true, "ListBox2"}, {"records", false, "ListBox1"}};
  for (const Case& c : cases) {
    auto& mode = child<QCheckBox>("ckWorkPacketData");
    if (mode.isChecked() != c.packetData) QTest::mouseClick(&mode, Qt::LeftButton);
    // Four records, each cut into one packet.
    load({tcpRecord(protocolPacket(0xF7, 0x0F, {0})), tcpRecord(protocolPacket(0xF7, 0x0F, {1})),
          tcpRecord(protocolPacket(0xF7, 0x0F, {2})), tcpRecord(protocolPacket(0xF7, 0x0F, {3}))});
    ASSERT_EQ(rows(c.list), 4) << c.what;
    window.setSelectedRows({0, 2});
    click("Button1");
    EXPECT_EQ(window.selectedRows(), (std::vector<std::size_t>{1, 3})) << c.what;
    chat.processed = 0;
    click("btnSimPacket");
    EXPECT_EQ(chat.processed, 2) << c.what;
    click("Button2");
    EXPECT_EQ(rows(c.list), 2) << c.what;
    const std::string first = child<QListView>(c.list).model()->index(1, 0).data().toString().toStdString();
    EXPECT_EQ(first, c.packetData ? loader.packetLine(1) : loader.recordLine(1)) << c.what;
    if (c.packetData) {
      EXPECT_EQ(loader.packetData()[1].data, protocolPacket(0xF7, 0x0F, {2})) << c.what;
    } else {
      EXPECT_EQ(loader.record(1)->data, protocolPacket(0xF7, 0x0F, {2})) << c.what;
    }
    click("btnClear");
    EXPECT_EQ(rows("ListBox1"), 0) << c.what;
    EXPECT_EQ(rows("ListBox2"), 0) << c.what;
  }
}

}  // namespace
}  // namespace tessa::watch::gui
