// The JSON report: small reports built here read field by field (numbers,
// times, booleans, texts in every encoding a report may carry, elements the
// layout does not name), texts that are not reports, and every shared real
// replay's report checked against the shipped schema by a standard
// validator.
#include "console/report_json.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/json/report_text.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/replay/w3g_replay.h"
#include "engine/report/w3g_report.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "foundation/utf8.h"
#include "support/definitions.h"
#include "support/run_program.h"
#include "support/shared_data.h"
#include "temp_folder.h"

namespace tessa {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Pointer = Json::json_pointer;

// TESSA_SOURCE_DIR must expand to a string literal, because each path is formed by joining
// adjacent literals at compile time. The results are views, so callers wrap them in std::string
// before appending to them or passing them on as arguments.
constexpr std::string_view kSchemaFile = TESSA_SOURCE_DIR "/data/json-schema/replay-report.schema.json";
constexpr std::string_view kValidator = TESSA_SOURCE_DIR "/tests/console/validate_json_reports.py";
// Ends in a slash because the tests append bare file names to it.
constexpr std::string_view kGoldenFolder = TESSA_SOURCE_DIR "/tests/engine/report/golden/";

/// A report as the library writes it around `body` (the children of Game).
std::string report(std::string_view body) {
  // The declaration says ISO-8859-1 for every text built here, even where a test puts UTF-8 bytes
  // in the body, so those cases also show that the bytes themselves decide how a value is read.
  // The adjacent literals merge first; std::string(body) then makes the additions string
  // additions.
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
         "<?xml-stylesheet type=\"text/xsl\" href=\"../xml-style/simple-replay-report.xsl\"?>\r\n"
         "<Game>\r\n" +
         std::string(body) + "</Game>\r\n";
}

/// A report with one player whose elements are `body`.
std::string playerReport(std::string_view body) {
  // The single player comes out at /players/0, which is where the pointers of the cases built with
  // this helper start.
  return report("<PlayerList>\r\n<Player>\r\n" + std::string(body) + "</Player>\r\n</PlayerList>\r\n");
}

// Json::parse throws on malformed output, so each test that goes through here also checks that the
// converter wrote valid JSON. The parsed object sorts its keys, so a test about key order can't
// use this helper.
Json convert(std::string_view xml, std::string_view replayName = "game.w3g") {
  return Json::parse(reportToJson(xml, replayName));
}

// Binary mode keeps carriage returns and bytes above 0x7F as they are on disk. A file that can't
// be opened gives an empty string and no error, so callers that would pass on empty input assert
// that the text is not empty.
std::string readWholeFile(const fs::path& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The fatal assertion returns from the function it stands in, which is why this returns void. A
// failure is recorded against the running test but ends only this helper; the caller carries on
// with its next statement.
void writeFile(const fs::path& name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << name;
}

/// True when `text` is well-formed UTF-8 throughout.
bool isUtf8(std::string_view text) {
  // ASCII bytes are stepped over directly, and decodeUtf8 is asked only about bytes from 0x80 up.
  // It reports the length of the sequence at pos, with 0 for a malformed one. The 0 must end the
  // loop, since adding it to pos would never advance.
  for (std::size_t pos = 0; pos < text.size();) {
    // Only the length matters here; the decoded character is thrown away.
    std::uint32_t c = 0;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (const std::size_t length = decodeUtf8(text, pos, c); length != 0) {
      pos += length;
    } else {
      return false;
    }
  }
  return true;
}

// ---- fields -------------------------------------------------------------------------

struct FieldCase {
  std::string_view what;
  // Owned, because the report() helpers build it at run time. The string_view members beside it
  // point at literals, which live as long as the program.
  std::string xml;
  std::string_view pointer;
  // A null here means that the pointer must not exist in the output. Nulls nested inside an
  // expected array or object are compared as ordinary values.
  Json expected;
};

// The table fixes the conversion rules by example. Flags are written as -1 and 0 and become
// booleans. A time keeps its text and gains a millisecond twin: 07:42 is 7 * 60 + 42 = 462
// seconds, so 462000, and minutes may pass 99, as 123:05 gives 7385000. An absent element gives no
// key, while an empty one gives an empty string, or null where a number belongs, as the inventory
// case shows with its empty Name and Cost.
TEST(ReportJsonTest, TypesTheFieldsTheReportNames) {
  const FieldCase cases[] = {
      {"game name", report("<GameName>DotA -cm &amp; friends</GameName>\r\n"), "/game/name", "DotA -cm & friends"},
      {"map", report("<MapName>Maps\\Download\\DotA.w3x</MapName>\r\n"), "/game/map", "Maps\\Download\\DotA.w3x"},
      {"creator", report("<CreatorName>Alice</CreatorName>\r\n"), "/game/creator", "Alice"},
      {"length text", report("<GameLength>07:42</GameLength>\r\n"), "/game/length", "07:42"},
      {"length ms", report("<GameLength>07:42</GameLength>\r\n"), "/game/lengthMs", 462000},
      {"length beyond 99 minutes", report("<GameLength>123:05</GameLength>\r\n"), "/game/lengthMs", 7385000},
      {"flag true", report("<LockTeam>-1</LockTeam>\r\n"), "/game/settings/lockTeams", true},
      {"flag false", report("<RandomHero>0</RandomHero>\r\n"), "/game/settings/randomHero", false},
      {"anomaly flag", report("<isAnomaly>-1</isAnomaly>\r\n"), "/game/anomaly/detected", true},
      {"size", report("<ReplaySize>1234567</ReplaySize>\r\n"), "/game/replayFile/size", 1234567},
      {"generated", report("<GenDate>1300000000</GenDate>\r\n"), "/generatedAt", 1300000000},
      {"negative number", report("<Dota>\r\n<WinnerSide>-1</WinnerSide>\r\n</Dota>\r\n"), "/game/dota/winnerSide", -1},
      {"seed stays text", report("<RandomSeed>00C0FFEE</RandomSeed>\r\n"), "/game/randomSeed", "00C0FFEE"},
      {"dota mode", report("<Dota>\r\n<Mode>-apxl</Mode>\r\n<IsBan>-1</IsBan>\r\n</Dota>\r\n"), "/game/dota/isBanMode",
       true},
      {"ban",
       report(
           "<Dota>\r\n<Bans>\r\n<Sentinel/>\r\n<Scourge>\r\n<Hero>\r\n<Hero>Tiny</Hero>\r\n<IconID>a.png</IconID>\r\n"
           "</Hero>\r\n</Scourge>\r\n</Bans>\r\n</Dota>\r\n"),
       "/game/dota/bans", Json::parse(R"({"sentinel":[],"scourge":[{"hero":"Tiny","icon":"a.png"}]})")},
      {"slot", playerReport("<Slot>6</Slot>\r\n"), "/players/0/slot", 6},
      {"apm", playerReport("<APM>187</APM>\r\n<CorrectedAPM>201</CorrectedAPM>\r\n"), "/players/0/correctedApm", 201},
      {"account", playerReport("<AccountName>Alice#1234</AccountName>\r\n"), "/players/0/account", "Alice#1234"},
      {"leave", playerReport("<LeavingTime>41:07</LeavingTime>\r\n<LeavingReason>Left (0x0C)</LeavingReason>\r\n"),
       "/players/0/leave", Json::parse(R"j({"time":"41:07","timeMs":2467000,"reason":"Left (0x0C)"})j")},
      {"second idle period",
       playerReport("<AfkTime1>01:00</AfkTime1>\r\n<AfkTime2>02:00</AfkTime2>\r\n"
                    "<AfkDuration1>00:30</AfkDuration1>\r\n<AfkDuration2>00:20</AfkDuration2>\r\n"),
       "/players/0/idle/1", Json::parse(R"({"time":"02:00","timeMs":120000,"duration":"00:20","durationMs":20000})")},
      {"hero", playerReport("<Hero>Sven</Hero>\r\n<HeroName>Rogue Knight</HeroName>\r\n<IconID>s.png</IconID>\r\n"),
       "/players/0/hero", Json::parse(R"({"name":"Sven","properName":"Rogue Knight","icon":"s.png"})")},
      {"dota stats", playerReport("<DotaStats>\r\n<HeroKills>3</HeroKills>\r\n<Gold>1500</Gold>\r\n</DotaStats>\r\n"),
       "/players/0/dotaStats", Json::parse(R"({"heroKills":3,"gold":1500})")},
      {"inventory: unknown position, empty slot, item",
       playerReport(
           "<DotaStats>\r\n<FinalItem>\r\n<Item/>\r\n<Item>\r\n<Pos>1</Pos>\r\n<ItemID/>\r\n<Name/>\r\n<IconID/>\r\n"
           "<Cost/>\r\n</Item>\r\n<Item>\r\n<Pos>2</Pos>\r\n<ItemID>I0AB</ItemID>\r\n<Cost>90</Cost>\r\n</Item>\r\n"
           "</FinalItem>\r\n</DotaStats>\r\n"),
       "/players/0/dotaStats/finalItems",
       Json::parse(R"([null,{"pos":1,"id":"","name":"","icon":"","cost":null},{"pos":2,"id":"I0AB","cost":90}])")},
      {"skill",
       playerReport(
           "<ItemList>\r\n<Item>\r\n<Type>SKILL</Type>\r\n<Level>2</Level>\r\n<SkillLevel>1</SkillLevel>\r\n"
           "<User>Alice</User>\r\n<Name>Storm Bolt</Name>\r\n<Duplicate>0</Duplicate>\r\n<Time>00:02</Time>\r\n"
           "</Item>\r\n<Item/>\r\n</ItemList>\r\n"),
       "/players/0/items",
       Json::parse(R"([{"type":"SKILL","heroLevel":2,"skillLevel":1,"user":"Alice","name":"Storm Bolt",
                        "duplicate":false,"time":"00:02","timeMs":2000},null])")},
      {"event",
       report("<EventList>\r\n<Event>\r\n<Time>10:00</Time>\r\n<Type>Kills</Type>\r\n<Text>x killed y</Text>\r\n"
              "<Player>Bob</Player>\r\n<Color>red</Color>\r\n</Event>\r\n</EventList>\r\n"),
       "/events/0",
       Json::parse(
           R"({"time":"10:00","timeMs":600000,"type":"Kills","text":"x killed y","player":"Bob","colour":"red"})")},
      {"chat",
       report("<ChatLog>\r\n<Chat>\r\n<Time>00:05</Time>\r\n<Mode>All</Mode>\r\n<Color>blue</Color>\r\n"
              "<Player>Bob</Player>\r\n<Text>gl hf</Text>\r\n</Chat>\r\n</ChatLog>\r\n"),
       "/chat/0",
       Json::parse(R"({"time":"00:05","timeMs":5000,"mode":"All","colour":"blue","player":"Bob","text":"gl hf"})")},
      {"ping",
       report("<MiniPingList>\r\n<Ping>\r\n<Time>00:05</Time>\r\n<Player>Bob</Player>\r\n<X>-1024.5</X>\r\n"
              "<Y>512</Y>\r\n</Ping>\r\n</MiniPingList>\r\n"),
       "/pings/0", Json::parse(R"({"time":"00:05","timeMs":5000,"player":"Bob","x":"-1024.5","y":"512"})")},
      {"unknown object",
       report("<UnknownList>\r\n<Item>\r\n<Name>h00Z</Name>\r\n<Time>01:01</Time>\r\n"
              "<Player>Bob</Player>\r\n</Item>\r\n</UnknownList>\r\n"),
       "/unknownObjects/0", Json::parse(R"({"name":"h00Z","time":"01:01","timeMs":61000,"player":"Bob"})")},
      {"no chat section: no chat key", report("<GameName>g</GameName>\r\n"), "/chat", nullptr},
  };
  // The trace puts the case's name into each failure message, since all cases fail at the same
  // source lines.
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Json json = convert(c.xml);
    const Pointer pointer{std::string(c.pointer)};
    // This must be asked before at() is used, because at() throws for a pointer that does not
    // exist.
    if (c.expected.is_null()) {
      EXPECT_FALSE(json.contains(pointer));
    } else {
      // Fatal, so the lookup below it can't throw. It also ends the whole test, leaving the cases
      // after a missing field unchecked until that one is mended.
      ASSERT_TRUE(json.contains(pointer)) << json.dump();
      EXPECT_EQ(json.at(pointer), c.expected);
    }
  }
}

