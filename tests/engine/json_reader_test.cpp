// The JSON reader the fact checks rest on: what it accepts, what it refuses
// and that it never reads beyond the text it is given.
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support/facts.h"
#include "support/replay_builder.h"

namespace tessa::test {
namespace {

using json::JsonError;
using json::Value;

TEST(JsonReader, ReadsEveryKindOfValue) {
  const Value v = json::parse(
      R"( {"a": null, "b": true, "c": false, "d": -42, "e": 2.5, "f": "x", "g": [1, [], {}], "h": {"k": "v"}} )");
  EXPECT_TRUE(v.at("a").isNull());
  EXPECT_TRUE(v.at("b").asBool());
  EXPECT_FALSE(v.at("c").asBool());
  EXPECT_EQ(v.at("d").asInt(), -42);
  EXPECT_DOUBLE_EQ(v.at("e").asDouble(), 2.5);
  EXPECT_EQ(v.at("f").asString(), "x");
  ASSERT_EQ(v.at("g").asArray().size(), 3U);
  EXPECT_EQ(v.at("g").asArray()[0].asInt(), 1);
  EXPECT_TRUE(v.at("g").asArray()[1].asArray().empty());
  EXPECT_TRUE(v.at("g").asArray()[2].asObject().empty());
  EXPECT_EQ(v.at("h").at("k").asString(), "v");
  EXPECT_EQ(v.find("missing"), nullptr);
  // Members keep the order of the text.
  const json::Members& members = v.asObject();
  ASSERT_EQ(members.size(), 8U);
  EXPECT_EQ(members.front().first, "a");
  EXPECT_EQ(members.back().first, "h");
}

struct NumberCase {
  std::string_view text;
  Value::Kind kind;
  std::int64_t asInt;  // when integral
  double asDouble;
};

TEST(JsonReader, NumbersAreIntegersWhenWrittenAsSuchAndFit) {
  const NumberCase cases[] = {
      {"0", Value::Kind::Int, 0, 0.0},
      {"-0", Value::Kind::Int, 0, 0.0},
      {"2571797039", Value::Kind::Int, 2571797039, 2571797039.0},
      {"9223372036854775807", Value::Kind::Int, std::numeric_limits<std::int64_t>::max(), 9.223372036854775807e18},
      {"-9223372036854775808", Value::Kind::Int, std::numeric_limits<std::int64_t>::min(), -9.223372036854775808e18},
      // One past the 64-bit range: kept as a floating-point number.
      {"9223372036854775808", Value::Kind::Double, 0, 9.223372036854775808e18},
      {"1.0", Value::Kind::Double, 0, 1.0},
      {"1e3", Value::Kind::Double, 0, 1000.0},
      {"-1.5E-2", Value::Kind::Double, 0, -0.015},
      {"2e+2", Value::Kind::Double, 0, 200.0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Value v = json::parse(c.text);
    EXPECT_EQ(v.kind(), c.kind);
    if (c.kind == Value::Kind::Int) {
      EXPECT_EQ(v.asInt(), c.asInt);
    } else {
      EXPECT_THROW((void)v.asInt(), JsonError);
    }
    EXPECT_DOUBLE_EQ(v.asDouble(), c.asDouble);
  }
}

struct StringCase {
  std::string_view json;
  std::string expected;
};

TEST(JsonReader, StringEscapesBecomeUtf8) {
  const StringCase cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9")", "A\xC3\xA9"},
      {R"("\u4E09\u9E7F")", "\xE4\xB8\x89\xE9\xB9\xBF"},  // 三鹿
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},          // a surrogate pair: U+1F600
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},          // the highest code point
      {R"("\ufffd")", "\xEF\xBF\xBD"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"\xD0\x9C\xD0\xB5\"", "\xD0\x9C\xD0\xB5"},  // UTF-8 as it stands
      {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(json::parse(c.json).asString(), c.expected);
  }
}

