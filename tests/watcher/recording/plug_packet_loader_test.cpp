#include "watcher/recording/plug_packet_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/log.h"
#include "support/scratch.h"
#include "watcher/recording/ccap_file.h"
#include "watcher/recording/recording_fixtures.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::CuttingLink;
using test::describeRecord;
using test::joined;
using test::kPush;
using test::protocolPacket;
using test::RecordingDecoder;
using test::tcpRecord;

std::vector<std::string> logLines() {
  std::vector<std::string> lines;
  const std::string log = getLog();
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n", start);
    lines.push_back(log.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 2;
  }
  return lines;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

/// The capture chain as the watcher builds it, with the loader second and a
/// stand-in for the connection tracker last, and decoders for a few packets.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDiagnosticsForTesting();
    enableTimings(false);  // one test turns them on
  }
  void TearDown() override { resetDiagnosticsForTesting(); }

  [[nodiscard]] std::filesystem::path file(const char* name) const { return scratch.path() / name; }

  /// Runs the queued element deliveries, as the event chain does.
  void deliver() { framework.eventChain().callEvents(); }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  TPlugPacketCapturer& capturer = framework.install(std::make_unique<TPlugPacketCapturer>());
  TPlugPacketLoader& loader = framework.install(std::make_unique<TPlugPacketLoader>());
  CuttingLink& cutter = framework.install(std::make_unique<CuttingLink>());
  RecordingDecoder& chat = framework.install(std::make_unique<RecordingDecoder>(0xF7, 0x0F, "bbw", 3, "Chat."));
  RecordingDecoder& sync = framework.install(std::make_unique<RecordingDecoder>(0xF7, 0x01, "bbw", 3, "Host Sync."));
  tessa::test::ScratchFolder scratch{"ccap"};
};

// ---- recording and saving ----------------------------------------------------------------------------------------

TEST_F(LoaderTest, SavingAfterThreeRecordedPacketsWritesThreeRecords) {
  loader.setRecording(true);
  const std::vector<TPacketInfo> sent = {tcpRecord({}, kTcpAck), tcpRecord(protocolPacket(0xF7, 0x01, {1, 2, 3, 4, 5, 6}), kTcpAck),
                                         tcpRecord(protocolPacket(0xF7, 0x0F, {1}), kPush | kTcpAck, true)};
  for (const TPacketInfo& record : sent) {
    framework.processCaptured(record);
  }
  ASSERT_EQ(loader.packetCount(), 3U);
  ASSERT_TRUE(loader.saveFile(file("three.ccap")));
  const std::string saved = fileText(file("three.ccap"));
  EXPECT_EQ(saved.size(), 91U + 101U + 96U);
  const TCcapContent back = readCcap(std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()));
  ASSERT_EQ(back.records.size(), 3U);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(describeRecord(back.records[i]), describeRecord(sent[i]));
  }
  // Recording never keeps the chain from doing its work.
  EXPECT_EQ(cutter.seen, 3);
  EXPECT_EQ(sync.processed, 1);
  EXPECT_EQ(chat.processed, 1);
}

struct RecordingCase {
  const char* name;
  bool recording;
  bool enabled;
  std::size_t kept;
};

class LoaderRecordingTest : public LoaderTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(LoaderRecordingTest, RecordsOnlyWhenRecordingAndAlwaysPassesOn) {
  const RecordingCase& c = GetParam();
  loader.setRecording(c.recording);
  loader.setEnabled(c.enabled);
  const TPacketInfo record = tcpRecord(joined({protocolPacket(0xF7, 0x0F), protocolPacket(0xF7, 0x01, {9})}));
  const std::optional<TPacketDatalist> answer = loader.processCaptured(record);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 2U);
  EXPECT_EQ(loader.packetCount(), c.kept);
  if (c.kept == 1) {
    EXPECT_EQ(describeRecord(*loader.record(0)), describeRecord(record));
  }
  EXPECT_FALSE(loader.record(c.kept).has_value());
}

