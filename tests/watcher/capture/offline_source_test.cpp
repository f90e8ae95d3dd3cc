// Reading capture files: the shared captures, generated files for pacing and
// cut records, and broken files.
#include "watcher/capture/offline_source.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/shared_data.h"
#include "watcher/capture/capture_file_writer.h"
#include "watcher/capture/frame_builder.h"

namespace tessa::watch {
namespace {

using test::Bytes;

std::filesystem::path sharedCapture(const std::string& name) {
  return tessa::test::sharedDir() / "data" / "pcap" / name;
}

#define REQUIRE_SHARED_CAPTURE(path)                                                                  \
  do {                                                                                                \
    if (!std::filesystem::is_regular_file(path)) {                                                    \
      GTEST_SKIP() << "shared capture " << (path).string()                                            \
                   << " not found (the folder 'shared' beside the repository holds it; skipping)"; \
    }                                                                                                 \
  } while (false)

struct Totals {
  std::size_t records = 0;
  std::size_t payloadBytes = 0;
  std::size_t outgoing = 0;
  std::size_t pushed = 0;
};

TPacketSink summing(Totals& totals) {
  return [&totals](const TPacketInfo& record) {
    ++totals.records;
    totals.payloadBytes += record.data.size();
    totals.outgoing += record.outgoing ? 1 : 0;
    totals.pushed += (record.tcpFlags & 0x08) != 0 ? 1 : 0;
  };
}

// The figures a packet dissector gives for each file (frames, summed TCP
// payload, frames from the local address, frames with the push flag).
struct SharedCase {
  const char* file;
  const char* local;
  Totals expected;
};

class SharedCaptures : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedCaptures, ReadWhole) {
  const SharedCase& c = GetParam();
  const auto path = sharedCapture(c.file);
  REQUIRE_SHARED_CAPTURE(path);
  TOfflineSource source{path};
  Totals totals;
  const TReadResult result = source.readAll(summing(totals));
  EXPECT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.delivered, c.expected.records);
  EXPECT_EQ(totals.records, c.expected.records);
  EXPECT_EQ(totals.payloadBytes, c.expected.payloadBytes);
  EXPECT_EQ(totals.outgoing, c.expected.outgoing);
  EXPECT_EQ(totals.pushed, c.expected.pushed);
  EXPECT_EQ(source.localAddress(), c.local);
  EXPECT_EQ(source.delivered(), c.expected.records);
}

