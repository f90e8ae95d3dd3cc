/*
 * Drives the capture controller with fake capture sources and a real plug-in chain. Most tests
 * build the controller with created(), start or stop it with doMonitorClick() and hand packets to
 * the fake source, then look at what reached the RecordingCapturer, the log, the captions and the
 * options the source was started with. The chain is installed before the controller exists. The
 * last tests replace the fakes with a source that delivers from its own thread, to check locking
 * and shutdown.
 */
#include "watcher/capture/capture_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "support/scratch.h"
#include "watcher/capture/capture_plugin.h"
#include "watcher/settings/capture_settings.h"
#include "watcher/capture/fake_capture_sources.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

namespace fs = std::filesystem;
using test::addressOf;
using test::deliver;
using test::FakeSources;
using test::FakeSourceState;

// Builds an IPv4 packet (EtherType 0x0800) that carries TCP (protocol 6). It has no payload,
// because these tests depend only on addresses and ports.
TPacketInfo tcpPacket(std::string_view from, std::int32_t fromPort, std::string_view to, std::int32_t toPort) {
  TPacketInfo packet;
  packet.etherType = 0x0800;
  packet.protocol = 6;
  packet.ipSource = addressOf(from);
  packet.ipDest = addressOf(to);
  packet.portSource = fromPort;
  packet.portDest = toPort;
  return packet;
}

/// Records the ports of every packet that reaches the chain; raises for
/// packets to `failPort`.
class RecordingCapturer final : public TPlugPacketCapturer {
 public:
  [[nodiscard]] std::string_view className() const override { return "RecordingCapturer"; }
  [[nodiscard]] std::string pluginName() override { return "Recorder."; }
  // The port is checked before anything is recorded, so a packet that raises leaves no entry in
  // `sources`. An empty `answer` stands for a link with nothing to say and is returned as no
  // value, not as an empty list.
  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override {
    if (packet.portDest == failPort) {
      throw std::runtime_error("bad packet");
    }
    sources.push_back(packet.portSource);
    if (!answer.empty()) {
      return answer;
    }
    return std::nullopt;
  }
  // -1 equals no port used by the tests, so nothing raises until a test sets it.
  std::int32_t failPort = -1;
  std::vector<std::int32_t> sources;
  TPacketDatalist answer;
};

class CaptureControllerTest : public ::testing::Test {
 protected:
  // The log is reached through free functions and outlives a test, so it is reset before each one.
  // The framework owns the recorder, and the pointer kept here is only for looking at it.
  void SetUp() override {
    resetDiagnosticsForTesting();
    enableLog();
    installCapturePlugin(framework);
    recorder = &framework.install(std::make_unique<RecordingCapturer>());
  }

  // Leaves out formCreate(), for tests that set the captions of the settings themselves. A second
  // call replaces the controller, after which references from the first are no longer valid.
  TCaptureController& make() {
    controller = std::make_unique<TCaptureController>(&framework, sources, program.path());
    controller->onCaptionChanged = [this](const std::string& caption) { captions.push_back(caption); };
    return *controller;
  }

  // Writes the settings file before formCreate(), which reads it. The stream is a temporary, so
  // the file is closed and complete by the end of that statement. Without an argument no file is
  // written and the defaults apply.
  TCaptureController& created(std::string_view settingsFile = {}) {
    if (!settingsFile.empty()) {
      fs::create_directories(program.path() / "ini");
      std::ofstream(program.path() / "ini" / "PCAP.ini", std::ios::binary) << settingsFile;
    }
    TCaptureController& made = make();
    made.formCreate();
    return made;
  }

  tessa::test::ScratchFolder program{"capture_controller"};
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  RecordingCapturer* recorder = nullptr;
  FakeSources sources;
  // Declared after the scratch folder, the framework and the sources, so it is destroyed before
  // them and can still stop a running source.
  std::unique_ptr<TCaptureController> controller;
  std::vector<std::string> captions;
};