TEST(JsonReader, RefusesWhatIsNotJson) {
  const std::string_view bad[] = {
      "",
      "   ",
      "{",
      "}",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":1 \"b\":2}",
      "{\"a\":1,\"a\":2}",  // a name given twice
      "[1 2]",
      "01",
      "-",
      "+1",
      "1.",
      ".5",
      "1e",
      "1e+",
      "0x10",
      "1e999",  // out of range
      "NaN",
      "Infinity",
      "tru",
      "truex",
      "nul",
      "\"abc",
      "\"a\tb\"",  // a raw control character
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12G4\"",
      "\"\\ud83d\"",           // high surrogate alone
      "\"\\ud83dx\"",          // high surrogate followed by something else
      "\"\\ud83d\\u0041\"",    // high surrogate followed by a non-surrogate
      "\"\\ude00\"",           // low surrogate alone
      "\"\xC3\"",              // UTF-8 cut short
      "\"\xC0\xAF\"",          // overlong
      "\"\xE0\x80\xAF\"",      // overlong
      "\"\xED\xA0\x80\"",      // an encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xFF\"",
      "\"\x80\"",
      "1 2",
      "[] []",
      "'a'",
  };
  for (const std::string_view text : bad) {
    SCOPED_TRACE(std::string(text));
    EXPECT_THROW((void)json::parse(text), JsonError);
  }
}

TEST(JsonReader, ErrorsNameTheOffset) {
  try {
    (void)json::parse("[1, 2, x]");
    FAIL() << "no error";
  } catch (const JsonError& e) {
    EXPECT_EQ(e.offset(), 7U);
    EXPECT_NE(std::string(e.what()).find("offset 7"), std::string::npos);
  }
}

TEST(JsonReader, AccessAsTheWrongKindIsAnError) {
  const Value v = json::parse(R"({"n": 1, "s": "x", "a": []})");
  EXPECT_THROW((void)v.at("n").asString(), JsonError);
  EXPECT_THROW((void)v.at("s").asInt(), JsonError);
  EXPECT_THROW((void)v.at("s").asDouble(), JsonError);
  EXPECT_THROW((void)v.at("a").asObject(), JsonError);
  EXPECT_THROW((void)v.at("a").at("x"), JsonError);
  EXPECT_THROW((void)v.at("missing"), JsonError);
  EXPECT_THROW((void)v.asArray(), JsonError);
  EXPECT_THROW((void)v.at("n").asBool(), JsonError);
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowed) {
  const std::string shallow = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
  EXPECT_NO_THROW((void)json::parse(shallow));
  const std::string deep = std::string(json::kMaxDepth + 1, '[') + std::string(json::kMaxDepth + 1, ']');
  EXPECT_THROW((void)json::parse(deep), JsonError);
  const std::string hostile(100000, '[');
  EXPECT_THROW((void)json::parse(hostile), JsonError);
}

// The text is given as a view without a terminator: the reader must stop
// at its end (the sanitizer build catches a read past it).
TEST(JsonReader, NeverReadsBeyondTheTextGiven) {
  const std::string sample =
      R"({"file": "a\u00e9\ud83d\ude00", "n": [1, -2.5e3, true, false, null], "o": {"k": "\"\\"}})";
  for (std::size_t n = 0; n <= sample.size(); ++n) {
    const std::vector<char> exact(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string_view cut(exact.data(), exact.size());
    try {
      (void)json::parse(cut);
      EXPECT_EQ(n, sample.size()) << "a cut text was accepted";
    } catch (const JsonError&) {
      EXPECT_LT(n, sample.size());
    }
  }
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    const Bytes changed =
        mutate(std::span(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size()), seed, 1 + seed % 3);
    const std::string_view view(reinterpret_cast<const char*>(changed.data()), changed.size());
    try {
      (void)json::parse(view);
    } catch (const JsonError&) {
    }
  }
}

// ---- the facts file --------------------------------------------------------------

constexpr std::string_view kFactsLine =
    R"({"file": "x/y.w3g", "game_version": "1.26", "build": 6059, "game_name": "g", "map_path": "Maps\\m.w3x",)"
    R"( "map_checksum": "094d02e3", "host": "\u4e09", "speed": "Fast", "settings": {"referees": false,)"
    R"( "observerMode": "NONE", "fixedTeams": true, "fullSharedUnitControl": false, "alwaysVisible": false,)"
    R"( "hideTerrain": false, "mapExplored": false, "teamsTogether": true, "randomHero": false,)"
    R"( "randomRaces": false, "speed": 2}, "random_seed": 37156318, "start_spots": 12, "length_ms": 1561625,)"
    R"( "players": [{"id": 1, "name": "A"}], "slots": [{"slot": 1, "player_id": 1, "status": 2, "computer": 0,)"
    R"( "team": 0, "colour": 0, "race_flags": 1, "ai_strength": 1, "handicap": 100, "name": "A",)"
    R"( "first_hero": {"id": "Hamg", "level": 7}}, {"slot": 2, "player_id": 0, "status": 2, "computer": 1,)"
    R"( "team": 1, "colour": 1, "race_flags": 4, "ai_strength": 2, "handicap": 90, "name": "",)"
    R"( "first_hero": {"id": null, "level": 3}}, {"slot": 3, "player_id": 0, "status": 0, "computer": 0,)"
    R"( "team": 0, "colour": 2, "race_flags": 0, "ai_strength": 0, "handicap": 100, "name": "", "first_hero": null}],)"
    R"( "leaves": [{"player_id": 1, "reason": 1, "result": 7, "slot_time_ms": 1560641}], "reader_warnings": 0,)"
    R"( "chat": [{"player_id": 1, "mode": "All", "time_ms": 1200, "message": "gl hf"}]})";

