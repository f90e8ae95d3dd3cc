// The realm resolver against a fake DNS server on 127.0.0.1: every resolver
// here is pointed at it (or at no server at all), so no real DNS server is
// ever asked.
#include "watcher/realms/bnet_resolver.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "watcher/realms/fake_dns_server.h"

namespace tessa::watch {
namespace {

using test::FakeDnsServer;
using Entries = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// The four realm hosts as the fake server knows them: Northrend's and
// Azeroth's hosts share 10.0.0.3; asia.battle.net is unknown to it.
FakeDnsServer::Table realmTable() {
  return {
      {"europe.battle.net", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"uswest.battle.net", {"10.0.1.1"}},
      {"useast.battle.net", {"10.0.0.3", "10.0.2.1"}},
  };
}

TBnetResolverOptions pointedAt(const FakeDnsServer& server, std::chrono::milliseconds timeout = 4000ms) {
  TBnetResolverOptions options;
  options.server = server.endpoint();
  options.timeout = timeout;
  return options;
}

int countLines(const std::string& log, std::string_view line) {
  int count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

class ResolvConfFile {
 public:
  explicit ResolvConfFile(const std::string& text) {
    path_ = std::filesystem::temp_directory_path() /
            ("tessa-resolv-" + std::to_string(::getpid()) + "-" + std::to_string(next_++) + ".conf");
    std::ofstream(path_) << text;
  }
  ~ResolvConfFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ResolvConfFile(const ResolvConfFile&) = delete;
  ResolvConfFile& operator=(const ResolvConfFile&) = delete;
  [[nodiscard]] std::string path() const { return path_.string(); }

 private:
  static inline int next_ = 0;
  std::filesystem::path path_;
};

TEST(BnetResolver, FillsTheRealmsInRegistrationOrderAndAnswerOrder) {
  FakeDnsServer server(realmTable());
  TBnetResolver resolver(pointedAt(server));
  ASSERT_EQ(resolver.dnsServer(), server.endpoint());
  resolver.fill();

  EXPECT_EQ(server.asked(), (std::vector<std::string>{"europe.battle.net", "uswest.battle.net", "useast.battle.net",
                                                      "asia.battle.net"}));
  EXPECT_EQ(resolver.entries(), (Entries{{"10.0.0.1", "Northrend"},
                                         {"10.0.0.2", "Northrend"},
                                         {"10.0.0.3", "Northrend"},
                                         {"10.0.1.1", "Lordaeron"},
                                         {"10.0.0.3", "Azeroth"},
                                         {"10.0.2.1", "Azeroth"}}));
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.2", "Northrend"},
      {"10.0.0.3", "Northrend"},       // shared with Azeroth: the realm registered first
      {"10.0.1.1", "Lordaeron"},
      {"10.0.2.1", "Azeroth"},
      {"10.0.9.9", "Unknown Realm"},   // no host resolved to it
      {"", "Unknown Realm"},
      {"10.0.0.30", "Unknown Realm"},  // whole text compared, not a prefix
      {"10.0.0.", "Unknown Realm"},
  };
  // clang-format on
  for (const auto& [address, realm] : cases) {
    EXPECT_EQ(resolver.realmOf(address), realm) << address;
  }
}

TEST(BnetResolver, AddRealmKeepsDuplicatesAndAHostThatDoesNotResolveAddsNothing) {
  FakeDnsServer server({{"twice.realm.test", {"192.0.2.5", "192.0.2.4", "192.0.2.5"}}, {"empty.realm.test", {}}});
  TBnetResolver resolver(pointedAt(server));
  resolver.addRealm("Missing", "missing.realm.test");  // NXDOMAIN
  resolver.addRealm("Empty", "empty.realm.test");      // no records
  resolver.addRealm("Twice", "twice.realm.test");
  resolver.addRealm("Later", "twice.realm.test");
  EXPECT_EQ(resolver.entries(), (Entries{{"192.0.2.5", "Twice"},
                                         {"192.0.2.4", "Twice"},
                                         {"192.0.2.5", "Twice"},
                                         {"192.0.2.5", "Later"},
                                         {"192.0.2.4", "Later"},
                                         {"192.0.2.5", "Later"}}));
  EXPECT_EQ(resolver.realmOf("192.0.2.4"), "Twice");
  EXPECT_EQ(server.asked().size(), 4u);
}

TEST(BnetResolver, AServerThatNeverAnswersEndsTheFillWithinTheTimeout) {
  FakeDnsServer server(realmTable(), FakeDnsServer::Mode::Silent);
  constexpr auto kTimeout = 400ms;
  TBnetResolver resolver(pointedAt(server, kTimeout));
  const auto start = std::chrono::steady_clock::now();
  resolver.fill();
  const auto took = std::chrono::steady_clock::now() - start;
  // One timeout for the whole fill, not one per realm; the margin is for a
  // loaded machine.
  EXPECT_LT(took, kTimeout + 1500ms);
  EXPECT_TRUE(resolver.entries().empty());
  EXPECT_FALSE(server.asked().empty());
  EXPECT_EQ(resolver.realmOf("10.0.0.1"), "Unknown Realm");
}

TEST(BnetResolver, ACutOffAnswerAddsNothing) {
  FakeDnsServer server(realmTable(), FakeDnsServer::Mode::Garble);
  TBnetResolver resolver(pointedAt(server, 500ms));
  resolver.fill();
  EXPECT_FALSE(server.asked().empty());
  EXPECT_TRUE(resolver.entries().empty());
  EXPECT_EQ(resolver.realmOf("10.0.0.1"), "Unknown Realm");
}

TEST(BnetResolver, WithoutADnsServerEachRealmLogsTheLineAndNothingIsAsked) {
  ResolvConfFile noServer("# no name server here\nsearch example.test\n#nameserver 127.0.0.1\nnameserver\n");
  struct Case {
    const char* what = "";
    TBnetResolverOptions options;
  };
  TBnetResolverOptions fromEmptyConf;
  fromEmptyConf.resolvConf = noServer.path();
  TBnetResolverOptions fromMissingConf;
  fromMissingConf.resolvConf = noServer.path() + ".absent";
  TBnetResolverOptions badSetting;
  badSetting.server = "not an address";
  const Case cases[] = {{"configuration names no server", fromEmptyConf},
                        {"configuration missing", fromMissingConf},
                        {"setting unreadable", badSetting}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool threaded : {false, true}) {
      resetDiagnosticsForTesting();
      TBnetResolver resolver(c.options);
      EXPECT_FALSE(resolver.hasDnsServer());
      EXPECT_EQ(resolver.dnsServer(), "");
      if (threaded) {
        resolver.startFilling();  // logs at once, starts no thread
      } else {
        resolver.fill();
      }
      EXPECT_EQ(countLines(getLog(), kNoDnsServerLine), 4);
      resolver.addRealm("Extra", "extra.realm.test");
      EXPECT_EQ(countLines(getLog(), kNoDnsServerLine), 5);
      EXPECT_TRUE(resolver.entries().empty());
      EXPECT_EQ(resolver.realmOf("10.0.0.1"), "Unknown Realm");
    }
  }
  resetDiagnosticsForTesting();
}

TEST(BnetResolver, OnlyTheFirstConfiguredNameServerIsUsed) {
  // Read only: nothing is resolved with these, so no query is sent anywhere.
  ResolvConfFile twoServers("# comment\nsearch example.test\nnameserver 192.0.2.53\nnameserver 198.51.100.53\n");
  TBnetResolverOptions options;
  options.resolvConf = twoServers.path();
  const TBnetResolver resolver(options);
  EXPECT_EQ(resolver.dnsServer(), "192.0.2.53:53");

  TBnetResolverOptions listed;
  listed.server = "127.0.0.1:5301,127.0.0.1:5302";
  EXPECT_EQ(TBnetResolver(listed).dnsServer(), "127.0.0.1:5301");
}

TEST(BnetResolver, FillingOnItsOwnThreadWhileTheCaptureThreadAsks) {
  FakeDnsServer server(realmTable());
  TBnetResolver resolver(pointedAt(server));
  std::atomic<bool> done{false};
  std::atomic<int> lookups{0};
  std::thread capture([&] {
    while (!done) {
      const std::string realm = resolver.realmOf("10.0.0.3");
      EXPECT_TRUE(realm == "Northrend" || realm == "Unknown Realm") << realm;
      ++lookups;
    }
  });
  // The capture thread is already asking when the fill starts.
  while (lookups.load() == 0) {
    std::this_thread::yield();
  }
  resolver.startFilling();
  resolver.waitUntilFilled();
  done = true;
  capture.join();
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(resolver.realmOf("10.0.0.3"), "Northrend");
  EXPECT_EQ(resolver.entries().size(), 6u);
}

TEST(BnetResolver, StopEndsAFillThatWaitsOnASilentServer) {
  FakeDnsServer server(realmTable(), FakeDnsServer::Mode::Silent);
  TBnetResolver resolver(pointedAt(server, 60s));
  resolver.startFilling();
  for (int i = 0; i < 1000 && server.asked().empty(); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(server.asked().empty());
  const auto start = std::chrono::steady_clock::now();
  resolver.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(resolver.entries().empty());
}

TEST(BnetResolver, DestroyingTheResolverJoinsARunningFill) {
  FakeDnsServer server(realmTable(), FakeDnsServer::Mode::Silent);
  {
    TBnetResolver resolver(pointedAt(server, 60s));
    resolver.startFilling();
  }
  SUCCEED();
}

}  // namespace
}  // namespace tessa::watch