INSTANTIATE_TEST_SUITE_P(States, LoaderRecordingTest,
                         ::testing::Values(RecordingCase{"Recording", true, true, 1},
                                           RecordingCase{"NotRecording", false, true, 0},
                                           RecordingCase{"Disabled", true, false, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(LoaderTest, StartsNotRecording) {
  EXPECT_FALSE(loader.recording());
  framework.processCaptured(tcpRecord({}));
  EXPECT_EQ(loader.packetCount(), 0U);
  EXPECT_EQ(loader.pluginName(), "Packet Loader/Saver");
  EXPECT_TRUE(loader.coalesce());
}

TEST_F(LoaderTest, SaveToAFolderThatDoesNotExistFailsWithALogLine) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord({}));
  EXPECT_FALSE(loader.saveFile(file("missing") / "x.ccap"));
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].rfind("Cannot save the capture file ", 0), 0U) << lines[0];
  EXPECT_EQ(loader.packetCount(), 1U);
}

TEST_F(LoaderTest, SavingReplacesAnOlderFile) {
  writeFile(file("old.ccap"), std::string(1000, 'x'));
  ASSERT_TRUE(loader.saveFile(file("old.ccap")));
  EXPECT_TRUE(fileText(file("old.ccap")).empty());
}

// ---- loading --------------------------------------------------------------------------------------------------

TEST_F(LoaderTest, LoadingTwoRecordsKeepsThemAndThePacketsCutFromThem) {
  // The first record's packets wait for a push; the second brings it.
  const TPacketInfo noPush = tcpRecord(protocolPacket(0xF7, 0x0F, {1, 2}), kTcpAck);
  const TPacketInfo push = tcpRecord(joined({protocolPacket(0xF7, 0x01), protocolPacket(0xFF, 0x25, {3})}));
  writeFile(file("two.ccap"), encodeCcap(std::vector{noPush, push}));
  ASSERT_TRUE(loader.loadFile(file("two.ccap")));

  ASSERT_EQ(loader.packetCount(), 2U);
  EXPECT_EQ(describeRecord(*loader.record(0)), describeRecord(noPush));
  EXPECT_EQ(describeRecord(*loader.record(1)), describeRecord(push));
  ASSERT_EQ(loader.packetData().size(), 3U);
  EXPECT_EQ(loader.packetData()[0].data, protocolPacket(0xF7, 0x0F, {1, 2}));
  EXPECT_EQ(loader.packetData()[1].data, protocolPacket(0xF7, 0x01));
  EXPECT_EQ(loader.packetData()[2].data, protocolPacket(0xFF, 0x25, {3}));
  // Loading only cuts; nothing is decoded until a packet is replayed.
  EXPECT_EQ(chat.processed + sync.processed, 0);
  EXPECT_TRUE(getLog().empty()) << getLog();
}

TEST_F(LoaderTest, ARecordWithoutPushGivesNoPackets) {
  writeFile(file("nopush.ccap"),
            encodeCcap(std::vector{tcpRecord(protocolPacket(0xF7, 0x0F), kTcpAck), tcpRecord({}, kPush)}));
  ASSERT_TRUE(loader.loadFile(file("nopush.ccap")));
  EXPECT_EQ(loader.packetCount(), 2U);
  ASSERT_EQ(loader.packetData().size(), 1U);  // cut only at the second record's push
  EXPECT_EQ(cutter.seen, 2);
}

TEST_F(LoaderTest, LoadingReplacesWhatWasThere) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F)));
  writeFile(file("one.ccap"), encodeCcap(std::vector{tcpRecord({}, kTcpAck)}));
  writeFile(file("empty.ccap"), "");
  ASSERT_TRUE(loader.loadFile(file("one.ccap")));
  EXPECT_EQ(loader.packetCount(), 1U);
  EXPECT_EQ(loader.record(0)->dataLength, 0);

  ASSERT_TRUE(loader.loadFile(file("empty.ccap")));
  EXPECT_EQ(loader.packetCount(), 0U);
  EXPECT_TRUE(loader.packetData().empty());
  EXPECT_TRUE(getLog().empty()) << getLog();
}

struct UnreadableCase {
  const char* name;
  const char* path;  // inside the scratch folder
};