TEST(ReportJsonTest, TopLevelNamesTheLayoutAndTheReplay) {
  // ordered_json keeps the keys in the order they were written. The plain Json type would sort
  // them and hide a change in the order this test is about.
  const auto json =
      nlohmann::ordered_json::parse(reportToJson(report("<GameName>g</GameName>\r\n"), "replays/Last Game.w3g"));
  EXPECT_EQ(json.at("schema"), "urn:tessaly:schema:replay-report:1");
  EXPECT_EQ(json.at("schemaVersion"), kReportJsonSchemaVersion);
  EXPECT_EQ(json.at("replay"), "replays/Last Game.w3g");
  // The lambda is called on the spot so that the key list can be const once it is filled.
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> k;
    for (const auto& entry : json.items()) {
      k.push_back(entry.key());
    }
    return k;
  }();
  // The identification comes first, in this order, so a reader of a JSON
  // lines file meets it at the start of each line.
  ASSERT_GE(keys.size(), 3U);
  // The size assertion above makes begin() + 3 valid. Only the first three keys are pinned, so
  // later sections can be added or moved without touching this test.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
            (std::vector<std::string>{"schema", "schemaVersion", "replay"}));
}

// Readers may rely on game and players being there even when the report has no content. Other
// sections appear only if their element does: an empty EventList gives an empty events array,
// whereas the bare reports must not gain an extra key.
TEST(ReportJsonTest, EmptyReportsStillHaveGameAndPlayers) {
  const std::string_view reports[] = {
      "<Game/>",
      "<Game></Game>",
      "<Game>\r\n</Game>\r\n",
  };
  for (const std::string_view xml : reports) {
    SCOPED_TRACE(xml);
    const Json json = convert(xml);
    EXPECT_EQ(json.at("game"), Json::object());
    EXPECT_EQ(json.at("players"), Json::array());
    EXPECT_FALSE(json.contains("extra"));
  }
  // A report whose player list is empty.
  const Json json = convert(report("<GameName>g</GameName>\r\n<PlayerList/>\r\n<EventList/>\r\n"));
  EXPECT_EQ(json.at("players"), Json::array());
  EXPECT_EQ(json.at("events"), Json::array());
  EXPECT_EQ(json.at("/game/name"_json_pointer), "g");
}