// The cases follow one rule: a packet passes when its source port is at or above the minimum or
// its destination port is at or below the maximum. Only a low source combined with a high
// destination is dropped. With 6112 for both, 6111 to 6113 fails on both sides, while 6113 to
// 50000 passes by its source.
TEST_F(CaptureControllerTest, PortTest) {
  struct Case {
    std::string_view min;
    std::string_view max;
    std::int32_t from;
    std::int32_t to;
    bool passes;
  };
  const Case cases[] = {
      {"6112", "6112", 6112, 50000, true},   // from the game port
      {"6112", "6112", 50000, 6112, true},   // to the game port
      {"6112", "6112", 1000, 50000, false},  // from a low port to a high one
      {"6112", "6112", 80, 50000, false},
      {"6112", "6112", 6111, 6113, false},   // just below the floor, just above the ceiling
      {"6112", "6112", 6113, 50000, true},   // a game hosted above the range
      {"6112", "6112", 50000, 6200, true},   // and a client's answer from its high port
      {"6112", "6112", 1000, 6112, true},
      {"6112", "6112", 0, 0, true},          // no ports (not TCP or UDP): the ceiling lets it by
      {"6112", "6119", 6119, 1, true},
      {"6112", "6119", 1, 6119, true},
      {"6112", "6119", 1, 6120, false},
      {" &6112 ", "6&112", 6112, 1, true},   // captions are read trimmed, "&" removed
      {" &6112 ", "6&112", 6111, 6113, false},
  };
  TCaptureController& capture = make();
  for (const Case& c : cases) {
    capture.settings().findItem(kPortMinItem)->caption = std::string(c.min);
    capture.settings().findItem(kPortMaxItem)->caption = std::string(c.max);
    // Turns the two captions into the numeric bounds that portTestPasses() compares with, so it
    // has to follow every change of a caption.
    capture.readPortRange();
    EXPECT_EQ(capture.portTestPasses(tcpPacket("1.2.3.4", c.from, "5.6.7.8", c.to)), c.passes)
        << c.min << ".." << c.max << ": " << c.from << " -> " << c.to;
  }
}

// Covers an empty text, letters, a negative number, the first value above 65535 and a blank inside
// the digits. Each round first reads good bounds again, so the kept 6200 comes from this round and
// not from an earlier one.
TEST_F(CaptureControllerTest, UnreadablePortKeepsTheBoundItHad) {
  TCaptureController& capture = make();
  for (const std::string_view bad : {"", "abc", "-1", "65536", "61 12"}) {
    capture.settings().findItem(kPortMinItem)->caption = "6000";
    capture.settings().findItem(kPortMaxItem)->caption = "6200";
    capture.readPortRange();
    capture.settings().findItem(kPortMaxItem)->caption = std::string(bad);
    capture.readPortRange();
    EXPECT_EQ(capture.minimumPort(), 6000) << bad;
    EXPECT_EQ(capture.maximumPort(), 6200) << bad;
  }
  // The message names the setting, the rejected text and the bound that stays in force.
  EXPECT_NE(getLog().find("Invalid port setting mnuPortMax=abc, keeping 6200"), std::string::npos) << getLog();
}

// No settings file exists here, so everything checked comes from the defaults and from what the
// fake sources list.
TEST_F(CaptureControllerTest, FormCreateDefaults) {
  TCaptureController& capture = created();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(capture.buttonCaption(), "Start Capture");
  EXPECT_EQ(capture.minimumPort(), 6112);
  EXPECT_EQ(capture.maximumPort(), 6112);
  EXPECT_EQ(capture.monIpList(), sources.locals);
  EXPECT_EQ(capture.monIpIndex(), 0);
  EXPECT_EQ(capture.adapters().size(), 3U);
  EXPECT_TRUE(capture.pcapControlsEnabled());
  EXPECT_FALSE(capture.useWinPCap()) << "the menu's choice is unchecked";
  EXPECT_EQ(capture.ipMask, "255.255.255.0");
  EXPECT_TRUE(capture.promiscuous);
  EXPECT_TRUE(capture.ignoreNonIp);
  EXPECT_EQ(capture.ignoreIPs, (std::vector<std::string>{"192.168.1.4", "192.168.1.255"}));
  // The empty preferred interface names no adapter: none is selected, and
  // the first stays the current one.
  EXPECT_EQ(capture.adapterIndex(), 0);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(capture.adapterSelected(i)) << i;
  }
  // Creating the form tells no caption through the callback, although buttonCaption() already has
  // its text.
  EXPECT_TRUE(captions.empty());
}

TEST_F(CaptureControllerTest, PreferredInterfaceSelectsEveryMatchingAdapter) {
  // The description has a blank at each end. The "&" is removed from the setting but its outer
  // blanks stay, so " &Intel(R) PRO/1000 " becomes exactly this text.
  sources.adapters.push_back({"\\Device\\NPF_{D}", " Intel(R) PRO/1000 ", {"172.16.0.1"}, {"255.255.0.0"}, {}});
  TCaptureController& capture = created("PreferedInterface= &Intel(R) PRO/1000 \r\n");
  EXPECT_FALSE(capture.adapterSelected(0));
  EXPECT_TRUE(capture.adapterSelected(1));
  EXPECT_FALSE(capture.adapterSelected(2));
  EXPECT_TRUE(capture.adapterSelected(3));
  // Of the two matching adapters, the first becomes the current one.
  EXPECT_EQ(capture.adapterIndex(), 1) << "capture uses the preferred adapter";
}