INSTANTIATE_TEST_SUITE_P(Files, SharedCaptures,
                         ::testing::Values(SharedCase{"w3l_account-creation.pcap", "192.168.1.2", {347, 62807, 185, 147}},
                                           SharedCase{"w3l_onevsone-game.pcap", "192.168.1.2", {2808, 121292, 1404, 2674}},
                                           SharedCase{"wc3samples_lobby_join.pcapng", "192.168.1.6", {23, 528, 23, 23}}),
                         [](const auto& param) {
                           std::string name = param.param.file;
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

std::vector<TPacketInfo> firstRecords(const std::filesystem::path& path, std::size_t count) {
  std::vector<TPacketInfo> kept;
  TOfflineSource source{path};
  const TReadResult result = source.readAll([&](const TPacketInfo& record) {
    if (kept.size() < count) {
      kept.push_back(record);
    }
  });
  EXPECT_TRUE(result.ok()) << result.error;
  return kept;
}

TDateTime localStamp(std::int64_t seconds, std::int64_t micros) {
  TLocalClock clock;
  return clock.fromEpoch(seconds, micros);
}

TEST(OfflineSource, EthernetFieldsMatchTheDissector) {
  const auto path = sharedCapture("w3l_account-creation.pcap");
  REQUIRE_SHARED_CAPTURE(path);
  const std::vector<TPacketInfo> records = firstRecords(path, 4);
  ASSERT_EQ(records.size(), 4U);
  const TPacketInfo& syn = records[0];
  EXPECT_EQ(syn.frameLength, 74);
  EXPECT_EQ(syn.etherType, 0x0800);
  EXPECT_EQ(dottedAddress(syn.ipSource), "192.168.1.2");
  EXPECT_EQ(dottedAddress(syn.ipDest), "200.51.203.231");
  EXPECT_EQ(syn.protocol, 6);
  EXPECT_EQ(syn.portSource, 34009);
  EXPECT_EQ(syn.portDest, 6112);
  EXPECT_EQ(syn.tcpFlags & 0x1FF, 0x002);
  EXPECT_EQ(syn.tcpFlags >> 12, 10);  // a 40-byte header with options
  EXPECT_EQ(ntohl(syn.tcpHeader[1]), 4218569607U);
  EXPECT_EQ(ntohl(syn.tcpHeader[2]), 0U);
  EXPECT_EQ(ntohl(syn.ipHeader[1]) >> 16, 0x28ABU);  // identification
  EXPECT_EQ(syn.dataLength, 0);
  EXPECT_TRUE(syn.outgoing);
  EXPECT_EQ(syn.captureTime, localStamp(1267575145, 295481));

  const TPacketInfo& synAck = records[1];
  EXPECT_EQ(synAck.tcpFlags & 0x1FF, 0x012);
  EXPECT_EQ(ntohl(synAck.tcpHeader[1]), 2192617645U);
  EXPECT_EQ(ntohl(synAck.tcpHeader[2]), 4218569608U);
  EXPECT_FALSE(synAck.outgoing);

  const TPacketInfo& firstData = records[3];
  EXPECT_EQ(firstData.frameLength, 67);
  EXPECT_EQ(firstData.tcpFlags & 0x1FF, 0x018);
  EXPECT_EQ(firstData.dataLength, 1);
  EXPECT_EQ(firstData.captureTime, localStamp(1267575145, 319931));
}

TEST(OfflineSource, PaddedFramesCarryNoPayload) {
  const auto path = sharedCapture("w3l_onevsone-game.pcap");
  REQUIRE_SHARED_CAPTURE(path);
  const std::vector<TPacketInfo> records = firstRecords(path, 3);
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].frameLength, 62);
  EXPECT_EQ(records[0].portSource, 6112);
  EXPECT_EQ(records[0].portDest, 1045);
  EXPECT_EQ(records[0].data, (Bytes{0xFF, 0x25, 0x08, 0x00, 0x46, 0x28, 0xFA, 0x05}));
  EXPECT_EQ(records[0].etherSource, (test::Mac{0x00, 0x1C, 0x10, 0x03, 0xE0, 0xE4}));
  EXPECT_EQ(records[0].etherDest, (test::Mac{0x00, 0x11, 0xD8, 0xEC, 0xC4, 0x82}));
  EXPECT_FALSE(records[0].outgoing);
  EXPECT_TRUE(records[1].outgoing);
  // 60 bytes on the wire, 54 of them headers: the rest is link padding.
  EXPECT_EQ(records[2].frameLength, 60);
  EXPECT_EQ(records[2].dataLength, 0);
  EXPECT_TRUE(records[2].data.empty());
}

TEST(OfflineSource, LoopbackLinkFieldsMatchTheDissector) {
  const auto path = sharedCapture("wc3samples_lobby_join.pcapng");
  REQUIRE_SHARED_CAPTURE(path);
  const std::vector<TPacketInfo> records = firstRecords(path, 1);
  ASSERT_EQ(records.size(), 1U);
  const TPacketInfo& first = records[0];
  // 129 bytes behind a 4-byte loopback header, counted behind Ethernet's 14.
  EXPECT_EQ(first.frameLength, 139);
  EXPECT_EQ(first.etherType, 0x0800);
  EXPECT_EQ(first.portSource, 54044);
  EXPECT_EQ(first.portDest, 16000);
  EXPECT_EQ(first.tcpFlags & 0x1FF, 0x018);
  EXPECT_EQ(ntohl(first.tcpHeader[1]), 1137877740U);
  EXPECT_EQ(ntohl(first.tcpHeader[2]), 3079643099U);
  EXPECT_EQ(first.dataLength, 45);
  ASSERT_GE(first.data.size(), 4U);
  EXPECT_EQ(Bytes(first.data.begin(), first.data.begin() + 4), (Bytes{0xF7, 0x1E, 0x2D, 0x00}));
  EXPECT_EQ(first.captureTime, localStamp(1593315883, 667333));
}

