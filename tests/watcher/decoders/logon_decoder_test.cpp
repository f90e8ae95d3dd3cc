// The client's Battle.net log-on (FF 50) sets the game version the next live
// replay is made for; anything but a sane Warcraft III version changes
// nothing.
#include "watcher/decoders/logon_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/log.h"
#include "support/shared_data.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/offline_source.h"
#include "watcher/decoders/decoder_fixtures.h"
#include "watcher/framework/event_chain.h"

namespace tessa::watch {
namespace {

using test::Body;
using test::FakeSide;

constexpr std::uint8_t kDefaultVersion = 21;
constexpr std::uint32_t kPlatformX86 = 0x49583836;     // "IX86"
constexpr std::uint32_t kProductDiablo2 = 0x44324456;  // "D2DV"

/// A log-on as the client sends it; `words` cuts it after that many of the
/// four leading words (protocol, platform, product, version).
Body logon(std::uint32_t product, std::uint32_t version, int words = 9) {
  Body body;
  const std::uint32_t leading[] = {0, kPlatformX86, product, version};
  for (int i = 0; i < words && i < 4; ++i) {
    body.u32(leading[i]);
  }
  if (words > 4) {
    // Language, local address, time zone, locale, language id, country.
    body.u32(0x53457365).u32(0x0201A8C0).u32(180).u32(0x2C0A).u32(0x2C0A).text("ARG").text("Argentina");
  }
  return body;
}

struct LogonFixture : ::testing::Test {
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  TLoopDispatcher dispatcher;
  test::FakeLiveLog live;
  TWatcherFramework framework{dispatcher, std::make_unique<test::FakeLiveMaker>(live)};
  TPlugBnetLogon& decoder = framework.install(std::make_unique<TPlugBnetLogon>());
  std::shared_ptr<FakeSide> side = std::make_shared<FakeSide>("192.168.1.2", 34009);
};

struct LogonCase {
  const char* name;
  Body body;
  std::uint8_t direction;
  std::uint8_t expected;
  bool logged;  // a log line tells that the value was refused
};

TEST_F(LogonFixture, TakesOnlySaneWarcraftVersionsSentByThisMachine) {
  const LogonCase cases[] = {
      {"frozen throne 1.24", logon(kProductFrozenThrone, 24), kDirectionSent, 24, false},
      {"reign of chaos 1.26", logon(kProductReignOfChaos, 26), kDirectionSent, 26, false},
      {"lowest", logon(kProductFrozenThrone, 1), kDirectionSent, 1, false},
      {"highest", logon(kProductFrozenThrone, 99), kDirectionSent, 99, false},
      {"zero", logon(kProductFrozenThrone, 0), kDirectionSent, kDefaultVersion, true},
      {"one hundred", logon(kProductFrozenThrone, 100), kDirectionSent, kDefaultVersion, true},
      // Only the low byte would look sane: the word as a whole is not.
      {"high bits set", logon(kProductFrozenThrone, 0x1A000018), kDirectionSent, kDefaultVersion, true},
      {"another game", logon(kProductDiablo2, 13), kDirectionSent, kDefaultVersion, false},
      // The server's answer shares the id and has a logon type where the
      // client has its protocol id: it is never read as a version.
      {"received", logon(kProductFrozenThrone, 24), kDirectionReceived, kDefaultVersion, false},
      {"cut before the version", logon(kProductFrozenThrone, 24, 3), kDirectionSent, kDefaultVersion, true},
      {"cut inside the version", Body(logon(kProductFrozenThrone, 24, 3)).u16(24), kDirectionSent, kDefaultVersion,
       true},
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetDiagnosticsForTesting();
    framework.env().gameVersion = kDefaultVersion;
    framework.analyzer().dispatch(c.body.packet(0xFF, 0x50, c.direction, side));
    EXPECT_EQ(framework.env().gameVersion, c.expected);
    EXPECT_EQ(getLog().find("Bnet Logon: game version") != std::string::npos, c.logged) << getLog();
  }
  // The header alone names no product.
  resetDiagnosticsForTesting();
  TpacketData bare = test::packetOf({0xFF, 0x50, 4, 0}, kDirectionSent);
  bare.connection = side;
  framework.analyzer().dispatch(bare);
  EXPECT_EQ(framework.env().gameVersion, kDefaultVersion);
  EXPECT_EQ(getLog(), "");
}

TEST_F(LogonFixture, ARefusedValueKeepsTheVersionTakenBefore) {
  decoder.analyse(logon(kProductFrozenThrone, 24).packet(0xFF, 0x50, kDirectionSent, side));
  decoder.analyse(logon(kProductFrozenThrone, 0).packet(0xFF, 0x50, kDirectionSent, side));
  EXPECT_EQ(framework.env().gameVersion, 24);
  EXPECT_NE(getLog().find("keeping version 24"), std::string::npos) << getLog();
}

TEST_F(LogonFixture, ActsWhileDisabled) {
  decoder.setEnabled(false);
  decoder.analyse(logon(kProductFrozenThrone, 26).packet(0xFF, 0x50, kDirectionSent, side));
  EXPECT_EQ(framework.env().gameVersion, 26);
}

TEST_F(LogonFixture, TheGameStartAsksForTheVersionOfTheLogon) {
  TMcpEnv& env = framework.env();
  env.gameStarted(TDateTime{1000});
  EXPECT_EQ(live.made, 1);
  EXPECT_EQ(live.version, kDefaultVersion) << "no log-on seen: the default";

  framework.analyzer().dispatch(logon(kProductFrozenThrone, 24).packet(0xFF, 0x50, kDirectionSent, side));
  env.resetGame();
  env.gameStarted(TDateTime{2000});
  EXPECT_EQ(live.made, 2);
  EXPECT_EQ(live.version, 24);
  // A new game keeps the client's version.
  env.resetGame();
  env.gameStarted(TDateTime{3000});
  EXPECT_EQ(live.version, 24);
}

TEST_F(LogonFixture, TheAccountCreationCaptureTellsVersion24) {
  const std::filesystem::path file = ::tessa::test::sharedDir() / "data" / "pcap" / "w3l_account-creation.pcap";
  if (!std::filesystem::is_regular_file(file)) {
    GTEST_SKIP() << "shared capture not found at " << file.string() << " (skipping)";
  }
  (void)installCaptureChain(framework);
  // Version 1.24's client; the server's answer (received) is left alone.
  TOfflineSource source(file);
  const TReadResult read = source.readAll([&](const TPacketInfo& packet) { framework.processCaptured(packet); });
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(framework.env().gameVersion, 24);
  EXPECT_EQ(getLog().find("Bnet Logon"), std::string::npos) << getLog();
}

}  // namespace
}  // namespace tessa::watch
