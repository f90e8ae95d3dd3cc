#include "watcher/league/server_dialer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/log.h"
#include "watcher/league/fake_league_site.h"

namespace tessa::watch {
namespace {

using namespace std::chrono_literals;
using test::FakeLeagueSite;

constexpr TDialerLimits kShort{500ms, 2000ms, 4u * 1024u * 1024u};

class ServerDialerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  FakeLeagueSite site;
  TDLserverDialer dialer{"127.0.0.1", std::to_string(site.port()), kShort};
};

TEST_F(ServerDialerTest, LoginTakesTheAccountIdAndTheSessionCookieGoesWithLaterRequests) {
  EXPECT_EQ(dialer.urlOf("extra/time.php"), "http://127.0.0.1:" + std::to_string(site.port()) + "/extra/time.php");
  ASSERT_TRUE(dialer.login(test::kSiteUser, test::kSitePassword));
  EXPECT_EQ(dialer.id, "42");
  // The form carries every field, each value encoded.
  ASSERT_EQ(site.loginBodies().size(), 1u);
  EXPECT_EQ(site.loginBodies()[0], "login_user=alice&login_pass=p%26ss+w%25rd%2B1&loginSubmit=submit");
  const TSiteResult list = dialer.getVipList();
  ASSERT_TRUE(list.ok()) << list.error;
  EXPECT_EQ(list.body, test::kExampleList);
  EXPECT_EQ(site.listCookieHeaders().back(), test::kSiteCookie);
  EXPECT_TRUE(dialer.postComment("7", "gg"));
  ASSERT_EQ(site.comments().size(), 1u);
  EXPECT_EQ(site.comments()[0].cookie, test::kSiteCookie);
}

TEST_F(ServerDialerTest, WithoutTheSessionTheListIsRefused) {
  dialer.id = "42";
  const TSiteResult list = dialer.getVipList();
  EXPECT_FALSE(list.ok());
  EXPECT_EQ(list.error, "HTTP status 403");
  EXPECT_EQ(site.listCookieHeaders().back(), "");
}

TEST_F(ServerDialerTest, AFailedLoginNeverShowsThePassword) {
  const std::string password = "hunter2 & more";
  EXPECT_FALSE(dialer.login(test::kSiteUser, password));
  EXPECT_EQ(dialer.id, "");
  const std::string log = getLog();
  EXPECT_NE(log.find("League site login failed"), std::string::npos) << log;
  EXPECT_NE(log.find("***"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(dialer.masked("x hunter2 & more y hunter2+%26+more z"), "x *** y *** z");
}

TEST_F(ServerDialerTest, ACommentGoesAsMultipartFormWithItsTextUnchanged) {
  ASSERT_TRUE(dialer.login(test::kSiteUser, test::kSitePassword));
  const TFormClock clock = [] { return TDateTime::fromLocal(2026, 12, 15, 9, 5, 7, 42); };
  dialer.setFormClock(clock);
  EXPECT_TRUE(dialer.postComment("7", "100% %41 a+b&c"));
  ASSERT_EQ(site.comments().size(), 1u);
  const test::SiteComment got = site.comments()[0];
  const TMsMultiPartFormDataStream expected = commentForm("7", "100% %41 a+b&c", clock);
  EXPECT_EQ(got.contentType, expected.contentType());
  EXPECT_EQ(got.contentLength, expected.data().size());
  EXPECT_EQ(got.parts, 3u);
  EXPECT_EQ(got.comment, "100% %41 a+b&c");
  EXPECT_EQ(got.sectionId, "7");
  EXPECT_EQ(got.submit, "submit data");
}

TEST_F(ServerDialerTest, AnUnconfirmedCommentIsLoggedWithTheSitesAnswerAndFails) {
  ASSERT_TRUE(dialer.login(test::kSiteUser, test::kSitePassword));
  site.setCommentAnswer("Section closed");
  EXPECT_FALSE(dialer.postComment("7", "gg"));
  EXPECT_NE(getLog().find("Section closed"), std::string::npos) << getLog();
}

struct GetCase {
  const char* label;
  std::string listBody;
  std::string redirect;
  std::size_t cap;
  const char* error;  // "" when the list arrives
};

class DialerGetTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(DialerGetTest, AnswersBodyOrReason) {
  FakeLeagueSite site;
  site.setList(GetParam().listBody);
  site.setListRedirect(GetParam().redirect);
  TDLserverDialer dialer("127.0.0.1", std::to_string(site.port()), TDialerLimits{500ms, 2000ms, GetParam().cap});
  ASSERT_TRUE(dialer.login(test::kSiteUser, test::kSitePassword));
  const TSiteResult list = dialer.getVipList();
  EXPECT_EQ(list.error, GetParam().error);
  if (list.ok()) {
    EXPECT_EQ(list.body, GetParam().listBody);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DialerGetTest,
    ::testing::Values(GetCase{"Plain", "a\r\nb", "", 4096, ""},
                      GetCase{"AtTheCap", std::string(4096, 'x'), "", 4096, ""},
                      GetCase{"BeyondTheCap", std::string(5000, 'x'), "", 4096, "answer larger than 4096 bytes"},
                      // Redirects are not followed: the client never leaves the site it was given.
                      GetCase{"Redirect", "a", "http://127.0.0.2:1/elsewhere", 4096, "HTTP status 302"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(ServerDialerSilentTest, ASiteThatNeverAnswersGivesTheReasonAfterTheTimeLimit) {
  test::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  TDLserverDialer dialer("127.0.0.1", std::to_string(silent.port()), TDialerLimits{500ms, 500ms, 4096});
  dialer.id = "42";
  const TSiteResult list = dialer.getVipList();
  EXPECT_FALSE(list.ok());
  EXPECT_NE(list.error.find("imed out"), std::string::npos) << list.error;
  // A POST gives what arrived: nothing.
  EXPECT_EQ(dialer.post("?section=login", {{"a", "b"}}), "");
}

}  // namespace
}  // namespace tessa::watch