// The name is the same as in the test above but lacks the outer blanks, which count in the
// comparison. With no match nothing is selected, and the first adapter stays current.
TEST_F(CaptureControllerTest, PreferredInterfaceMatchingNoAdapterSelectsNone) {
  TCaptureController& capture = created("PreferedInterface=Intel(R) PRO/1000\r\n");  // the blanks differ
  for (std::size_t i = 0; i < capture.adapters().size(); ++i) {
    EXPECT_FALSE(capture.adapterSelected(i)) << i;
  }
  EXPECT_EQ(capture.adapterIndex(), 0);
}

TEST_F(CaptureControllerTest, WithoutTheLinkLayerSourceOnlyTheSocketCaptures) {
  // Set before created(), because the controller learns which sources and adapters there are while
  // it is being set up.
  sources.hasPcap = false;
  TCaptureController& capture = created("UseWinpcap1.Checked=-1\r\n");
  EXPECT_FALSE(capture.hasPcapSource());
  EXPECT_FALSE(capture.pcapControlsEnabled());
  EXPECT_TRUE(capture.adapters().empty());
  EXPECT_FALSE(capture.useWinPCap()) << "the saved choice cannot apply";
  // A click cannot bring in the missing source either, so the start below falls to the socket
  // source.
  capture.useWinPCapClick(true);
  EXPECT_FALSE(capture.useWinPCap());
  capture.doMonitorClick();
  EXPECT_TRUE(capture.running());
  EXPECT_EQ(sources.socket.starts, 1);
}

// Having the source and being able to use it are separate: hasPcapSource() is true, but without an
// adapter the controls stay disabled, the saved choice is not applied and the index is -1.
TEST_F(CaptureControllerTest, LinkLayerSourceWithoutAdaptersKeepsItsControlsDisabled) {
  sources.adapters.clear();
  TCaptureController& capture = created("UseWinpcap1.Checked=-1\r\n");
  EXPECT_TRUE(capture.hasPcapSource());
  EXPECT_FALSE(capture.pcapControlsEnabled());
  EXPECT_FALSE(capture.useWinPCap());
  EXPECT_EQ(capture.adapterIndex(), -1);
}

// The file's -1 means checked. formCreate() applies it, so the first start uses the link-layer
// source without any click.
TEST_F(CaptureControllerTest, SavedChoiceOfTheLinkLayerSourceHoldsFromTheStart) {
  TCaptureController& capture = created("UseWinpcap1.Checked=-1\r\n");
  EXPECT_TRUE(capture.useWinPCap());
  capture.doMonitorClick();
  EXPECT_EQ(sources.pcap.starts, 1);
  EXPECT_EQ(sources.socket.starts, 0);
}

// doMonitorClick() is a toggle: the first call starts and the second stops. The address and mask
// are chosen beforehand, because the source receives them as options when it starts. Each change
// tells the new caption once.
TEST_F(CaptureControllerTest, StartAndStopWithTheSocketSource) {
  TCaptureController& capture = created();
  capture.selectMonIp(1);
  capture.ipMask = "255.0.0.0";
  capture.doMonitorClick();
  ASSERT_TRUE(capture.running());
  EXPECT_EQ(capture.buttonCaption(), "Stop Capture");
  EXPECT_EQ(captions, (std::vector<std::string>{"Stop Capture"}));
  EXPECT_EQ(sources.socket.starts, 1);
  EXPECT_EQ(sources.pcap.starts, 0);
  EXPECT_EQ(sources.socket.options.localAddress, "127.0.0.1");
  EXPECT_EQ(sources.socket.options.mask, "255.0.0.0");
  EXPECT_EQ(sources.socket.options.ignoreAddresses, (std::vector<std::string>{"192.168.1.4", "192.168.1.255"}));
  EXPECT_NE(getLog().find(kCaptureLogHeading), std::string::npos) << getLog();

  capture.doMonitorClick();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(capture.buttonCaption(), "Start Capture");
  EXPECT_EQ(captions, (std::vector<std::string>{"Stop Capture", "Start Capture"}));
  EXPECT_FALSE(sources.socket.running);
}