TEST(OfflineSource, OptionsChooseLocalAddressAndIgnoredAddresses) {
  const auto path = sharedCapture("w3l_onevsone-game.pcap");
  REQUIRE_SHARED_CAPTURE(path);
  TOfflineSource source{path};
  TCaptureOptions options;
  options.localAddress = "201.240.171.56";
  options.ignoreAddresses = {"", "not an address", " 200.51.203.231 "};
  Totals totals;
  const TReadResult result = source.readAll(options, summing(totals));
  EXPECT_TRUE(result.ok()) << result.error;
  // 157 frames to or from the ignored server; the game peer sent 1323.
  EXPECT_EQ(result.delivered, 2808U - 157U);
  EXPECT_EQ(totals.outgoing, 1323U);
  EXPECT_EQ(source.localAddress(), "201.240.171.56");
}

TEST(OfflineSource, ReadsOnItsOwnThread) {
  const auto path = sharedCapture("w3l_account-creation.pcap");
  REQUIRE_SHARED_CAPTURE(path);
  TOfflineSource source{path};
  std::mutex mutex;
  std::condition_variable done;
  std::size_t seen = 0;
  ASSERT_TRUE(source.start({}, [&](const TPacketInfo&) {
    std::lock_guard lock{mutex};
    ++seen;
    done.notify_all();
  })) << source.lastError();
  EXPECT_EQ(source.localAddress(), "192.168.1.2");
  {
    std::unique_lock lock{mutex};
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds{30}, [&] { return seen == 347; }));
  }
  while (source.connected()) {  // the reader ends by itself at the end of the file
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
  }
  EXPECT_EQ(source.lastError(), "");
  EXPECT_EQ(source.delivered(), 347U);
  // After a threaded reading ended (not stopped), a straight one reads the file again.
  const TReadResult again = source.readAll([](const TPacketInfo&) {});
  EXPECT_EQ(again.delivered, 347U) << again.error;
  source.stop();
  EXPECT_FALSE(source.connected());
  // Started again, it reads the file again.
  ASSERT_TRUE(source.start({}, [&](const TPacketInfo&) {
    std::lock_guard lock{mutex};
    ++seen;
    done.notify_all();
  }));
  std::unique_lock lock{mutex};
  EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds{30}, [&] { return seen == 2 * 347; }));
}

// ---- generated files ------------------------------------------------------------

Bytes frameWithPayload(std::size_t payload) {
  return test::ethernet(test::ipv4(test::IpHeaderFields{}, test::tcp({}, Bytes(payload, 0x5A))));
}