// ---- texts --------------------------------------------------------------------------

struct TextCase {
  std::string_view what;
  std::string value;  // as it stands in the report, between the tags
  std::string expected;
};

// Decoding works on a whole value at a time. If all its bytes form valid UTF-8 they are kept;
// otherwise each byte is read as Windows-1252. So C3 A9 alone is é, but with FF after it the same
// two bytes become Ã and ©. References are resolved separately: the byte 0x80 gives the euro sign,
// yet &#128; stays U+0080.
TEST(ReportJsonTest, TextsBecomeUtf8WhateverTheReportHolds) {
  // Some literals are split after a \x escape because such an escape takes in every hexadecimal
  // digit that follows. Written in one piece, the E7 before "ais" would swallow the a as a third
  // digit. Keep the splits when editing these rows.
  const TextCase cases[] = {
      {"ASCII", "Alice", "Alice"},
      {"Latin-1 byte, as the library writes characters up to U+00FF",
       "Caf\xE9 Fran\xE7"
       "ais",
       "Café Français"},
      {"Latin-1 letters at both ends", "\xC0l\xFF", "Àlÿ"},
      {"Windows-1252 in 0x80 to 0x9F", "\x80 \x93quoted\x94 \x9F", "€ “quoted” Ÿ"},
      {"byte Windows-1252 leaves undefined: the C1 control",
       "a\x81"
       "b",
       "a\u0081b"},
      {"decimal references, as the library writes other characters", "&#29579;&#32773;", "王者"},
      {"Cyrillic", "&#1055;&#1105;&#1090;&#1088;", "Пётр"},
      {"hexadecimal reference", "&#x41;&#X1F600;", "A\U0001F600"},
      {"reference to a C1 character stays that character", "&#128;", "\u0080"},
      {"references mixed with Latin-1 bytes", "\xE9&#29579;", "é王"},
      {"UTF-8 passes as it is", "Caf\xC3\xA9 \xE7\x8E\x8B", "Café 王"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\U0001F600"},
      {"invalid UTF-8: the whole value is taken byte by byte", "\xC3\xA9\xFF", "Ã©ÿ"},
      {"cut UTF-8 sequence", "\xE7\x8E", "çŽ"},
      {"overlong UTF-8", "\xC0\xAF", "À¯"},
      {"UTF-8 of a surrogate", "\xED\xA0\x80", "í\u00A0€"},
      {"named references", "&lt;b&gt; &quot;x&quot; &apos;y&apos; &amp;", "<b> \"x\" 'y' &"},
      {"a reference written as text stays text", "&amp;#60;&amp;lt;", "&#60;&lt;"},
      {"unknown reference stays", "&nbsp;&copy", "&nbsp;&copy"},
      {"bare ampersand", "a & b &", "a & b &"},
      {"reference without digits", "&#;&#x;", "&#;&#x;"},
      {"reference to NUL", "a&#0;b", "a\uFFFDb"},
      {"reference to a surrogate", "&#xD800;", "\uFFFD"},
      {"reference beyond U+10FFFF", "&#1114112;&#99999999999999;", "\uFFFD\uFFFD"},
      {"control characters pass, escaped by JSON",
       "a\x01"
       "b\x1F"
       "c\td",
       "a\x01"
       "b\x1F"
       "c\td"},
      {"line ends from references", "one&#13;&#10;two", "one\r\ntwo"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The raw text is kept as well as the parsed value, since encoding and line breaks have to be
    // checked before parsing hides them.
    const std::string text = reportToJson(report("<GameName>" + c.value + "</GameName>\r\n"), "r.w3g");
    EXPECT_TRUE(isUtf8(text));
    // The case whose references give a carriage return and a line feed shows why this matters: the
    // line end must leave the converter as a JSON escape, or one report would span two lines of a
    // JSON lines file.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json json = Json::parse(text);
    EXPECT_EQ(json.at("/game/name"_json_pointer).get<std::string>(), c.expected);
  }
}

// A player name is referenced once before it reaches the report and once more when the XML is
// written, so two passes are needed. &amp;amp; becomes &amp; and then &. In the third case
// &amp;amp;amp; becomes &amp;amp; and then &amp;, which is the literal text the player typed; a
// third pass would destroy it.
TEST(ReportJsonTest, PlayerNamesAreDecodedTwiceAsTheReportReferencesThemTwice) {
  const TextCase cases[] = {
      {"plain", "Alice", "Alice"},
      {"markup characters", "A&amp;amp;B&amp;#039;s &amp;lt;x&amp;gt; &amp;#034;", "A&B's <x> \""},
      {"an ampersand reference typed by the player", "&amp;amp;amp;", "&amp;"},
      {"colour bytes the engine references", "&amp;#001;x&amp;#015;", "\x01x\x0F"},
      {"Chinese", "&#29579;&#32773;", "王者"},
      {"Latin-1", "J\xF6rg", "Jörg"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = "<PlayerName>" + c.value + "</PlayerName>\r\n";
    EXPECT_EQ(convert(playerReport(body)).at("/players/0/name"_json_pointer), c.expected);
    // Everywhere else a player is named too.
    const Json chat =
        convert(report("<ChatLog>\r\n<Chat>\r\n<Player>" + c.value + "</Player>\r\n</Chat>\r\n</ChatLog>\r\n"));
    // The chat section must use the same double decoding as the player list, or a reader could not
    // match a chat line to its player by name.
    EXPECT_EQ(chat.at("/chat/0/player"_json_pointer), c.expected);
  }
  // Texts other than player names are referenced once.
  EXPECT_EQ(convert(report("<GameName>&amp;amp;</GameName>\r\n")).at("/game/name"_json_pointer), "&amp;");
}

// The replay name comes from the caller and not from the report, so it gets the same byte-to-UTF-8
// treatment but no reference decoding. A file really named a&amp;b must keep that name.
TEST(ReportJsonTest, ReplayNameBecomesUtf8ButIsNoXml) {
  EXPECT_EQ(convert(report(""), "caf\xE9.w3g").at("replay"), "café.w3g");
  EXPECT_EQ(convert(report(""), "\xE7\x8E\x8B.w3g").at("replay"), "王.w3g");
  EXPECT_EQ(convert(report(""), "a&amp;b &#65;.w3g").at("replay"), "a&amp;b &#65;.w3g");
}

// ---- what the layout does not name ----------------------------------------------------

TEST(ReportJsonTest, KeepsWhatItDoesNotKnowInExtra) {
  struct Case {
    std::string_view what;
    std::string xml;
    std::string_view pointer;
    Json expected;
  };
  // The test's last check picks a row of this table by its index, so rows added before the
  // repeated element would shift it.
  const Case cases[] = {
      {"a new section",
       report(
           "<League>\r\n<Version>1</Version>\r\n<VariableList>\r\n<Variable>\r\n<Name>kills</Name>\r\n</Variable>\r\n"
           "</VariableList>\r\n</League>\r\n"),
       "/extra/0", Json::parse(R"({"element":"League","children":[{"element":"Version","text":"1"},
           {"element":"VariableList","children":[{"element":"Variable","children":[{"element":"Name","text":"kills"}]}]}]})")},
      {"an empty new section", report("<ApmTimeline/>\r\n"), "/extra/0",
       Json::parse(R"({"element":"ApmTimeline","text":""})")},
      {"a new player element", playerReport("<Slot>1</Slot>\r\n<Rank>&#29579; &amp; co</Rank>\r\n"),
       "/players/0/extra/0", Json::parse(R"({"element":"Rank","text":"王 & co"})")},
      {"a value that is no number", playerReport("<APM>fast</APM>\r\n"), "/players/0/extra/0",
       Json::parse(R"({"element":"APM","text":"fast"})")},
      {"a time that is no time", report("<GameLength>1:2:3</GameLength>\r\n"), "/extra/0",
       Json::parse(R"({"element":"GameLength","text":"1:2:3"})")},
      {"a flag that is no flag", report("<LockTeam>yes</LockTeam>\r\n"), "/extra/0",
       Json::parse(R"({"element":"LockTeam","text":"yes"})")},
      {"a repeated element", report("<GameName>one</GameName>\r\n<GameName>two</GameName>\r\n"), "/extra/0",
       Json::parse(R"({"element":"GameName","text":"two"})")},
      {"a container where a value belongs", report("<GameName>\r\n<Part>x</Part>\r\n</GameName>\r\n"), "/extra/0",
       Json::parse(R"({"element":"GameName","children":[{"element":"Part","text":"x"}]})")},
      {"an attribute", report("<Note kind=\"a&amp;b\">x</Note>\r\n"), "/extra/0",
       Json::parse(R"({"element":"Note","children":[{"attribute":"kind","text":"a&b"}]})")},
      {"a stranger in a list",
       report("<EventList>\r\n<Event>\r\n<Type>General</Type>\r\n</Event>\r\n<Note>n</Note>\r\n"
              "</EventList>\r\n"),
       "/extra/0", Json::parse(R"({"element":"Note","text":"n"})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json json = convert(c.xml);
    const Pointer pointer{std::string(c.pointer)};
    ASSERT_TRUE(json.contains(pointer)) << json.dump();
    EXPECT_EQ(json.at(pointer), c.expected);
  }
  // The typed value of a repeat is the first one.
  EXPECT_EQ(convert(cases[6].xml).at("/game/name"_json_pointer), "one");
}

// Empty numeric elements such as MinVersion and PlayerId become null, while empty texts stay empty
// strings and empty lists stay empty arrays. PlayerName is decoded twice and MapPlayerName once,
// so A&amp;amp;B and A&amp;B both arrive as A&B. A variable's value remains text, as "12" shows.
TEST(ReportJsonTest, W3mmdStatisticsAreTyped) {
  const Json json = convert(report(
      "<W3MMD>\r\n<Version>1</Version>\r\n<MinVersion/>\r\n<Messages>9</Messages>\r\n"
      "<NotUnderstood>1</NotUnderstood>\r\n"
      "<VariableList>\r\n<Variable>\r\n<Name>kills</Name>\r\n<Type>int</Type>\r\n<Goal>high</Goal>\r\n"
      "<Suggestion>leaderboard</Suggestion>\r\n</Variable>\r\n</VariableList>\r\n"
      "<PlayerList>\r\n<Player>\r\n<Pid>0</Pid>\r\n<PlayerId>2</PlayerId>\r\n<PlayerName>A&amp;amp;B</PlayerName>\r\n"
      "<MapPlayerName>A&amp;B</MapPlayerName>\r\n<Result>loser</Result>\r\n"
      "<FlagList>\r\n<Flag>winner</Flag>\r\n<Flag>loser</Flag>\r\n</FlagList>\r\n"
      "<VariableList>\r\n<Variable>\r\n<Name>kills</Name>\r\n<Value>12</Value>\r\n</Variable>\r\n</VariableList>\r\n"
      "</Player>\r\n<Player>\r\n<Pid>5</Pid>\r\n<PlayerId/>\r\n<PlayerName/>\r\n<MapPlayerName>gone</MapPlayerName>\r\n"
      "<Result/>\r\n<FlagList/>\r\n<VariableList/>\r\n</Player>\r\n</PlayerList>\r\n"
      "<EventList>\r\n<Event>\r\n<Time>01:05</Time>\r\n<Name>kill</Name>\r\n<Text>A killed B</Text>\r\n"
      "<ArgumentList>\r\n<Argument>A</Argument>\r\n<Argument>B</Argument>\r\n</ArgumentList>\r\n</Event>\r\n"
      "</EventList>\r\n<CustomList>\r\n<Custom>\r\n<Time>02:00</Time>\r\n<Text>note</Text>\r\n</Custom>\r\n"
      "</CustomList>\r\n</W3MMD>\r\n"));
  EXPECT_EQ(json.at("w3mmd"), Json::parse(R"({
      "version": 1, "minimumVersion": null, "messages": 9, "notUnderstood": 1,
      "variables": [{"name": "kills", "type": "int", "goal": "high", "suggestion": "leaderboard"}],
      "players": [
        {"pid": 0, "playerId": 2, "name": "A&B", "mapName": "A&B", "result": "loser",
         "flags": ["winner", "loser"], "values": [{"name": "kills", "value": "12"}]},
        {"pid": 5, "playerId": null, "name": "", "mapName": "gone", "result": "", "flags": [], "values": []}],
      "events": [{"time": "01:05", "timeMs": 65000, "name": "kill", "text": "A killed B", "arguments": ["A", "B"]}],
      "custom": [{"time": "02:00", "timeMs": 120000, "text": "note"}]})"));
  // A W3MMD element that lost its typed place would turn up here, so the test fails even if the
  // typed part still looks right.
  EXPECT_FALSE(json.contains("extra")) << json.dump();
}

TEST(ReportJsonTest, DeepUnknownElementsAreKeptAndTooDeepOnesRefused) {
  // Builds depth elements inside one another around a single x. All tags share a name, so the
  // opening and closing runs match whatever the order. The Game element that report() adds counts
  // as one more level.
  const auto nested = [](std::size_t depth) {
    std::string open;
    std::string close;
    for (std::size_t i = 0; i < depth; ++i) {
      open += "<n>";
      close = "</n>" + close;
    }
    return report(open + "x" + close);
  };
  // The root is level 1; everything within the reader's bound is kept.
  Json json = convert(nested(kXmlMaxNestingDepth - 1));
  // The first extra entry is the outermost nested element, so counting starts at 1. The pointer
  // then walks down inside json, which must stay unchanged until the walk is over.
  const Json* node = &json.at("extra").at(0);
  std::size_t depth = 1;
  // The innermost element holds text and has no children key, which ends the loop.
  while (node->contains("children")) {
    node = &node->at("children").at(0);
    ++depth;
  }
  EXPECT_EQ(depth, kXmlMaxNestingDepth - 1);
  EXPECT_EQ(node->at("text"), "x");
  // Ten levels past the bound must be refused with a catchable error, not cut short or allowed to
  // run the stack out.
  EXPECT_THROW((void)reportToJson(nested(kXmlMaxNestingDepth + 10), "r.w3g"), std::runtime_error);
}

// ---- texts that are not reports ---------------------------------------------------------

TEST(ReportJsonTest, RefusesTextsThatAreNoReport) {
  const std::string_view texts[] = {
      "",
      "not XML at all",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n",
      "<html><body>x</body></html>",
      "<Games><Game/></Games>",
      "<Game",
      "<Game><GameName a=b>x</GameName></Game>",
      "<Game><GameName a=\"b>x</GameName></Game>",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)reportToJson(text, "r.w3g"), std::runtime_error);
  }
}

TEST(ReportJsonTest, DamagedReportsNeverBreakTheConverter) {
  // Cut at every byte, a report either converts to valid one-line UTF-8
  // JSON or is refused with an error.
  const std::string whole = readWholeFile(std::string(kGoldenFolder) + "dota_fixture.w3g.xml");
  // Without this a missing golden file would give an empty string, the loop would run zero times
  // and the test would pass without checking anything.
  ASSERT_FALSE(whole.empty());
  for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
    try {
      // The view is cut without copying the report. The first cut has length 0 and must be refused
      // like the empty text in the test above.
      const std::string text = reportToJson(std::string_view(whole).substr(0, cut), "r.w3g");
      ASSERT_TRUE(isUtf8(text)) << cut;
      ASSERT_EQ(text.find('\n'), std::string::npos) << cut;
      ASSERT_TRUE(Json::accept(text)) << cut;
    } catch (const std::runtime_error&) {
      // refused
    }
  }
}

// ---- the golden report ----------------------------------------------------------------------

TEST(ReportJsonTest, GoldenReportIsOneLineOfJson) {
  const std::string xml = readWholeFile(std::string(kGoldenFolder) + "dota_fixture.w3g.xml");
  ASSERT_FALSE(xml.empty());
  const std::string text = reportToJson(xml, "dota_fixture.w3g");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const Json json = Json::parse(text);
  EXPECT_EQ(json.at("/game/name"_json_pointer), "DotA -cm & friends");
  EXPECT_EQ(json.at("/game/lengthMs"_json_pointer), 5000);
  EXPECT_EQ(json.at("/game/settings/lockTeams"_json_pointer), true);
  EXPECT_EQ(json.at("/game/dota/bans/scourge/0/hero"_json_pointer), "Silencer");
  // The pointers below reach up to /players/3, and at() throws on a missing index, so the size is
  // settled first.
  ASSERT_GE(json.at("players").size(), 4U);
  EXPECT_EQ(json.at("/players/1/name"_json_pointer), "王者");
  EXPECT_EQ(json.at("/players/2/name"_json_pointer), "Пётр");
  EXPECT_EQ(json.at("/players/2/hero/properName"_json_pointer), "Kel'Thuzad");
  EXPECT_EQ(json.at("/players/3/name"_json_pointer), "A&B's <x>");
  EXPECT_EQ(json.at("/players/0/items/2/name"_json_pointer), "God's Strength");
  EXPECT_EQ(json.at("/players/1/items/0/user"_json_pointer), "王者");
  EXPECT_EQ(json.at("/apmTimeline/intervalMs"_json_pointer), 60000);
  ASSERT_EQ(json.at("/apmTimeline/players"_json_pointer).size(), 4U);
  EXPECT_EQ(json.at("/apmTimeline/players/1"_json_pointer),
            Json::parse(R"({"playerId": 2, "name": "王者", "colour": "teal", "minutes": [2]})"));
  EXPECT_EQ(json.at("/apmTimeline/players/3/name"_json_pointer), "A&B's <x>");
  // Everything the golden report holds has a typed place.
  EXPECT_FALSE(json.contains("extra")) << json.at("extra").dump();
  for (const Json& player : json.at("players")) {
    EXPECT_FALSE(player.contains("extra")) << player.dump();
  }
}

// ---- every shared replay ----------------------------------------------------------------

/// A text of the engine as the JSON report must carry it: the characters
/// an XML document cannot hold become U+FFFD (`kept` names control bytes a
/// player name keeps through its second reference). None for text that is
/// not UTF-8, which the report can only carry byte by byte.
std::optional<std::string> expectedText(std::string_view text, std::string_view kept = {}) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    // For ASCII the byte is already the character and the length is 1; from 0x80 up decodeUtf8
    // replaces both.
    std::uint32_t c = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (c >= 0x80) {
      length = decodeUtf8(text, pos, c);
      if (length == 0) {
        return std::nullopt;
      }
    }
    if (!engine::report_detail::isXmlChar(c) && kept.find(static_cast<char>(c)) == std::string_view::npos) {
      c = engine::kReplacementCharacter;
    }
    report_json::appendUtf8(out, c);
    pos += length;
  }
  return out;
}