// With this source, the address and mask come from the chosen adapter and not from the local
// address list and the mask field. The click on the option also checks the matching menu item,
// which is what gets saved.
TEST_F(CaptureControllerTest, StartWithTheLinkLayerSource) {
  TCaptureController& capture = created();
  capture.selectAdapter(1);
  capture.useWinPCapClick(true);
  EXPECT_TRUE(capture.settings().findItem(kUseWinpcapItem)->checked);
  capture.promiscuous = false;
  capture.doMonitorClick();
  ASSERT_TRUE(capture.running());
  EXPECT_EQ(sources.pcap.options.adapter, "\\Device\\NPF_{B}");
  EXPECT_EQ(sources.pcap.options.localAddress, "192.168.2.7") << "the adapter's first address";
  EXPECT_EQ(sources.pcap.options.mask, "255.255.0.0");
  EXPECT_FALSE(sources.pcap.options.promiscuous);
  EXPECT_TRUE(sources.pcap.options.ignoreNonIp);
  EXPECT_EQ(sources.pcap.options.ignoreAddresses, (std::vector<std::string>{"192.168.1.4", "192.168.1.255"}));
  capture.doMonitorClick();
  EXPECT_EQ(sources.pcap.stops, 1);
}

// Adapter 2 has no address or mask of its own, so the start falls back to the selected local
// address and the mask field.
TEST_F(CaptureControllerTest, AdapterWithoutAddressesStartsOnTheChosenLocalAddress) {
  TCaptureController& capture = created();
  capture.useWinPCapClick(true);
  capture.selectAdapter(2);
  capture.adapterListClick();  // gives no addresses: the lists stay
  // The single address was put in the list by useWinPCapClick(true), while adapter 0 was still
  // current.
  EXPECT_EQ(capture.monIpList(), (std::vector<std::string>{"10.0.0.5"}));
  capture.ipMask = "255.255.255.128";
  capture.doMonitorClick();
  EXPECT_EQ(sources.pcap.options.adapter, "\\Device\\NPF_{C}");
  EXPECT_EQ(sources.pcap.options.localAddress, "10.0.0.5");
  EXPECT_EQ(sources.pcap.options.mask, "255.255.255.128");
}

TEST_F(CaptureControllerTest, AdapterListClickShowsTheAdapterAndRemembersIt) {
  TCaptureController& capture = created();
  capture.selectAdapter(0);
  // Two adapters are now selected, and the later one decides which addresses are shown and which
  // name is remembered.
  capture.selectAdapter(1, true);
  capture.adapterListClick();
  EXPECT_EQ(capture.monIpList(), (std::vector<std::string>{"192.168.2.7", "192.168.3.7"}));
  EXPECT_EQ(capture.monIpIndex(), 0);
  EXPECT_EQ(capture.ipMask, "255.255.0.0");
  EXPECT_EQ(capture.settings().findItem(kPreferredInterfaceItem)->caption, "Intel(R) PRO/1000")
      << "the last selected adapter, trimmed, without \"&\"";

  capture.useWinPCapClick(false);
  EXPECT_EQ(capture.monIpList(), sources.locals) << "back to the machine's addresses";
  EXPECT_FALSE(capture.settings().findItem(kUseWinpcapItem)->checked);
}

// Index -1 means there is no address to listen on. The start ends before it reaches a source, so
// neither start count moves and no caption is told.
TEST_F(CaptureControllerTest, StartingWithoutALocalAddressDoesNothing) {
  sources.locals.clear();
  TCaptureController& capture = created();
  EXPECT_EQ(capture.monIpIndex(), -1);
  capture.doMonitorClick();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(capture.buttonCaption(), "Start Capture");
  EXPECT_TRUE(captions.empty());
  EXPECT_EQ(sources.socket.starts + sources.pcap.starts, 0);
}