TEST(OfflineSource, CutRecordsKeepWhatWasCaptured) {
  const test::TempFile file{"cut"};
  test::writeCaptureFile(file.path(), DLT_EN10MB,
                         {test::fileRecord(frameWithPayload(100), 1'600'000'000, 0, 64), test::fileRecord(frameWithPayload(100))});
  std::vector<TPacketInfo> records;
  TOfflineSource source{file.path()};
  const TReadResult result = source.readAll([&](const TPacketInfo& record) { records.push_back(record); });
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].frameLength, 154);
  EXPECT_EQ(records[0].dataLength, 64 - 54);
  EXPECT_EQ(records[0].data, Bytes(10, 0x5A));
  EXPECT_EQ(records[1].dataLength, 100);
  // No SYN in the file: the first packet's sender is the local address.
  EXPECT_EQ(source.localAddress(), "192.168.1.2");
  EXPECT_TRUE(records[0].outgoing);
}

TEST(OfflineSource, LocalAddressFromTheFirstSynWithoutAck) {
  test::IpHeaderFields fromServer;
  fromServer.source = {10, 0, 0, 9};
  fromServer.dest = {10, 0, 0, 7};
  test::IpHeaderFields fromClient;
  fromClient.source = {10, 0, 0, 7};
  fromClient.dest = {10, 0, 0, 9};
  test::TcpHeaderFields syn;
  syn.flags = 0x02;
  test::TcpHeaderFields synAck;
  synAck.flags = 0x12;
  const test::TempFile file{"syn"};
  test::writeCaptureFile(file.path(), DLT_EN10MB,
                         {test::fileRecord(test::ethernet(test::ipv4(fromServer, test::tcp({}, {})))),
                          test::fileRecord(test::ethernet(test::ipv4(fromServer, test::tcp(synAck, {})))),
                          test::fileRecord(test::ethernet(Bytes(28, 1), 0x0806)),
                          test::fileRecord(test::ethernet(test::ipv4(fromClient, test::tcp(syn, {}))))});
  EXPECT_EQ(TOfflineSource::findLocalAddress(file.path()), parseIpv4("10.0.0.7"));

  const test::TempFile noIp{"noip"};
  test::writeCaptureFile(noIp.path(), DLT_EN10MB, {test::fileRecord(test::ethernet(Bytes(28, 1), 0x0806))});
  EXPECT_FALSE(TOfflineSource::findLocalAddress(noIp.path()).has_value());
  TOfflineSource source{noIp.path()};
  EXPECT_EQ(source.readAll([](const TPacketInfo&) {}).delivered, 1U);
  EXPECT_EQ(source.localAddress(), "");
}

TEST(OfflineSource, PacedReadingKeepsTheFilesGaps) {
  const test::TempFile file{"paced"};
  test::writeCaptureFile(file.path(), DLT_EN10MB,
                         {test::fileRecord(frameWithPayload(1), 100, 0),
                          test::fileRecord(frameWithPayload(2), 100, 60'000),
                          test::fileRecord(frameWithPayload(3), 100, 120'000),
                          // A stamp that goes back is due at once.
                          test::fileRecord(frameWithPayload(4), 99, 0)});
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  TOfflineSource paced{file.path(), true};
  const TReadResult result = paced.readAll([&](const TPacketInfo&) { arrivals.push_back(std::chrono::steady_clock::now()); });
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(arrivals.size(), 4U);
  // Never sooner than the file says (a lower bound only: a busy machine may be later).
  EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds{59});
  EXPECT_GE(arrivals[2] - arrivals[0], std::chrono::milliseconds{119});
}

TEST(OfflineSource, StopEndsAPacedWaitAtOnce) {
  const test::TempFile file{"gap"};
  // An hour between the two records: only a stop that wakes the wait ends this test.
  test::writeCaptureFile(file.path(), DLT_EN10MB,
                         {test::fileRecord(frameWithPayload(1), 100), test::fileRecord(frameWithPayload(2), 3700)});
  TOfflineSource source{file.path(), true};
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t seen = 0;
  ASSERT_TRUE(source.start({}, [&](const TPacketInfo&) {
    std::lock_guard lock{mutex};
    ++seen;
    arrived.notify_all();
  }));
  {
    std::unique_lock lock{mutex};
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds{30}, [&] { return seen == 1; }));
  }
  EXPECT_TRUE(source.connected());
  EXPECT_FALSE(source.start({}, [](const TPacketInfo&) {}));
  EXPECT_EQ(source.lastError(), TOfflineSource::kAlreadyRunning);
  source.stop();
  EXPECT_FALSE(source.connected());
  EXPECT_EQ(source.delivered(), 1U);
  source.stop();  // twice is harmless
}

TEST(OfflineSource, ASinkThatThrowsDoesNotEndTheThreadedRead) {
  const test::TempFile file{"throw"};
  test::writeCaptureFile(file.path(), DLT_EN10MB,
                         {test::fileRecord(frameWithPayload(1)), test::fileRecord(frameWithPayload(2)), test::fileRecord(frameWithPayload(3))});
  TOfflineSource source{file.path()};
  std::mutex mutex;
  std::vector<std::int32_t> lengths;
  ASSERT_TRUE(source.start({}, [&](const TPacketInfo& record) {
    std::lock_guard lock{mutex};
    lengths.push_back(record.dataLength);
    if (record.dataLength == 1) {
      throw std::runtime_error("failing on purpose");
    }
  }));
  while (source.connected()) {
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
  }
  source.stop();
  std::lock_guard lock{mutex};
  EXPECT_EQ(lengths, (std::vector<std::int32_t>{1, 2, 3}));
}