class LoaderUnreadableTest : public LoaderTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(LoaderUnreadableTest, FailsWithALogLineAndKeepsWhatWasThere) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F)));
  std::filesystem::create_directory(file("folder.ccap"));
  EXPECT_FALSE(loader.loadFile(file(GetParam().path)));
  EXPECT_EQ(loader.packetCount(), 1U);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].rfind("Cannot open the capture file ", 0), 0U) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Paths, LoaderUnreadableTest,
                         ::testing::Values(UnreadableCase{"Missing", "missing.ccap"},
                                           UnreadableCase{"Folder", "folder.ccap"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(LoaderTest, ABadDataLengthEndsTheLoadWithOneLogLine) {
  const TPacketInfo good = tcpRecord(protocolPacket(0xF7, 0x0F));
  std::string bytes = encodeCcap(std::vector{good});
  std::string bad;
  appendCcapRecord(bad, tcpRecord({}));
  bad[39] = '\xFF';  // 255 data bytes, with 48 left
  bytes += bad;
  writeFile(file("bad.ccap"), bytes);
  EXPECT_FALSE(loader.loadFile(file("bad.ccap")));
  EXPECT_EQ(loader.packetCount(), 1U);
  EXPECT_EQ(loader.packetData().size(), 1U);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("record 2 at offset 95 gives a data length of 255 bytes, but only 48 remain"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("loading stops there"), std::string::npos);
}

TEST_F(LoaderTest, ACutLastRecordIsLoadedWithoutComplaint) {
  std::string bytes = encodeCcap(std::vector{tcpRecord({}, kTcpAck), tcpRecord(protocolPacket(0xF7, 0x0F))});
  bytes.resize(bytes.size() - 30);
  writeFile(file("cut.ccap"), bytes);
  EXPECT_TRUE(loader.loadFile(file("cut.ccap")));
  ASSERT_EQ(loader.packetCount(), 2U);
  EXPECT_EQ(loader.record(1)->data, protocolPacket(0xF7, 0x0F));
  EXPECT_EQ(loader.record(1)->ipHeader[4], 0U);  // beyond the end: zero
  EXPECT_TRUE(getLog().empty()) << getLog();
}

TEST_F(LoaderTest, EveryBlockOfTheCutPacketsWritesATimingLine) {
  enableTimings(true);
  resetTimings();
  std::vector<std::uint8_t> payload;
  for (int i = 0; i < 5001; ++i) {
    const auto one = protocolPacket(0xF7, 0x0F);
    payload.insert(payload.end(), one.begin(), one.end());
  }
  writeFile(file("many.ccap"), encodeCcap(std::vector{tcpRecord(std::move(payload))}));
  ASSERT_TRUE(loader.loadFile(file("many.ccap")));
  EXPECT_EQ(loader.packetData().size(), 5001U);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2U) << getLog();
  EXPECT_EQ(lines[0].rfind("Time: ", 0), 0U);
  EXPECT_TRUE(lines[0].ends_with(" 5000")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" 10000")) << lines[1];
}

// ---- replaying -----------------------------------------------------------------------------------------------------

TEST_F(LoaderTest, ReplayingARecordStopsRecordingAndDecodesIt) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord({}, kTcpAck));
  framework.processCaptured(tcpRecord(joined({protocolPacket(0xF7, 0x0F), protocolPacket(0xF7, 0x01)})));
  ASSERT_EQ(chat.processed, 1);

  loader.replayRecord(1);
  EXPECT_FALSE(loader.recording());
  EXPECT_EQ(loader.packetCount(), 2U);  // not recorded again
  EXPECT_EQ(cutter.seen, 3);
  EXPECT_EQ(chat.processed, 2);
  EXPECT_EQ(sync.processed, 2);
}