// A source can fail to start in three ways: start() refuses, it starts but is not connected, or it
// raises. In each case the controller must end up stopped with its start caption. Only the raising
// cases tell a caption through the callback.
TEST_F(CaptureControllerTest, SourceThatWillNotStartLeavesCaptureStopped) {
  struct Case {
    bool pcap;
    bool refuse;
    bool notConnected;
    bool throwOnStart;
    std::string_view logged;
    bool captionTold;
  };
  const Case cases[] = {
      {true, true, false, false, "PCap Driver Already Running", false},
      {true, false, true, false, "PCap Driver Already Running", false},
      {false, true, false, false, "Failed to Start Monitor - PCap Driver Already Running", false},
      {true, false, false, true, "Failed to Start Monitor - cannot open the device", true},
      {false, false, false, true, "Failed to Start Monitor - cannot open the device", true},
  };
  for (const Case& c : cases) {
    // Both states are renewed in each round, so the flags and counts of the case before do not
    // carry over.
    sources.pcap = FakeSourceState{};
    sources.socket = FakeSourceState{};
    FakeSourceState& state = c.pcap ? sources.pcap : sources.socket;
    state.refuse = c.refuse;
    state.notConnected = c.notConnected;
    state.throwOnStart = c.throwOnStart;
    captions.clear();
    // The first two cases expect the same text, so without clearing, the second would be satisfied
    // by the line the first one left.
    clearlog();
    TCaptureController& capture = created();
    capture.useWinPCapClick(c.pcap);
    capture.doMonitorClick();
    EXPECT_FALSE(capture.running()) << c.logged;
    EXPECT_EQ(capture.buttonCaption(), "Start Capture") << c.logged;
    EXPECT_NE(getLog().find(c.logged), std::string::npos) << getLog();
    // The heading belongs to a capture that really started, so it must not appear after a failed
    // start.
    EXPECT_EQ(getLog().find(kCaptureLogHeading), std::string::npos) << getLog();
    EXPECT_EQ(captions.size(), c.captionTold ? 1U : 0U) << c.logged;
    EXPECT_FALSE(state.running);
  }
}

// Stopping acts on the source that was started, not on the one currently chosen. The changed
// option matters only for the next start.
TEST_F(CaptureControllerTest, StopStopsTheSourceThatRuns) {
  TCaptureController& capture = created();
  capture.doMonitorClick();  // the socket source
  ASSERT_TRUE(sources.socket.running);
  capture.useWinPCapClick(true);  // changed while running
  capture.doMonitorClick();
  EXPECT_FALSE(capture.running());
  EXPECT_FALSE(sources.socket.running);
  EXPECT_EQ(sources.pcap.stops, 0);
}

// An ignored address hides a packet whether it is the source or the destination. All four packets
// would pass the port test, so the three missing ones can only have been dropped by the ignore
// list.
TEST_F(CaptureControllerTest, DefaultIgnoreListHidesItsAddresses) {
  TCaptureController& capture = created();
  capture.doMonitorClick();
  ASSERT_TRUE(capture.running());
  deliver(sources.socket, tcpPacket("192.168.1.4", 6112, "10.0.0.2", 50000));
  deliver(sources.socket, tcpPacket("10.0.0.2", 50001, "192.168.1.4", 6112));
  deliver(sources.socket, tcpPacket("10.0.0.2", 6112, "192.168.1.255", 6112));
  deliver(sources.socket, tcpPacket("10.0.0.3", 6112, "10.0.0.2", 50002));
  EXPECT_EQ(recorder->sources, (std::vector<std::int32_t>{6112}));

  // Without the ignore list the same traffic is seen.
  capture.doMonitorClick();
  // The list is handed to the source at the start, which is why capture is stopped before the
  // change and started again after it. Blank entries are left out, so these two give an empty
  // list.
  capture.ignoreIPs = {" ", ""};
  capture.doMonitorClick();
  EXPECT_TRUE(sources.socket.options.ignoreAddresses.empty());
  deliver(sources.socket, tcpPacket("192.168.1.4", 6112, "10.0.0.2", 50000));
  // The first 6112 is still there from the earlier run; the second is the packet that was hidden
  // before.
  EXPECT_EQ(recorder->sources, (std::vector<std::int32_t>{6112, 6112}));
}

// The first packet goes from 1000, below 6112, to 50000, above it, and is dropped. The other two
// each have the game port on one side.
TEST_F(CaptureControllerTest, PortFilteredPacketsNeverReachTheChain) {
  TCaptureController& capture = created();
  capture.doMonitorClick();
  deliver(sources.socket, tcpPacket("10.0.0.3", 1000, "10.0.0.2", 50000));
  deliver(sources.socket, tcpPacket("10.0.0.3", 6112, "10.0.0.2", 50000));
  deliver(sources.socket, tcpPacket("10.0.0.2", 50000, "10.0.0.3", 6112));
  EXPECT_EQ(recorder->sources, (std::vector<std::int32_t>{6112, 50000}));
}