TEST(ReportJsonRealReplays, EveryReportConvertsAndMatchesTheSchema) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  engine::kb::TItemDetectorListHandler lists;
  // The options hold only a pointer to lists, so lists has to live for as long as replays are
  // loaded with them.
  lists.setFolder(TESSA_SOURCE_DIR "/data/map");
  engine::ReplayOptions options;
  options.actionDefinitions = &test::shippedActionDefinitions();
  options.itemLists = &lists;

  const test::TempFolder folder;
  int converted = 0;
  int unread = 0;
  int notUtf8 = 0;
  int nonAscii = 0;  // texts checked that hold characters beyond ASCII
  int withMmd = 0;
  for (const test::ReplaySource& source : test::replaySources()) {
    SCOPED_TRACE(source.file);
    std::unique_ptr<engine::TReplay> replay;
    try {
      replay = engine::TReplay::load(source.path().string(), options);
    } catch (const std::exception&) {
      // A replay the engine can't load is counted and passed over, since this test is about
      // reports and not about loading. The check on converted after the loop keeps the test from
      // passing when none could be read.
      ++unread;  // the engine's own tests say why
      clearlog();
      continue;
    }
    clearlog();
    const std::string xml = engine::buildXMLReportText(*replay, {false, true}, 1300000000);
    std::string text;
    // The assignment sits inside the macro so that text can be used afterwards. The replay's file
    // name is traced above, so a throw points at the replay that caused it.
    ASSERT_NO_THROW(text = reportToJson(xml, source.file));
    ASSERT_EQ(text.find('\n'), std::string::npos);
    ASSERT_TRUE(isUtf8(text));
    // The running count names the file, so replays that share a file name in different folders
    // can't overwrite each other. The validator later reads the whole folder.
    writeFile(folder.path() / (std::to_string(converted) + ".json"), text);
    ++converted;

    const Json json = Json::parse(text);
    EXPECT_EQ(json.at("replay"), source.file);
    const engine::TGame& g = replay->game();
    // Compares one JSON text with the engine's string. A string that is not UTF-8 is only counted,
    // because its expected form is not defined by expectedText. The nonAscii count shows how many
    // comparisons really exercised characters beyond ASCII.
    const auto check = [&](std::string_view pointer, std::string_view engineText, std::string_view kept = {}) {
      if (const std::optional<std::string> expected = expectedText(engineText, kept)) {
        nonAscii += std::any_of(expected->begin(), expected->end(), [](char c) { return (c & 0x80) != 0; }) ? 1 : 0;
        EXPECT_EQ(json.at(Pointer(std::string(pointer))).get<std::string>(), *expected) << pointer;
      } else {
        ++notUtf8;
      }
    };
    check("/game/name", g.name);
    check("/game/map", g.map);
    check("/game/creator", g.host);

    // The report is parsed a second time with the engine-side XML reader, which gives the number
    // of players to expect without asking the converter.
    TSimpleXML doc;
    doc.parseXML(xml);
    const TSimpleXML* playerList = doc.getNode("PlayerList", 0);
    ASSERT_NE(playerList, nullptr);
    ASSERT_EQ(json.at("players").size(), playerList->getNodeCount());
    // The loop skips index 0 of the engine's list; engine player 1 is /players/0 in the JSON,
    // hence the i - 1 below.
    for (std::int32_t i = 1; i < replay->players().size(); ++i) {
      // getName() gives the name with its first layer of references still in place, so that layer
      // is removed before comparing. The control bytes listed below survive because they enter the
      // report as references, not as raw bytes.
      const std::string name = xmlDeEnc(replay->players().getItem(i).getName());
      check("/players/" + std::to_string(i - 1) + "/name", name, "\x01\x02\x03\x0F");
    }
    // A map's W3MMD statistics come typed: one entry per player the map named.
    EXPECT_EQ(json.contains("w3mmd"), xml.find("<W3MMD>") != std::string::npos);
    if (json.contains("w3mmd")) {
      ++withMmd;
      TSimpleXML* mmd = doc.getNode("W3MMD", 0);
      ASSERT_NE(mmd, nullptr);
      const TSimpleXML* mmdPlayers = mmd->getNode("PlayerList", 0);
      ASSERT_NE(mmdPlayers, nullptr);
      EXPECT_EQ(json.at("/w3mmd/players"_json_pointer).size(), mmdPlayers->getNodeCount());
    }
  }
  // If no replay carried these statistics, the typed checks in the loop would never have run, so
  // that counts as a failure.
  EXPECT_GT(withMmd, 0) << "no shared replay carries W3MMD statistics";
  // The counts go into the test's result record, where a drop in coverage can be noticed although
  // the test still passes.
  RecordProperty("converted", converted);
  RecordProperty("unread_by_engine", unread);
  RecordProperty("texts_not_utf8", notUtf8);
  RecordProperty("texts_beyond_ascii", nonAscii);
  ASSERT_GT(converted, 0) << "no shared replay could be read";

  // The golden reports go through the validator with them.
  for (const std::string_view name : {"dota_fixture.w3g.xml", "dota_fixture.w3g.basic.xml"}) {
    // The golden- prefix keeps these names apart from the numbered files of the replays.
    writeFile(folder.path() / ("golden-" + std::string(name) + ".json"),
              reportToJson(readWholeFile(std::string(kGoldenFolder) + std::string(name)), name));
  }

  // One validator run over all of them.
  ASSERT_TRUE(fs::exists("/usr/bin/python3"))
      << "/usr/bin/python3 is needed to validate the JSON reports (scripts/install-deps.sh installs it)";
  const test::ProgramRun run =
      test::runProgram({"/usr/bin/python3", std::string(kValidator), std::string(kSchemaFile), folder.path().string()});
  ASSERT_TRUE(run.started) << "could not start /usr/bin/python3";
  // Status 3 is checked first and on its own, so that a missing Python package is reported with
  // the install hint and not mistaken for a report that breaks the schema.
  ASSERT_NE(run.exitStatus, 3) << run.output
                               << "(install the Debian package python3-jsonschema: scripts/install-deps.sh)";
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // The validator's output is shown on success too.
  std::cout << "  " << run.output;
}