TEST_F(LoaderTest, ReplayingOutsideTheListDoesNothing) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F)));
  writeFile(file("one.ccap"), encodeCcap(std::vector{tcpRecord(protocolPacket(0xF7, 0x0F))}));
  ASSERT_TRUE(loader.loadFile(file("one.ccap")));
  loader.setRecording(true);
  const int seen = cutter.seen;
  for (const std::int32_t number : {-1, 1, 2, std::numeric_limits<std::int32_t>::max()}) {
    loader.replayRecord(number);
    loader.replayPacket(number);
  }
  EXPECT_TRUE(loader.recording());
  EXPECT_EQ(cutter.seen, seen);
  EXPECT_EQ(chat.processed, 1);  // the first, captured one only
}

TEST_F(LoaderTest, ReplayingAPacketHandsItToItsDecoder) {
  writeFile(file("two.ccap"),
            encodeCcap(std::vector{tcpRecord(joined({protocolPacket(0xF7, 0x0F), protocolPacket(0xF7, 0x01)}))}));
  ASSERT_TRUE(loader.loadFile(file("two.ccap")));
  loader.replayPacket(1);
  EXPECT_EQ(sync.processed, 1);
  EXPECT_EQ(chat.processed, 0);
  loader.replayPacket(0);
  EXPECT_EQ(chat.processed, 1);
}

// ---- the elements ----------------------------------------------------------------------------------------------

TPrimaryData& loaderElement(TMcpEnv& env, std::string_view name) {
  return env.element(TPlugPacketLoader::kGroup, name);
}

struct FlagCase {
  const char* name;
  std::string_view element;
  bool (TPlugPacketLoader::*flag)() const noexcept;
};

class LoaderFlagElementTest : public LoaderTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(LoaderFlagElementTest, MinusOneTogglesAndTheElementShowsTheFlag) {
  const FlagCase& c = GetParam();
  TPrimaryData& element = loaderElement(env, c.element);
  const auto flag = [&] { return (loader.*c.flag)(); };
  ASSERT_FALSE(flag());

  element.setInteger(-1);
  deliver();
  EXPECT_TRUE(flag());
  EXPECT_EQ(element.kind(), TDataKind::Integer);
  EXPECT_EQ(element.integerValue(), 1);

  element.setInteger(7);  // only -1 toggles
  deliver();
  EXPECT_TRUE(flag());
  EXPECT_EQ(element.integerValue(), 1);

  element.setInteger(-1);
  deliver();
  EXPECT_FALSE(flag());
  EXPECT_EQ(element.integerValue(), 0);
  EXPECT_EQ(framework.eventChain().queuedCount(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, LoaderFlagElementTest,
    ::testing::Values(FlagCase{"Recording", TPlugPacketLoader::kPacketMonitoring, &TPlugPacketLoader::recording},
                      FlagCase{"CaptureState", TPlugPacketLoader::kDisableCaptureState,
                               &TPlugPacketLoader::captureState}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LoaderSwitchTest, ASubscriberAheadOfTheLoaderDoesNotKeepTheSwitchGoing) {
  // The window's plug-in is subscribed to the switch before the loader: each
  // notification reaches it first, so the loader's own entry is not the one
  // delivered just before and would come round again if the loader set the
  // element on every delivery.
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  test::RecordingPlugin& window = framework.install(std::make_unique<test::RecordingPlugin>());
  TPrimaryData& element = env.element(TPlugPacketLoader::kGroup, TPlugPacketLoader::kPacketMonitoring);
  element.subscribe(&TPlugBase::queueRoutine, window);
  TPlugPacketLoader& loader = framework.install(std::make_unique<TPlugPacketLoader>());

  element.setInteger(-1);
  framework.eventChain().callEvents();
  EXPECT_TRUE(loader.recording());
  EXPECT_EQ(element.integerValue(), 1);
  EXPECT_EQ(window.deliveries.size(), 2U);  // the -1, then the flag shown
  EXPECT_EQ(framework.eventChain().queuedCount(), 0U);
}

TEST_F(LoaderTest, SaveFileAndLoadFileElementsActAndEmptyThemselves) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F)));
  framework.processCaptured(tcpRecord({}, kTcpAck));
  TPrimaryData& save = loaderElement(env, TPlugPacketLoader::kSaveFile);
  save.setText(file("saved.ccap").string());
  deliver();
  EXPECT_EQ(save.textValue(), "");
  EXPECT_EQ(fileText(file("saved.ccap")).size(), 91U * 2 + 4);

  loader.clearPackets();
  TPrimaryData& load = loaderElement(env, TPlugPacketLoader::kLoadFile);
  load.setText(file("saved.ccap").string());
  deliver();
  EXPECT_EQ(load.textValue(), "");
  EXPECT_EQ(loader.packetCount(), 2U);
  EXPECT_EQ(loader.packetData().size(), 1U);

  load.setText("");  // an empty name does nothing
  deliver();
  EXPECT_EQ(loader.packetCount(), 2U);
  EXPECT_TRUE(getLog().empty()) << getLog();
}