// The recorder raises by destination port, so the first packet fails and the second, which only
// comes from 6112, is recorded. The error must not leave packetArrived(), or a reading thread
// would end with it.
TEST_F(CaptureControllerTest, ErrorInTheChainIsLoggedAndTheNextPacketGoesOn) {
  recorder->failPort = 6112;
  TCaptureController& capture = created();
  capture.packetArrived(tcpPacket("10.0.0.2", 50000, "10.0.0.3", 6112));
  capture.packetArrived(tcpPacket("10.0.0.3", 6112, "10.0.0.2", 50000));
  EXPECT_NE(getLog().find("Exception triggered in ProcessChainInfo"), std::string::npos) << getLog();
  EXPECT_EQ(recorder->sources, (std::vector<std::int32_t>{6112}));
}

TEST_F(CaptureControllerTest, ChainAnswerIsDispatchedToTheDecoders) {
  auto& decoder = framework.install(std::make_unique<test::RecordingDecoder>(0xF7, 0x1E, "bbw", 3));
  // Bytes three and four of each packet hold its whole length, low byte first: 6 and 5. Both carry
  // the signature F7 1E the decoder was made for, so one captured packet leads to two decoder
  // calls.
  recorder->answer = {test::packetOf({0xF7, 0x1E, 6, 0, 1, 2}), test::packetOf({0xF7, 0x1E, 5, 0, 3})};
  TCaptureController& capture = created();
  capture.processChainInfo(tcpPacket("10.0.0.3", 6112, "10.0.0.2", 50000));
  EXPECT_EQ(decoder.processed, 2);
}

TEST_F(CaptureControllerTest, WithoutAnEnvironmentPacketsGoNowhere) {
  // Built directly, because make() would pass the framework. The recorder is still installed in
  // the fixture's framework and would show a packet that got there.
  TCaptureController capture(nullptr, sources, program.path());
  capture.formCreate();
  capture.packetArrived(tcpPacket("10.0.0.3", 6112, "10.0.0.2", 50000));
  capture.processChainInfo(tcpPacket("10.0.0.3", 6112, "10.0.0.2", 50000));
  EXPECT_TRUE(recorder->sources.empty());
}

TEST_F(CaptureControllerTest, SaveWritesTheCaptureSettingsFile) {
  TCaptureController& capture = created();
  capture.settings().findItem(kPortMaxItem)->caption = "6119";
  ASSERT_TRUE(capture.save1Click());
  EXPECT_EQ(capture.settingsFile(), program.path() / "ini" / "PCAP.ini");
  // Read back into a new window, so the value can come only from the file and not from the
  // settings in memory.
  TSettingsWindow reread = makeCaptureSettingsWindow();
  ASSERT_TRUE(loadCaptureSettings(program.path(), reread));
  EXPECT_EQ(reread.findItem(kPortMaxItem)->caption, "6119");

  // The settings file's place is taken by a folder: the save fails and says so.
  fs::remove(capture.settingsFile());
  // The entry "x" keeps the folder from being empty, so it cannot simply be removed or replaced to
  // make room for the file.
  fs::create_directories(capture.settingsFile() / "x");
  clearlog();
  EXPECT_FALSE(capture.save1Click());
  EXPECT_NE(getLog().find("PCAP.ini"), std::string::npos) << getLog();
}

// A click on the menu item toggles the item and the option together. A change made to the item
// directly is taken over by formShow().
TEST_F(CaptureControllerTest, MenuChoiceOfTheSourceFollowsTheMenuItem) {
  TCaptureController& capture = created();
  capture.useWinpcap1Click();
  EXPECT_TRUE(capture.settings().findItem(kUseWinpcapItem)->checked);
  EXPECT_TRUE(capture.useWinPCap());
  capture.useWinpcap1Click();
  EXPECT_FALSE(capture.useWinPCap());
  capture.settings().findItem(kUseWinpcapItem)->checked = true;
  capture.formShow();
  EXPECT_TRUE(capture.useWinPCap());
}

// Exit is not the toggle that doMonitorClick() is: called while stopped it must leave capture
// stopped, and called while running it must stop the source.
TEST_F(CaptureControllerTest, ExitStopsARunningCapture) {
  TCaptureController& capture = created();
  capture.exit1Click();
  EXPECT_EQ(sources.socket.starts, 0) << "exit never starts";
  capture.doMonitorClick();
  capture.exit1Click();
  EXPECT_FALSE(capture.running());
  EXPECT_FALSE(sources.socket.running);
}