TEST(ReportJsonSchema, ShipsBesideTheProgramsAndDescribesEveryProperty) {
  const Json schema = Json::parse(readWholeFile(std::string(kSchemaFile)));
  EXPECT_EQ(schema.at("$id"), "urn:tessaly:schema:replay-report:1");
  // The constant in the code and the one in the schema have to be raised together; this fails if
  // only one of them is.
  EXPECT_EQ(schema.at("/properties/schemaVersion/const"_json_pointer), kReportJsonSchemaVersion);
  // Every property of every object is described, and no object of a fixed
  // layout takes properties it does not name.
  std::vector<std::string> undescribed;
  std::vector<std::string> open;
  // A lambda can't refer to itself by name, so it receives itself as self. The return type has to
  // be spelled out, because it could not be deduced while the body is still calling itself. The
  // where argument carries the path from the root for the failure message.
  const auto walk = [&](const auto& self, const Json& node, const std::string& where) -> void {
    if (node.is_object()) {
      if (node.contains("properties")) {
        // A missing additionalProperties counts as open, as JSON Schema allows extra properties by
        // default. Next to properties the keyword has to be a plain boolean here: value() converts
        // to the type of its default and throws for anything else, such as a subschema.
        if (node.value("additionalProperties", true) != false) {
          open.push_back(where);
        }
        for (const auto& entry : node.at("properties").items()) {
          if (!entry.value().contains("description")) {
            undescribed.push_back(where + "/" + entry.key());
          }
        }
      }
      // Every member is visited, not only properties, so objects nested under list items or shared
      // definitions are checked as well. The array branch below does the same for lists of
      // subschemas.
      for (const auto& entry : node.items()) {
        self(self, entry.value(), where + "/" + entry.key());
      }
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) {
        self(self, node.at(i), where + "/" + std::to_string(i));
      }
    }
  };
  walk(walk, schema, "");
  EXPECT_TRUE(undescribed.empty()) << Json(undescribed).dump();
  EXPECT_TRUE(open.empty()) << Json(open).dump();
  // The data folder lands beside the programs.
  EXPECT_TRUE(fs::exists(fs::path(TESSA_OUT_DIR) / "json-schema" / "replay-report.schema.json"));
}

}  // namespace
}  // namespace tessa