TEST_F(LoaderTest, PacketListElementGetsACopyOfTheRecords) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord({}, kTcpAck));
  framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F)));
  TRecordItems shown;
  shown.records.resize(5);
  loaderElement(env, TPlugPacketLoader::kPacketList).setObject(&shown);
  deliver();
  ASSERT_EQ(shown.records.size(), 2U);
  EXPECT_EQ(describeRecord(shown.records[1]), describeRecord(*loader.record(1)));
  loaderElement(env, TPlugPacketLoader::kPacketList).setObject(nullptr);
  deliver();  // no list: nothing to fill
}

TEST_F(LoaderTest, PacketDataListElementBecomesThePacketDataList) {
  const std::string bytes = encodeCcap(std::vector{tcpRecord(protocolPacket(0xF7, 0x0F))});
  writeFile(file("one.ccap"), bytes);
  ASSERT_TRUE(loader.loadFile(file("one.ccap")));
  TPacketDataItems shown;
  TPrimaryData& element = loaderElement(env, TPlugPacketLoader::kPacketDataList);
  element.setObject(&shown);
  deliver();
  EXPECT_EQ(shown.packets.size(), 1U);  // what was there moved along
  EXPECT_EQ(&loader.packetData(), &shown.packets);

  ASSERT_TRUE(loader.loadFile(file("one.ccap")));
  EXPECT_EQ(shown.packets.size(), 1U);
  EXPECT_EQ(loader.packetLine(0).substr(0, 8), "    0 : ");

  element.setObject(nullptr);
  deliver();
  EXPECT_TRUE(shown.packets.empty());
  EXPECT_EQ(loader.packetData().size(), 1U);
}

TEST_F(LoaderTest, LoadPacketReplaysThePacketNamedByPacket) {
  writeFile(file("two.ccap"),
            encodeCcap(std::vector{tcpRecord(joined({protocolPacket(0xF7, 0x0F), protocolPacket(0xF7, 0x01)}))}));
  ASSERT_TRUE(loader.loadFile(file("two.ccap")));
  TPrimaryData& load = loaderElement(env, TPlugPacketLoader::kLoadPacket);
  loaderElement(env, TPlugPacketLoader::kPacket).setInteger(1);

  load.setBoolean(false);
  deliver();
  EXPECT_EQ(sync.processed, 0);

  load.setBoolean(true);
  deliver();
  EXPECT_EQ(sync.processed, 1);
  EXPECT_EQ(chat.processed, 0);
  EXPECT_EQ(load.kind(), TDataKind::Integer);
  EXPECT_EQ(load.integerValue(), 0);

  loaderElement(env, TPlugPacketLoader::kPacket).setInteger(9);  // outside: nothing
  load.setBoolean(true);
  deliver();
  EXPECT_EQ(sync.processed + chat.processed, 1);
}

// ---- the window's lines and stepping ---------------------------------------------------------------------------

struct FlagNamesCase {
  std::uint16_t flags;
  const char* names;
};

class TcpFlagNamesTest : public ::testing::TestWithParam<FlagNamesCase> {};

