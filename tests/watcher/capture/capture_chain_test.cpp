// The shared captures read through the offline source and the whole capture
// chain. The bytes each direction of every TCP stream delivers are compared
// with an independent reading of the same files: the SHA-256 of each
// direction's bytes as Wireshark's dissector reassembles them ("tshark -q -z
// follow,tcp,raw,N", recorded once). The protocol packets cut per signature
// are those a straight walk over the dissector's bytes finds. A capture saved
// as a capture file and loaded again gives the same records and packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/sha256.h"
#include "support/shared_data.h"
#include "watcher/capture/shared_capture_figures.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/frame_decoder.h"
#include "watcher/capture/offline_source.h"
#include "watcher/framework/event_chain.h"

namespace tessa::watch {
namespace {

std::filesystem::path captureFile(const char* name) { return test::sharedDir() / "data" / "pcap" / name; }

// The recorded figures for one direction of one connection. `from` and `to` are spelled as
// endpoint() spells them, because from + "->" + to is the key looked up in ChainRun::streams.
struct DirectionFigure {
  const char* capture;
  const char* from;
  const char* to;
  std::uint64_t bytes;
  const char* sha256;
};

// Every direction that carries bytes; directions without payload are left out.
const DirectionFigure kDirections[] = {
    {"w3l_account-creation.pcap", "192.168.1.2:34009", "200.51.203.231:6112", 1248, "59746d61e5b9548376697cc0d43f7aa3b5dbc35484b715b16bbf8edf354902b4"},
    {"w3l_account-creation.pcap", "200.51.203.231:6112", "192.168.1.2:34009", 20430, "51ae9243fc32ee27a52ddc3a9a81693238f037ef18073cb58882dae10b3edb92"},
    {"w3l_account-creation.pcap", "192.168.1.2:34010", "200.51.203.231:6112", 97, "69bf4f2bd1faa2d8bfcf12f57e7cdd29cadb7b1c7a01d0e8f20a955acd0fc282"},
    {"w3l_account-creation.pcap", "200.51.203.231:6112", "192.168.1.2:34010", 1447, "0ba92ab041d589b10ebb3da43af08a212447787b068221c0d0bce7a9c404a5e7"},
    {"w3l_account-creation.pcap", "192.168.1.2:34011", "200.51.203.231:6112", 93, "26cc5eafe3307becdd19cba9d353d69bd28d60e851c1a0aa2d28100c040ecde9"},
    {"w3l_account-creation.pcap", "200.51.203.231:6112", "192.168.1.2:34011", 1443, "1e89ffc3dc7cfa981bfab9e035e0c0f30020ecee82b6a0b276d503b739162061"},
    {"w3l_account-creation.pcap", "192.168.1.2:34012", "200.51.203.231:6112", 96, "dfc038137c607a105eac1969ac4f8dd1aec09f90b4b8f826f48b8d69f15b5c54"},
    {"w3l_account-creation.pcap", "200.51.203.231:6112", "192.168.1.2:34012", 402, "ba7222b7c1e19eb6d2cddd167784a996b80029e605f1210018cbde4de462e60e"},
    {"w3l_account-creation.pcap", "192.168.1.2:34013", "200.51.203.231:6112", 88, "34c247324510cdd8440e80c3e63567fe509eefa7cfbc605434d20c0d5bbb2eb2"},
    {"w3l_account-creation.pcap", "200.51.203.231:6112", "192.168.1.2:34013", 36974, "4225a5a45907375ccda786b1a5aa3b9036b6a323a260a15648cefa53297cda51"},
    {"w3l_account-creation.pcap", "192.168.1.2:45496", "200.51.203.231:6112", 91, "f25d75f0736bdc99933b6186b9f619a6a24f443edc5cce1adfe9e5178e400c82"},
    {"w3l_account-creation.pcap", "200.51.203.231:6112", "192.168.1.2:45496", 398, "c05391fbec1ad15d4acf677d3dd32b649cf7513de69e43b51259cdd4188b48d1"},
    {"w3l_onevsone-game.pcap", "200.51.203.231:6112", "192.168.1.2:1045", 23043, "776e751f1ae7b7cec10ffdca7b9dc1dc15f69712e02047d0c8b492bdb7da2289"},
    {"w3l_onevsone-game.pcap", "192.168.1.2:1045", "200.51.203.231:6112", 605, "59ff6d855ded4bb4f13f589cbc0ed3f500d9f82ff46515c187dc53e1c84e9c60"},
    {"w3l_onevsone-game.pcap", "192.168.1.2:1052", "200.51.203.231:6200", 251, "6329d69114b3175fc435cdfce8cd1461e3bbfb8ed2037fa797004a061d65800a"},
    {"w3l_onevsone-game.pcap", "200.51.203.231:6200", "192.168.1.2:1052", 163, "6b40a0e77d49c2caca6b87cc014ee516156b00dd148af7aabda291316a3223b5"},
    {"w3l_onevsone-game.pcap", "192.168.1.2:1053", "201.240.171.56:6112", 44342, "8d2fa2d9523d921a7427902ec6383b27481b9fa639c57b82709777dffe6fcc35"},
    {"w3l_onevsone-game.pcap", "201.240.171.56:6112", "192.168.1.2:1053", 52007, "f267852b06ce68663832cbb1417205fb64a6f13e131a15087a2db3c99f28326d"},
    {"wc3samples_lobby_join.pcapng", "192.168.1.6:54044", "192.168.1.6:16000", 157, "0ad05470465e9d6b41bfa559567f5cd7a40d01d00c4246d33781a0d43a8ad631"},
    {"wc3samples_lobby_join.pcapng", "192.168.1.6:16000", "192.168.1.6:54044", 371, "9b356991efee17289ddb678767eb143cc83d52fd2dfb59db3d4f34d9981818f3"},
};

using ::tessa::test::CaptureFigures;
using ::tessa::test::kSharedCaptureFigures;
using ::tessa::test::SignatureCounts;

std::string endpoint(std::uint32_t ip, std::int32_t port) { return dottedAddress(ip) + ":" + std::to_string(port); }

// Gives the first two bytes as the key used in SignatureCounts, so F7 1E becomes "F7 1E". The
// packet must hold at least two bytes; the five characters and the closing null fit in `text`.
std::string signatureOf(const TpacketData& packet) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X %02X", packet.data[0], packet.data[1]);
  return text;
}

/// What one pass of a capture through the chain gave.
struct ChainRun {
  std::map<std::string, test::Sha256> streams;  // "from->to" -> its bytes
  SignatureCounts packets;
  std::vector<TpacketData> cut;
  std::size_t records = 0;
};

/// Runs every record of `file` down `chain` (recording them), keeping the
/// bytes each direction delivers and the packets cut.
ChainRun runFile(const TCaptureChain& chain, const std::filesystem::path& file) {
  ChainRun run;
  // Names the direction of the record being processed. The tap is not told the receiver, so it
  // relies on the callback below setting this before processCaptured() runs.
  std::string direction;
  // The tap refers to locals of this call and stays set on the handler afterwards. More packets
  // may go down the same chain only through another runFile(), which sets a new tap before it
  // feeds anything.
  chain.handler.setStreamTap([&](const TTcpSocket& sender, std::span<const std::uint8_t> bytes) {
    // The sender must be the source of the current record. Bytes delivered for the other direction
    // would otherwise be hashed under the wrong key.
    EXPECT_EQ(direction.substr(0, direction.find("->")), sender.address());
    // The first delivery creates the hasher, so a direction that delivers nothing has no entry.
    // The comparison of the number of streams with the recorded directions depends on this.
    run.streams[direction].update(bytes);
  });
  // Has to be on before the first record is read, since the save test takes its records from the
  // loader.
  chain.loader.setRecording(true);
  TOfflineSource source(file);
  const TReadResult read = source.readAll([&](const TPacketInfo& packet) {
    direction = endpoint(packet.ipSource, packet.portSource) + "->" + endpoint(packet.ipDest, packet.portDest);
    if (auto packets = chain.capturer.processCaptured(packet)) {
      for (TpacketData& one : *packets) {
        // Counted before the move on the next line, which may leave the packet without its bytes.
        // One record can complete several packets, and they are kept in the order they were cut.
        ++run.packets[signatureOf(one)];
        run.cut.push_back(std::move(one));
      }
    }
  });
  // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(read.ok()) << read.error;
  run.records = read.delivered;
  return run;
}

/// A framework with the capture chain installed.
struct ChainUnderTest {
  // The order of the members matters: the framework is built on the dispatcher, and the chain is
  // installed into the framework. Destruction runs the other way round.
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  TCaptureChain chain = installCaptureChain(framework);
};

class CaptureChain : public ::testing::Test {
 protected:
  // A skip raised in SetUp() keeps the test body from running, so the tests below need no check of
  // their own for the folder.
  void SetUp() override {
    if (!std::filesystem::is_directory(test::sharedDir() / "data" / "pcap")) {
      GTEST_SKIP() << "../shared/data/pcap is absent: the shared captures are not here";
    }
  }
};

// Checks the hasher by itself, so that a wrong digest in the stream test points to the capture
// chain and not to the hashing.
TEST(Sha256, KnownDigests) {
  const auto digest = [](const std::string& text) {
    return test::sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes fed in uneven pieces cross every block boundary case.
  test::Sha256 hash;
  // 997 is 15 * 64 + 37, and 37 is odd, so successive pieces begin at each of the 64 offsets
  // within a block.
  const std::string piece(997, 'a');
  std::size_t fed = 0;
  while (fed < 1'000'000) {
    // 1003 whole pieces make 999,991 bytes, so the last piece is cut to 9.
    const std::size_t take = std::min(piece.size(), 1'000'000 - fed);
    hash.update({reinterpret_cast<const std::uint8_t*>(piece.data()), take});
    fed += take;
  }
  EXPECT_EQ(hash.hexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(CaptureChain, EveryStreamDeliversTheDissectorsBytes) {
  for (const CaptureFigures& capture : kSharedCaptureFigures) {
    SCOPED_TRACE(capture.capture);
    // Each capture gets a chain of its own: connections must not carry over.
    ChainUnderTest under;
    ChainRun run = runFile(under.chain, captureFile(capture.capture));
    EXPECT_EQ(run.records, capture.records);
    EXPECT_EQ(run.packets, capture.packets);

    // Counts the recorded directions of this capture. Each of them is looked up in the run, and
    // the equal count at the end then shows that the run delivered no direction beyond them.
    std::size_t expectedDirections = 0;
    for (const DirectionFigure& figure : kDirections) {
      // The std::string makes this a comparison of the text; two character pointers would be
      // compared by address.
      if (std::string(figure.capture) != capture.capture) continue;
      ++expectedDirections;
      const std::string key = std::string(figure.from) + "->" + figure.to;
      SCOPED_TRACE(key);
      auto found = run.streams.find(key);
      // Fatal, because the next lines read through the iterator.
      ASSERT_NE(found, run.streams.end());
      EXPECT_EQ(found->second.length(), figure.bytes);
      EXPECT_EQ(found->second.hexDigest(), figure.sha256);
    }
    EXPECT_EQ(run.streams.size(), expectedDirections);
  }
}

// Both captures go down one chain here on purpose: the first must leave the flag unset, and the
// second must set it. The handler's own flag and the environment element "bnetconfound" have to
// agree at the end.
TEST_F(CaptureChain, BattleNetConnectionFoundOnceAServerSpeaks) {
  ChainUnderTest under;
  TPrimaryData& found = under.framework.env().element("bnetconfound");
  EXPECT_FALSE(under.chain.handler.bnetConnectionFound());
  runFile(under.chain, captureFile("wc3samples_lobby_join.pcapng"));
  EXPECT_FALSE(under.chain.handler.bnetConnectionFound()) << "a lobby on a game port is no Battle.net server";
  runFile(under.chain, captureFile("w3l_onevsone-game.pcap"));
  EXPECT_TRUE(under.chain.handler.bnetConnectionFound());
  // Starts as false, so the last check holds only if getBoolean() has really written true.
  bool value = false;
  EXPECT_TRUE(found.getBoolean(value));
  EXPECT_TRUE(value);
}

// Follows one capture along two ways: live through the chain, and from the saved file into a
// second chain. The records and the packets cut from them must agree one by one and in the same
// order.
TEST_F(CaptureChain, SavedAndLoadedAgainGivesTheSameRecordsAndPackets) {
  test::ScratchFolder folder("capture_chain");
  for (const CaptureFigures& capture : kSharedCaptureFigures) {
    SCOPED_TRACE(capture.capture);
    ChainUnderTest live;
    const ChainRun run = runFile(live.chain, captureFile(capture.capture));
    // Guards the comparison below: if nothing had been recorded, two empty lists would agree and
    // the test would prove nothing.
    ASSERT_EQ(live.chain.loader.packetCount(), capture.records);
    const std::filesystem::path saved = folder.path() / (std::string(capture.capture) + ".ccap");
    ASSERT_TRUE(live.chain.loader.saveFile(saved));

    // A fresh chain, so its records and packets can come only from the file and no connection
    // state is left from the live run.
    ChainUnderTest again;
    ASSERT_TRUE(again.chain.loader.loadFile(saved));
    const std::vector<TPacketInfo> before = live.chain.loader.records();
    const std::vector<TPacketInfo> after = again.chain.loader.records();
    // The sizes are compared fatally first, since the loop indexes both lists by the length of
    // one.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      // Every field, the link-layer ones and the header copies included.
      EXPECT_TRUE(after[i] == before[i]) << "record " << i;
    }
    // These packets were cut while loading, from the loaded records, and are held against those
    // the live run returned record by record.
    const std::vector<TpacketData>& cutLoaded = again.chain.loader.packetData();
    ASSERT_EQ(cutLoaded.size(), run.cut.size());
    for (std::size_t i = 0; i < run.cut.size(); ++i) {
      EXPECT_EQ(cutLoaded[i].data, run.cut[i].data) << i;
      EXPECT_EQ(cutLoaded[i].direction, run.cut[i].direction) << i;
      EXPECT_EQ(cutLoaded[i].captureTime, run.cut[i].captureTime) << i;
    }
  }
}

}  // namespace
}  // namespace tessa::watch