// Asks the real machine, so the addresses differ from one computer to another and the list may be
// empty. Only their form, order and uniqueness can be checked.
TEST(LocalAddresses, DottedAndLoopbackLast) {
  const std::vector<std::string> addresses = systemLocalAddresses();
  bool loopbackSeen = false;
  for (const std::string& address : addresses) {
    int dots = 0;
    for (const char c : address) {
      dots += c == '.' ? 1 : 0;
      EXPECT_TRUE(c == '.' || (c >= '0' && c <= '9')) << address;
    }
    EXPECT_EQ(dots, 3) << address;
    const bool loopback = address.rfind("127.", 0) == 0;
    // Once a loopback address has been seen, every later one must be loopback too.
    EXPECT_FALSE(loopbackSeen && !loopback) << address << " after a loopback address";
    loopbackSeen = loopbackSeen || loopback;
  }
  EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size()) << "no repeats";
}

// ---- the capture plug-in ---------------------------------------------------------------

TEST(CapturePlugin, AloneItAnswersNothing) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TCapturePlugin& plugin = installCapturePlugin(framework);
  EXPECT_EQ(plugin.pluginName(), "Packet Capturer.");
  EXPECT_EQ(plugin.className(), "TCapturePlugin");
  EXPECT_EQ(framework.captureChain().first(), &plugin);
  EXPECT_FALSE(plugin.processCaptured(tcpPacket("1.2.3.4", 6112, "5.6.7.8", 1)).has_value());
  TDescribedPlugins lines;
  plugin.describe(lines);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].plugin, &plugin);
  EXPECT_NE(lines[0].text.find("Packet Capturer."), std::string::npos);
}

// The plug-in adds nothing of its own: no answer from the next link stays no answer, and packets
// from it are passed back unchanged. The next link must also have seen both packets, whatever it
// answered.
TEST(CapturePlugin, ForwardsAndAnswersWithTheNextLinksAnswer) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  // Installed after another link, it still goes first.
  auto& next = framework.install(std::make_unique<RecordingCapturer>());
  TCapturePlugin& plugin = installCapturePlugin(framework);
  EXPECT_EQ(framework.captureChain().first(), &plugin);
  EXPECT_EQ(plugin.next(), &next);
  EXPECT_EQ(next.next(), nullptr);

  EXPECT_FALSE(plugin.processCaptured(tcpPacket("1.2.3.4", 6112, "5.6.7.8", 1)).has_value());
  next.answer = {test::packetOf({0xFF, 0x0A, 5, 0, 1})};
  const auto answer = plugin.processCaptured(tcpPacket("1.2.3.4", 6113, "5.6.7.8", 1));
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->size(), 1U);
  EXPECT_EQ((*answer)[0].data, next.answer[0].data);
  EXPECT_EQ(next.sources, (std::vector<std::int32_t>{6112, 6113}));
}

// ---- threads ------------------------------------------------------------------------------

/// Delivers its packets on a thread of its own, as the live sources do.
class ThreadedSource final : public TCaptureSource {
 public:
  explicit ThreadedSource(std::vector<TPacketInfo> packets) : packets_(std::move(packets)) {}
  ~ThreadedSource() override { stop(); }
  bool start(const TCaptureOptions& /*options*/, TPacketSink sink) override {
    // Ends an earlier run first, since assigning to a std::thread that is still joinable
    // terminates the process. The flag may be cleared only after that, or the old reader could
    // miss its stop.
    stop();
    stopping_ = false;
    // The sink is moved into the thread's function, because the parameter is gone once start()
    // returns.
    reader_ = std::thread([this, deliver = std::move(sink)] {
      for (const TPacketInfo& packet : packets_) {
        if (stopping_) {
          return;
        }
        deliver(packet);
      }
      // Reached only when every packet has been delivered; a reader that was told to stop returns
      // earlier and leaves this false.
      done_ = true;
    });
    return true;
  }
  // Returns only when the reader has ended, so no packet is delivered afterwards. The joinable()
  // test lets it be called again, as the destructor does. It must not be called from within the
  // sink, because a thread cannot join itself.
  void stop() override {
    stopping_ = true;
    if (reader_.joinable()) {
      reader_.join();
    }
  }
  [[nodiscard]] bool connected() const override { return true; }
  [[nodiscard]] std::string lastError() const override { return {}; }
  [[nodiscard]] bool done() const { return done_; }

 private:
  std::vector<TPacketInfo> packets_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> done_{false};
};