TEST_P(TcpFlagNamesTest, NamesTheSetFlagsLowestFirst) {
  EXPECT_EQ(tcpFlagNames(GetParam().flags), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(Flags, TcpFlagNamesTest,
                         ::testing::Values(FlagNamesCase{0, ""}, FlagNamesCase{0x18, "PSH ACK"},
                                           FlagNamesCase{0x12, "SYN ACK"},
                                           FlagNamesCase{0xFF, "FIN SYN RST PSH ACK URG ECH CWR"},
                                           FlagNamesCase{0x100, ""}, FlagNamesCase{0x111, "FIN ACK"}));

TEST_F(LoaderTest, RecordLineShowsAddressesFlagsAndDecoder) {
  loader.setRecording(true);
  framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F, {1, 2}), kPush | kTcpAck));
  framework.processCaptured(tcpRecord({}, kTcpAck, true));
  EXPECT_EQ(loader.recordLine(0),
            "    0 : Len:    60 - 10.0.0.1        :6112  => 192.168.0.7     :50000[PSH ACK] Chat.");
  // Without payload there is no decoder to name.
  EXPECT_EQ(loader.recordLine(1),
            "    1 : Len:    54 - 10.0.0.1        :50000 => 192.168.0.7     :6112 [ACK] ");
  EXPECT_EQ(loader.recordLine(2), "");
}

TEST_F(LoaderTest, PacketLineShowsDecoderAndTheFirstTwentyBytes) {
  std::vector<std::uint8_t> body(30);
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<std::uint8_t>('A' + i);
  }
  writeFile(file("long.ccap"), encodeCcap(std::vector{tcpRecord(protocolPacket(0xF7, 0x0F, body))}));
  ASSERT_TRUE(loader.loadFile(file("long.ccap")));
  const std::vector<std::uint8_t> first20(loader.packetData()[0].data.begin(),
                                          loader.packetData()[0].data.begin() + 20);
  EXPECT_EQ(loader.packetLine(0), "    0 : Chat.                          " + hexDump(first20));
  EXPECT_EQ(loader.packetLine(1), "");
}

struct PlanCase {
  const char* name;
  std::size_t lines;
  std::vector<std::size_t> selected;
  std::vector<std::size_t> along;  // lines taken along with the one before
  std::vector<std::size_t> process;
  std::vector<std::size_t> selection;
};

class StepPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StepPlanTest, FollowsTheSteppingRule) {
  const PlanCase& c = GetParam();
  const TStepPlan plan = planSingleStep(c.lines, c.selected, [&](std::size_t line) {
    return std::find(c.along.begin(), c.along.end(), line) != c.along.end();
  });
  EXPECT_EQ(plan.process, c.process);
  EXPECT_EQ(plan.selection, c.selection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepPlanTest,
    ::testing::Values(PlanCase{"EmptyList", 0, {}, {}, {}, {}}, PlanCase{"EmptyListWithSelection", 0, {0}, {}, {}, {}},
                      PlanCase{"NoSelectionStartsAtTheFirst", 3, {}, {}, {0}, {1}},
                      PlanCase{"OneSelectedMovesOn", 3, {1}, {}, {1}, {2}},
                      PlanCase{"LastLineSelectsNothing", 3, {2}, {}, {2}, {}},
                      PlanCase{"TakesFollowersAlong", 6, {1}, {2, 3, 5}, {1, 2, 3}, {4}},
                      PlanCase{"FollowersToTheEnd", 4, {1}, {2, 3}, {1, 2, 3}, {}},
                      PlanCase{"FollowerBeforeTheSelectedDoesNotCount", 4, {1}, {0}, {1}, {2}},
                      PlanCase{"SeveralProcessTheFirstOnly", 6, {1, 3, 4}, {2}, {1}, {3, 4}},
                      PlanCase{"SelectionPastTheEndIgnored", 3, {7}, {}, {0}, {1}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LoaderTest, SteppingPacketsTakesHostSyncAlong) {
  writeFile(file("steps.ccap"),
            encodeCcap(std::vector{tcpRecord(joined({protocolPacket(0xF7, 0x0F, {1}), protocolPacket(0xF7, 0x01, {1}),
                                                     protocolPacket(0xF7, 0x01, {2}), protocolPacket(0xF7, 0x0F, {2}),
                                                     protocolPacket(0xF7, 0x01, {3})}))}));
  ASSERT_TRUE(loader.loadFile(file("steps.ccap")));
  ASSERT_EQ(loader.packetData().size(), 5U);
  const std::vector<std::size_t> none;
  std::vector<std::size_t> selection = loader.step(true, none);
  EXPECT_EQ(chat.processed, 1);
  EXPECT_EQ(sync.processed, 2);
  EXPECT_EQ(selection, std::vector<std::size_t>{3});
  selection = loader.step(true, selection);
  EXPECT_EQ(chat.processed, 2);
  EXPECT_EQ(sync.processed, 3);
  EXPECT_TRUE(selection.empty());
}

TEST_F(LoaderTest, SteppingRecordsTakesThoseWithoutPayloadAlong) {
  writeFile(file("steps.ccap"),
            encodeCcap(std::vector{tcpRecord(protocolPacket(0xF7, 0x0F)), tcpRecord({}, kTcpAck), tcpRecord({}, kTcpAck),
                                   tcpRecord(protocolPacket(0xF7, 0x01))}));
  ASSERT_TRUE(loader.loadFile(file("steps.ccap")));
  const int seen = cutter.seen;
  const std::vector<std::size_t> first{0};
  EXPECT_EQ(loader.step(false, first), std::vector<std::size_t>{3});
  EXPECT_EQ(cutter.seen, seen + 3);
  EXPECT_EQ(chat.processed, 1);
  EXPECT_EQ(sync.processed, 0);
}

// ---- threads -----------------------------------------------------------------------------------------------------

TEST_F(LoaderTest, RecordsOnTheCaptureThreadWhileTheOwnerSavesAndReads) {
  constexpr int kPackets = 2000;
  loader.setRecording(true);
  std::atomic<bool> done{false};
  std::thread capture([&] {
    for (int i = 0; i < kPackets; ++i) {
      framework.processCaptured(tcpRecord(protocolPacket(0xF7, 0x0F, {static_cast<std::uint8_t>(i)})));
    }
    done = true;
  });
  std::size_t lastCount = 0;
  while (!done) {
    ASSERT_TRUE(loader.saveFile(file("busy.ccap")));
    const std::size_t count = loader.packetCount();
    EXPECT_GE(count, lastCount);
    lastCount = count;
    if (count > 0) {
      EXPECT_FALSE(loader.recordLine(0).empty());
    }
    (void)loader.toggleCaptureState();
  }
  capture.join();
  ASSERT_TRUE(loader.saveFile(file("busy.ccap")));
  const std::string saved = fileText(file("busy.ccap"));
  EXPECT_EQ(saved.size(), static_cast<std::size_t>(kPackets) * (91 + 5));
  EXPECT_EQ(chat.processed, kPackets);
}

TEST_F(LoaderTest, LoadsAndReplaysOnTheOwnerThreadWhileTheCaptureThreadWorks) {
  constexpr int kPackets = 1000;
  writeFile(file("load.ccap"), encodeCcap(std::vector{tcpRecord(protocolPacket(0xF7, 0x0F, {1}), kTcpAck),
                                                      tcpRecord(protocolPacket(0xF7, 0x01, {2}))}));
  loader.setRecording(true);
  std::atomic<bool> done{false};
  std::thread capture([&] {
    for (int i = 0; i < kPackets; ++i) {
      framework.processCaptured(tcpRecord(protocolPacket(0xFF, 0x25, {static_cast<std::uint8_t>(i)})));
    }
    done = true;
  });
  // At least one load, however soon the capture thread ends.
  int loads = 0;
  bool loaded = true;
  do {
    loaded = loader.loadFile(file("load.ccap"));
    if (!loaded) break;
    ++loads;
    loader.replayPacket(0);
    loader.replayRecord(1);  // stops recording
    loader.setRecording(true);
  } while (!done);
  capture.join();
  ASSERT_TRUE(loaded);
  EXPECT_GT(loads, 0);
  // The captured packets and the loaded ones met in one connection stand-in
  // without tearing it: every packet that went in came out whole.
  EXPECT_EQ(cutter.seen, kPackets + 3 * loads);
}

}  // namespace
}  // namespace tessa::watch
