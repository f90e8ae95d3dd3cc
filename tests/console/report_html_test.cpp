// The HTML page of a report: what the shipped stylesheet makes of small
// reports written here, the errors of unreadable input, and that neither a
// report nor a stylesheet gets the transformation to read or write anything
// beyond its two inputs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/report_html.h"
#include "temp_folder.h"

namespace tessa {
namespace {

using test::TempFolder;

// TESSA_SOURCE_DIR has to be a macro that expands to a string literal, since it is joined to the
// path by literal concatenation. The tests thus run the stylesheet in the source tree, and a
// change to its markup or colours can break the exact strings expected below.
const std::string kStylesheet = TESSA_SOURCE_DIR "/data/xml-style/simple-replay-report.xsl";

// The declared encoding governs how the parser reads the bytes that follow, so raw UTF-8 in a
// report built on this head would be taken as Latin-1. Characters outside ASCII are therefore
// written as numeric references.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"../xml-style/simple-replay-report.xsl\"?>\r\n";

// The fields of one Player element that vary between tests; playerXml fixes the rest.
struct PlayerSpec {
  int slot;
  std::string name;  // as the report writes it (references included)
  std::string colour;
  int team;
};

// The name and colour are pasted in without escaping, so they must already be valid XML text. Team
// 0 gets the black background and other teams #3A3A3A. Each player has the hero Archmage, which
// the first test counts on the page.
std::string playerXml(const PlayerSpec& p) {
  return "<Player><Slot>" + std::to_string(p.slot) + "</Slot><PlayerName>" + p.name + "</PlayerName><Color>" +
         p.colour + "</Color><BgColor>" + (p.team == 0 ? "#000000" : "#3A3A3A") + "</BgColor><Team>" +
         std::to_string(p.team) +
         "</Team><Race>Human</Race><LeavingTime>10:00</LeavingTime><LeavingReason>Left the game</LeavingReason>"
         "<LeavingColor>black</LeavingColor><APM>120</APM><CorrectedAPM>130</CorrectedAPM><Hero>Archmage</Hero>"
         "<HeroName/><IconID>ReplaceableTextures/CommandButtons/BTNHeroArchMage.png</IconID><OtherHeroes/>"
         "<DotaStats><HeroKills>0</HeroKills><FinalItem/></DotaStats><ItemList/><HeroLevel>0</HeroLevel></Player>";
}

/// A small report: the players given, then whatever else `rest` holds
/// (events, chat, the APM timeline).
std::string reportXml(const std::vector<PlayerSpec>& players, std::string_view rest) {
  std::string xml(kHead);
  xml +=
      "<Game><GameName>Test game</GameName><MapName>Maps\\FrozenThrone\\(2)EchoIsles.w3x</MapName>"
      "<GameLength>12:00</GameLength><GameVersion>1.26 W3XP</GameVersion><isAnomaly>0</isAnomaly>"
      "<Dota><IsDota>0</IsDota><Bans><Sentinel/><Scourge/></Bans></Dota><PlayerList>";
  for (const PlayerSpec& p : players) {
    xml += playerXml(p);
  }
  xml += "</PlayerList>";
  // The extra content is inserted as it stands, as siblings after PlayerList inside Game, so it
  // must be well formed for the report to parse.
  xml += rest;
  xml += "</Game>\r\n";
  return xml;
}

// The events, chat lines and APM timelines below repeat these names, colours and numbers by hand;
// keep them in step when changing a player.
const std::vector<PlayerSpec> kTwoPlayers = {{1, "Alice", "red", 0}, {2, "Bob", "blue", 1}};

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" occurs twice in "aaa".
std::size_t countOf(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) {
    ++n;
  }
  return n;
}

TEST(ReportHtmlTest, PlayersAppearByNameInTheirColours) {
  const std::vector<PlayerSpec> players = {
      {1, "Alice", "red", 0},
      {2, "Bob", "blue", 1},
      // Names carry the references of the engine's writer: the page shows
      // what the player typed.
      {3, "A&amp;amp;B&amp;#039;s &amp;lt;x&amp;gt;", "teal", 1},
      {4, "&#29579;&#32773;", "lightblue", 0},
      // Slot 0: a player number without a player; not shown.
      {0, "*Open Slot*", "red", 0},
  };
  const std::string page = reportToHtml(reportXml(players, "<EventList/>"), kStylesheet);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html")) << page.substr(0, 100);
  EXPECT_NE(page.find("charset=UTF-8"), std::string::npos);
  struct Shown {
    std::string_view text;  // as the page's source has it
    std::string_view colour;
  };
  // The third name is escaped twice in the report. Parsing turns &amp;amp; into &amp;, the page
  // must decode that once more to a plain &, and its source then shows &amp; again. The fourth
  // name's references, 29579 and 32773, are U+738B and U+8005, which come out as the UTF-8 bytes
  // E7 8E 8B and E8 80 85.
  const Shown shown[] = {
      {"Alice", "#FF5A5A"},
      {"Bob", "#6D94FF"},
      {"A&amp;B's &lt;x&gt;", "#1CE6B9"},
      {"\xE7\x8E\x8B\xE8\x80\x85", "#9ACFF5"},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(std::string(s.text));
    // Including the closing tag ties the match to a place where the name ends its span, rather
    // than to the same letters elsewhere in the page.
    const std::size_t at = page.find(std::string(s.text) + "</span>");
    ASSERT_NE(at, std::string::npos);
    // The name's span opens in the player's colour right before it.
    const std::size_t span = page.rfind("<span class=\"name\"", at);
    // This has to stop the test: with npos as the start, the substr below would throw
    // std::out_of_range instead of reporting a plain failure.
    ASSERT_NE(span, std::string::npos);
    EXPECT_NE(page.substr(span, at - span).find(std::string("color: ") + std::string(s.colour)), std::string::npos)
        << page.substr(span, at - span);
  }
  EXPECT_EQ(page.find("*Open Slot*"), std::string::npos);
  // The rows have the report's backgrounds; the heroes' icons come from the
  // img folder beside the report folder, their names shown either way.
  EXPECT_NE(page.find("background-color: #3A3A3A"), std::string::npos);
  EXPECT_NE(page.find("data=\"../img/ReplaceableTextures/CommandButtons/BTNHeroArchMage.png\""), std::string::npos);
  // Four of the five players have a slot other than 0, and each has one Archmage, hence at least
  // four. The page may name a hero more often than that.
  EXPECT_GE(countOf(page, "Archmage</span>"), 4U);
  // Nothing that would be fetched or run.
  for (const std::string_view banned : {"<script", "<link", "@import", "url(", "src=\"http", "href=\"http"}) {
    // The last two patterns match absolute http and https addresses, so relative paths such as the
    // ../img/ icons remain allowed.
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  }
}

TEST(ReportHtmlTest, EventsAndChatShareOneTimeLineInTimeOrder) {
  // The times are chosen to expose a wrong sort. Compared as text, "100:00" would come before
  // "99:59", and 01:05 appears in both lists to test the tie. Each list is in time order by
  // itself, so only the merging is tested.
  const std::string rest =
      "<EventList>"
      "<Event><Time>00:00</Time><Type>General</Type><Text>Game starting</Text><Player/><Color>black</Color></Event>"
      "<Event><Time>01:05</Time><Type>Leaver</Type><Text>EVENT-AT-1-05</Text><Player>Bob</Player><Color>blue</Color>"
      "</Event>"
      "<Event><Time>100:00</Time><Type>General</Type><Text>EVENT-AT-100</Text><Player/><Color>black</Color></Event>"
      "</EventList>"
      "<ChatLog>"
      "<Chat><Time>00:30</Time><Mode>All   </Mode><Color>red</Color><Player>Alice</Player><Text>CHAT-AT-0-30</Text>"
      "</Chat>"
      "<Chat><Time>01:05</Time><Mode>Allies</Mode><Color>red</Color><Player>Alice</Player><Text>CHAT-AT-1-05</Text>"
      "</Chat>"
      "<Chat><Time>99:59</Time><Mode>All   </Mode><Color>blue</Color><Player>Bob</Player><Text>CHAT-AT-99-59</Text>"
      "</Chat>"
      "</ChatLog>";
  const std::string page = reportToHtml(reportXml(kTwoPlayers, rest), kStylesheet);
  // At the same time the event comes first; minutes past 99 sort as numbers.
  const std::vector<std::string_view> order = {"Game starting", "CHAT-AT-0-30",  "EVENT-AT-1-05",
                                               "CHAT-AT-1-05",  "CHAT-AT-99-59", "EVENT-AT-100"};
  std::size_t last = 0;
  // Each marker is looked up from the start of the page and must lie beyond the one before it, so
  // a marker text must not also appear earlier in the page for another reason.
  for (const std::string_view text : order) {
    const std::size_t at = page.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(at, last) << text << " is out of order";
    last = at;
  }
  // A chat line names its sender in the sender's colour.
  const std::size_t chat = page.find("CHAT-AT-0-30");
  // The nearest chat row opening before the text is the row that holds it, so the two checks below
  // cannot be met by another player's line.
  const std::size_t row = page.rfind("<tr class=\"chat\"", chat);
  ASSERT_NE(row, std::string::npos);
  EXPECT_NE(page.substr(row, chat - row).find("color: #FF5A5A"), std::string::npos);
  // The report pads the mode to "All   "; matching just "Chat All" holds whether or not the page
  // keeps the trailing spaces.
  EXPECT_NE(page.substr(row, chat - row).find("Chat All"), std::string::npos);
}

TEST(ReportHtmlTest, ApmChartDrawsOneLinePerPlayerWithActions) {
  struct Case {
    const char* what;
    std::string timeline;
    // The expected number of polylines. A timeline player without Minute elements adds none, so
    // the second case expects 0 although Alice is listed.
    std::size_t lines;
    bool noActions;
  };
  const Case cases[] = {
      {"no timeline at all", "", 0, true},
      {"players without minutes",
       "<APMTimeline><Interval>60000</Interval><Player><PlayerId>1</PlayerId><PlayerName>Alice</PlayerName>"
       "<Color>red</Color></Player></APMTimeline>",
       0, true},
      {"two players",
       "<APMTimeline><Interval>60000</Interval>"
       "<Player><PlayerId>1</PlayerId><PlayerName>Alice</PlayerName><Color>red</Color>"
       "<Minute>50</Minute><Minute>180</Minute><Minute>0</Minute></Player>"
       "<Player><PlayerId>2</PlayerId><PlayerName>Bob</PlayerName><Color>blue</Color><Minute>7</Minute></Player>"
       "</APMTimeline>",
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = reportToHtml(reportXml(kTwoPlayers, "<EventList/>" + c.timeline), kStylesheet);
    EXPECT_EQ(countOf(page, "<polyline"), c.lines);
    // Comparing the two booleans checks both directions: the notice must be there when no actions
    // are expected and absent when a line is drawn.
    EXPECT_EQ(page.find("No actions were recorded.") != std::string::npos, c.noActions);
    // The expected points follow from the chart's scale. An APM of 0 lies at y 266.0 and each unit
    // rises 1.26, so 50 gives 266 - 63 = 203.0 and 180 gives 266 - 226.8 = 39.2. Across, three
    // minutes share a width of 1076 starting at x 48, each point in the middle of its third: 48 +
    // 1076 / 6 = 227.3, then steps of 358.7.
    if (c.lines > 0) {
      EXPECT_NE(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
      // Alice's three minutes: the peak of 180 sits on the scale's top (200).
      EXPECT_NE(page.find("points=\"227.3,203.0 586.0,39.2 944.7,266.0\""), std::string::npos)
          << page.substr(page.find("<polyline"), 300);
    }
  }
}

TEST(ReportHtmlTest, UnreadableInputGivesAnError) {
  const TempFolder folder;
  const std::string good = reportXml(kTwoPlayers, "<EventList/>");
  struct Case {
    const char* what;
    std::string report;
    std::string stylesheet;
  };
  // The first four cases spoil the report and keep the shipped stylesheet; the last four keep the
  // good report and spoil the stylesheet. An error can therefore be traced to one input.
  const Case cases[] = {
      {"an empty report", "", kStylesheet},
      {"a report cut short", good.substr(0, good.size() / 2), kStylesheet},
      {"a report that is not XML", "Warcraft III recorded game\x1A", kStylesheet},
      {"mismatched tags", std::string(kHead) + "<Game><GameName>x</Game></GameName>", kStylesheet},
      {"a missing stylesheet", good, folder.folder() + "no-such.xsl"},
      {"a folder for a stylesheet", good, folder.folder()},
      {"a stylesheet that is not XML", good, folder.write("broken.xsl", "<xsl:stylesheet")},
      {"XML that is no stylesheet", good, folder.write("plain.xsl", "<?xml version=\"1.0\"?><a/>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)reportToHtml(c.report, c.stylesheet);
      // Reached when reportToHtml returns instead of throwing. An exception of a type other than
      // std::runtime_error is not caught here and also fails the test.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
  }
  // And a good report still makes a page afterwards.
  EXPECT_NE(reportToHtml(good, kStylesheet).find("Alice"), std::string::npos);
}

// ---- nothing beyond the two inputs ---------------------------------------------------

/// A TCP listener on the loopback address that tells whether anything
/// connected to it (the connection waits in its queue, so no waiting here).
class LoopbackListener {
 public:
  // The non-blocking flag is what lets connected() return at once when nobody has called.
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    // Zeroing leaves the port at 0, which asks the system for a free one, so parallel test runs do
    // not compete for a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: getsockname can report the chosen port only after bind, and size is
    // passed by pointer because the call writes the address length back.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(address.sin_port);
  }
  // The object owns its descriptor; a copy would close the same number a second time.
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() { ::close(fd_); }

  // The path is appended directly after the port, so it must begin with a slash.
  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Takes at most one waiting connection out of the queue and closes it, so asking changes the
  // state: after a single connection, a second call answers false. That lets one listener serve a
  // whole table of cases.
  [[nodiscard]] bool connected() const {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client >= 0) {
      ::close(client);
      return true;
    }
    return false;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A marker placed in the helper files, distinctive enough that finding it in a page shows the
// content got through.
constexpr std::string_view kSecret = "SECRET-4f1c9a-NOT-FOR-PAGES";

TEST(ReportHtmlTest, ReportsReadNoExternalEntityNorDocumentType) {
  const TempFolder folder;
  const std::string secret = folder.write("secret.txt", kSecret);
  const LoopbackListener listener;
  // The entity inner is defined nowhere but in this file, so a report that refers to it can show
  // the marker only if the file was loaded.
  const std::string dtd = folder.write("game.dtd", "<!ENTITY inner \"" + std::string(kSecret) + "\">");
  struct Case {
    const char* what;
    std::string doctype;
    std::string name;  // the game name, which may refer to the entity
  };
  // The cases that point at the listener cannot put the marker in a page, as nothing serves it
  // there; for them the connection check is the one that counts.
  const Case cases[] = {
      {"an external entity naming a file", "<!DOCTYPE Game [<!ENTITY x SYSTEM \"file://" + secret + "\">]>", "&x;"},
      {"an external entity naming a plain path", "<!DOCTYPE Game [<!ENTITY x SYSTEM \"" + secret + "\">]>", "&x;"},
      {"an external entity naming a URL", "<!DOCTYPE Game [<!ENTITY x SYSTEM \"" + listener.url("/e") + "\">]>", "&x;"},
      {"a parameter entity naming a file", "<!DOCTYPE Game [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>",
       "&inner;"},
      {"an external document type", "<!DOCTYPE Game SYSTEM \"file://" + dtd + "\">", "&inner;"},
      {"an external document type at a URL", "<!DOCTYPE Game SYSTEM \"" + listener.url("/d") + "\">", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The document type must stand before the root element, and reportXml has no place for it, so
    // the report is built by hand.
    const std::string report = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n" + c.doctype + "<Game><GameName>" +
                               c.name + "</GameName><PlayerList/></Game>";
    try {
      const std::string page = reportToHtml(report, kStylesheet);
      EXPECT_EQ(page.find(kSecret), std::string::npos);
    } catch (const std::runtime_error&) {
      // Refusing the report is as good.
    }
    // Checked outside the try block so that it also covers a report that was refused: an error
    // raised after a connection attempt would still fail here.
    EXPECT_FALSE(listener.connected()) << "the transformation reached the network";
  }
}

// Namespace names of the stylesheets below: they name vocabularies and are
// never fetched (the writer refuses every load but its two inputs).
constexpr std::string_view kXslNamespace = "http://www.w3.org/1999/XSL/Transform";
constexpr std::string_view kExsltNamespace = "http://exslt.org/common";

TEST(ReportHtmlTest, StylesheetsReadAndWriteNothing) {
  const TempFolder folder;
  // Wrapped in an element because document() loads XML; as bare text the file would fail to parse,
  // and the test would pass without showing that the load was refused.
  const std::string secret = folder.write("secret.txt", "<s>" + std::string(kSecret) + "</s>");
  const LoopbackListener listener;
  // The test does not create the folder "written", so checking for the folder afterwards catches a
  // created directory as well as a finished file.
  const std::filesystem::path written = folder.path() / "written" / "out.html";
  // XSLT treats exsl:document as an instruction only when its prefix is listed in
  // extension-element-prefixes; otherwise the element would be copied to the page as ordinary
  // markup.
  const std::string open =
      "<?xml version=\"1.0\"?>"
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"" +
      std::string(kXslNamespace) + "\" xmlns:exsl=\"" + std::string(kExsltNamespace) +
      "\" extension-element-prefixes=\"exsl\"><xsl:template match=\"/\"><html><body>";
  const std::string close = "</body></html></xsl:template></xsl:stylesheet>";
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"document() of a file URL", "<xsl:value-of select=\"document('file://" + secret + "')\"/>"},
      {"document() of a path", "<xsl:value-of select=\"document('" + secret + "')\"/>"},
      {"document() of a URL", "<xsl:value-of select=\"document('" + listener.url("/x.xml") + "')\"/>"},
      {"document() of a name from the report", "<xsl:value-of select=\"document(/Game/GameName)\"/>"},
      {"a file written with exsl:document",
       "<exsl:document href=\"" + written.string() + "\"><p>" + std::string(kSecret) + "</p></exsl:document>"},
  };
  // The game name is the path of the marker file, so document(/Game/GameName) takes its target
  // from the report's data and not from the stylesheet's text.
  const std::string report = std::string(kHead) + "<Game><GameName>" + secret + "</GameName></Game>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sheet = folder.write("sheet.xsl", open + c.body + close);
    try {
      const std::string page = reportToHtml(report, sheet);
      EXPECT_EQ(page.find(kSecret), std::string::npos);
    } catch (const std::runtime_error&) {
      // The transformation stopped at the forbidden step: as good.
    }
    EXPECT_FALSE(listener.connected()) << "the transformation reached the network";
    EXPECT_FALSE(std::filesystem::exists(written.parent_path())) << "the transformation wrote a file";
  }
  // An import of another file is refused when the stylesheet is read.
  const std::string importing =
      folder.write("import.xsl",
                   "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\""
                   " xmlns:xsl=\"" +
                       std::string(kXslNamespace) + "\"><xsl:import href=\"" + kStylesheet + "\"/></xsl:stylesheet>");
  // Here an exception is required, not merely accepted. The imported file is the shipped
  // stylesheet, which loads when passed directly, so the refusal comes from the import and not
  // from its content.
  EXPECT_THROW((void)reportToHtml(report, importing), std::runtime_error);
}

}  // namespace
}  // namespace tessa