// ---- broken files ---------------------------------------------------------------

TEST(OfflineSource, BrokenFilesGiveAnError) {
  const test::TempFile good{"good"};
  test::writeCaptureFile(good.path(), DLT_EN10MB,
                         {test::fileRecord(frameWithPayload(10)), test::fileRecord(frameWithPayload(20)), test::fileRecord(frameWithPayload(30))});
  const Bytes whole = test::readBytes(good.path());
  ASSERT_GT(whole.size(), 24U + 16U);

  const struct {
    const char* name;
    Bytes content;
    std::size_t deliveredBeforeError;
  } cases[] = {
      {"empty", {}, 0},
      {"garbage", Bytes(200, 0xA5), 0},
      {"text", test::text("this is not a capture file\n"), 0},
      {"header_cut", Bytes(whole.begin(), whole.begin() + 10), 0},
      {"record_header_cut", Bytes(whole.begin(), whole.begin() + 24 + 8), 0},
      {"last_record_cut", Bytes(whole.begin(), whole.end() - 5), 2},
      {"pcapng_magic_only", Bytes{0x0A, 0x0D, 0x0D, 0x0A, 0x1C, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempFile broken{std::string{"broken_"} + c.name};
    test::writeBytes(broken.path(), c.content);
    TOfflineSource source{broken.path()};
    const TReadResult result = source.readAll([](const TPacketInfo&) {});
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.delivered, c.deliveredBeforeError);
    // Started on its thread, the same file is refused or ends with the error.
    TOfflineSource threaded{broken.path()};
    if (threaded.start({}, [](const TPacketInfo&) {})) {
      while (threaded.connected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
      }
      threaded.stop();
    }
    EXPECT_FALSE(threaded.lastError().empty());
  }
}

TEST(OfflineSource, MissingFileAndUnreadableLinkType) {
  TOfflineSource missing{std::filesystem::temp_directory_path() / "tessa_capture_no_such_file.pcap"};
  EXPECT_FALSE(missing.readAll([](const TPacketInfo&) {}).ok());
  EXPECT_FALSE(missing.start({}, [](const TPacketInfo&) {}));
  EXPECT_FALSE(missing.lastError().empty());
  EXPECT_FALSE(missing.connected());

  const test::TempFile radio{"radio"};
  test::writeCaptureFile(radio.path(), DLT_IEEE802_11, {test::fileRecord(Bytes(40, 0))});
  TOfflineSource source{radio.path()};
  const TReadResult result = source.readAll([](const TPacketInfo&) {});
  EXPECT_NE(result.error.find("Unsupported link type"), std::string::npos) << result.error;
  EXPECT_EQ(result.delivered, 0U);
}

TEST(OfflineSource, EveryLinkTypeTheDecoderReads) {
  const Bytes packet = test::ipv4(test::IpHeaderFields{}, test::tcp({}, test::text("abc")));
  const struct {
    int dlt;
    Bytes frame;
  } cases[] = {
      {DLT_EN10MB, test::ethernet(packet)},         {DLT_LINUX_SLL, test::sll(packet, 4)},
      {DLT_LINUX_SLL2, test::sll2(packet, 4)},      {DLT_NULL, test::nullLink(packet, 2, false)},
      {DLT_LOOP, test::nullLink(packet, 2, true)},  {DLT_RAW, packet},
      {DLT_IPV4, packet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dlt);
    const test::TempFile file{"link" + std::to_string(c.dlt)};
    test::writeCaptureFile(file.path(), c.dlt, {test::fileRecord(c.frame)});
    std::vector<Bytes> payloads;
    TOfflineSource source{file.path()};
    const TReadResult result = source.readAll([&](const TPacketInfo& record) { payloads.push_back(record.data); });
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(payloads, std::vector<Bytes>{test::text("abc")});
  }
}

}  // namespace
}  // namespace tessa::watch