TEST(FactsLine, FillsEveryField) {
  const ReplayFacts f = parseFactsLine(kFactsLine);
  EXPECT_EQ(f.file, "x/y.w3g");
  EXPECT_EQ(f.game_version, "1.26");
  EXPECT_EQ(f.build, 6059);
  EXPECT_EQ(f.game_name, "g");
  EXPECT_EQ(f.map_path, "Maps\\m.w3x");
  EXPECT_EQ(f.map_checksum, "094d02e3");
  EXPECT_EQ(f.map_checksum_bytes, (std::array<std::uint8_t, 4>{0x09, 0x4D, 0x02, 0xE3}));
  EXPECT_EQ(f.host, "\xE4\xB8\x89");
  EXPECT_EQ(f.speed, "Fast");
  EXPECT_TRUE(f.settings.fixedTeams);
  EXPECT_TRUE(f.settings.teamsTogether);
  EXPECT_FALSE(f.settings.referees);
  EXPECT_EQ(f.settings.observerMode, "NONE");
  EXPECT_EQ(f.settings.speed, 2);
  EXPECT_EQ(f.random_seed, 37156318);
  EXPECT_EQ(f.start_spots, 12);
  EXPECT_EQ(f.length_ms, 1561625);
  ASSERT_EQ(f.players.size(), 1U);
  EXPECT_EQ(f.players[0].name, "A");
  ASSERT_EQ(f.slots.size(), 3U);
  EXPECT_EQ(f.slots[1].computer, 1);
  EXPECT_EQ(f.slots[1].ai_strength, 2);
  EXPECT_EQ(f.slots[1].handicap, 90);
  ASSERT_TRUE(f.slots[0].first_hero.has_value());
  EXPECT_EQ(f.slots[0].first_hero->id, "Hamg");
  EXPECT_EQ(f.slots[0].first_hero->level, 7);
  ASSERT_TRUE(f.slots[1].first_hero.has_value());
  EXPECT_FALSE(f.slots[1].first_hero->id.has_value());
  EXPECT_FALSE(f.slots[2].first_hero.has_value());
  ASSERT_NE(f.findSlot(3), nullptr);
  EXPECT_EQ(f.findSlot(3)->colour, 2);
  EXPECT_EQ(f.findSlot(4), nullptr);
  ASSERT_NE(f.findPlayer(1), nullptr);
  EXPECT_EQ(f.findPlayer(2), nullptr);
  ASSERT_EQ(f.leaves.size(), 1U);
  EXPECT_EQ(f.leaves[0].result, 7);
  EXPECT_EQ(f.leaves[0].slot_time_ms, 1560641);
  ASSERT_EQ(f.chat.size(), 1U);
  EXPECT_EQ(f.chat[0].mode, "All");
  EXPECT_EQ(f.chat[0].time_ms, 1200);
  EXPECT_EQ(f.chat[0].message, "gl hf");
}

TEST(FactsLine, MissingOrMistypedFieldsAreErrors) {
  const std::string line(kFactsLine);
  const auto replaced = [&line](std::string_view from, std::string_view to) {
    std::string changed = line;
    const auto at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    changed.replace(at, from.size(), to);
    return changed;
  };
  EXPECT_THROW((void)parseFactsLine(replaced("\"build\": 6059", "\"build\": \"6059\"")), std::runtime_error);
  EXPECT_THROW((void)parseFactsLine(replaced("\"host\"", "\"hostx\"")), std::runtime_error);
  EXPECT_THROW((void)parseFactsLine(replaced("094d02e3", "094d02")), std::runtime_error);
  EXPECT_THROW((void)parseFactsLine(replaced("094d02e3", "094d02g3")), std::runtime_error);
  EXPECT_THROW((void)parseFactsLine(replaced("\"level\": 7", "\"level\": 7.5")), std::runtime_error);
  EXPECT_THROW((void)parseFactsLine(line.substr(0, line.size() - 1)), std::runtime_error);
}

}  // namespace
}  // namespace tessa::test