class ThreadedSources final : public TCaptureSourceFactory {
 public:
  // Null stands for a machine without the link-layer source, so the controller uses the socket
  // source.
  std::unique_ptr<TCaptureSource> makePcapSource() override { return nullptr; }
  std::unique_ptr<TCaptureSource> makeSocketSource() override {
    auto made = std::make_unique<ThreadedSource>(packets);
    // Only an observing pointer: the caller owns the source, and this is valid no longer than that
    // source exists.
    source = made.get();
    return made;
  }
  std::vector<TCaptureAdapter> listAdapters() override { return {}; }
  std::vector<std::string> localAddresses() override { return {"127.0.0.1"}; }
  std::vector<TPacketInfo> packets;
  ThreadedSource* source = nullptr;
};

/// Counts under its own lock: the capture thread writes, the test reads.
class CountingCapturer final : public TPlugPacketCapturer {
 public:
  [[nodiscard]] std::string_view className() const override { return "CountingCapturer"; }
  [[nodiscard]] std::string pluginName() override { return "Counter."; }
  // The packets that raise do so before the lock is taken and are not counted. They show up in the
  // log instead.
  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override {
    if (packet.portDest == 6112 && packet.portSource % 10 == 0) {
      throw std::runtime_error("bad packet");
    }
    const std::lock_guard lock(mutex_);
    ++count_;
    return std::nullopt;
  }
  [[nodiscard]] int count() const {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  // Mutable, so that count() can lock it while being const.
  mutable std::mutex mutex_;
  int count_ = 0;
};

TEST(CaptureControllerThreads, PacketsFromTheReadingThreadRunDownTheChain) {
  resetDiagnosticsForTesting();
  enableLog();
  const tessa::test::ScratchFolder program("capture_threads");
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  installCapturePlugin(framework);
  auto& counter = framework.install(std::make_unique<CountingCapturer>());

  ThreadedSources sources;
  constexpr int kPackets = 300;
  int expected = 0;
  // The 150 even packets go to the game port. Of these, the 30 whose source port ends in 0 raise
  // in the capturer, which leaves 120 to be counted. The odd ones go from 1000 + i to 50000 + i,
  // below the minimum and above the maximum, so the port test drops them.
  for (int i = 0; i < kPackets; ++i) {
    const bool toGame = i % 2 == 0;
    const std::int32_t from = 50000 + i;
    sources.packets.push_back(toGame ? tcpPacket("10.0.0.2", from, "10.0.0.3", 6112)
                                     : tcpPacket("10.0.0.2", 1000 + i, "10.0.0.3", from));  // filtered out
    if (toGame && from % 10 != 0) {
      ++expected;
    }
  }
  {
    TCaptureController capture(&framework, sources, program.path());
    capture.formCreate();
    capture.doMonitorClick();
    ASSERT_TRUE(capture.running());
    // The window's thread keeps working meanwhile: it reads the port range.
    while (!sources.source->done()) {
      // Runs while the reading thread tests packets against the same bounds, so the two threads
      // really meet at the port range.
      capture.readPortRange();
      dispatcher.runPending();
      std::this_thread::yield();
    }
    // Stopping waits for the reader to end, so the count and the log read below are final.
    capture.doMonitorClick();
    EXPECT_FALSE(capture.running());
  }
  EXPECT_EQ(counter.count(), expected);
  const std::string log = getLog();
  std::size_t failures = 0;
  // Counts the log entries by searching again from just after each hit; each raised packet must
  // have left exactly one, 150 - 120 = 30 in all.
  for (std::size_t at = log.find("Exception triggered in ProcessChainInfo"); at != std::string::npos;
       at = log.find("Exception triggered in ProcessChainInfo", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, static_cast<std::size_t>(kPackets / 2 - expected));
}

TEST(CaptureControllerThreads, DestroyingTheControllerStopsARunningSource) {
  const tessa::test::ScratchFolder program("capture_threads");
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  installCapturePlugin(framework);
  auto& counter = framework.install(std::make_unique<CountingCapturer>());
  ThreadedSources sources;
  // Enough packets that the reader is likely still busy when the controller goes out of scope.
  // Source port 50001 does not end in 0, so none of them raises.
  sources.packets.assign(20000, tcpPacket("10.0.0.2", 50001, "10.0.0.3", 6112));
  {
    TCaptureController capture(&framework, sources, program.path());
    capture.formCreate();
    capture.doMonitorClick();
  }
  // No delivery runs after the controller is gone.
  const int seen = counter.count();
  // Gives a reader that had outlived the controller time to deliver more, which would change the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counter.count(), seen);
}

}  // namespace
}  // namespace tessa::watch
