// The replay's event list (keys, undefined players, interface operations,
// id replacement, the coloured event line) and the per-player idle-gap
// tracker (gap ranking, AFK events, corrected APM time, time away).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/replay/w3g_events.h"
#include "engine/replay/w3g_model.h"
#include "foundation/color.h"
#include "foundation/rich_colorer.h"

namespace tessa::engine {
namespace {

constexpr W3gStatus kFailed = W3G_E_UNEXPECTED_INTERFACE;

std::uint32_t eventsColour(const char* name) { return w3gGetColor(2, std::string_view(name)); }

// ---- event list ---------------------------------------------------------------

class EventListTest : public ::testing::Test {
 protected:
  EventListTest() : player(players.getItem(1)) {
    player.FUndefined = false;
    player.setName("Alice");
  }

  TplayerList players;
  TPlayer& player;
  TEventList events;
};

TEST(EventTimeKeyTest, MinutesAndSecondsWithNegativeTimesAtTheStart) {
  struct Case {
    std::int32_t time;
    const char* key;
  };
  const Case cases[] = {
      {0, "00:00"},
      {999, "00:00"},
      {59999, "00:59"},
      {60000, "01:00"},
      {3599999, "59:59"},
      {6000000, "100:00"},
      {std::numeric_limits<std::int32_t>::max(), "35791:23"},
      // Before the game start there is no clock: shown as the start.
      {-1, "00:00"},
      {-61000, "00:00"},
      {std::numeric_limits<std::int32_t>::min(), "00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(eventTimeKey(c.time), c.key);
    TEventList events;
    ASSERT_NE(events.addEvent(c.time, nullptr, kEventGeneral, 0, "x"), nullptr);
    EXPECT_EQ(events.keyAt(0), c.key);
    EXPECT_EQ(events.getItem(0)->time, c.time) << "the event keeps its own time";
  }
}

TEST_F(EventListTest, AddsInOrderWithKeysAndFields) {
  TEventContainer* late = events.addEvent(125000, &player, kEventLeave, 0x123456, "left");
  TEventContainer* early = events.addEvent(20000, nullptr, kEventPing, "y1", "x1", 0xABCDEF, "ping");
  ASSERT_NE(late, nullptr);
  ASSERT_NE(early, nullptr);

  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events.getItem(0), late) << "insertion order, not time order";
  EXPECT_EQ(events.getItem(1), early);
  EXPECT_EQ(events.keyAt(0), "02:05");
  EXPECT_EQ(events.keyAt(1), "00:20");
  EXPECT_EQ(events.getItem(2), nullptr);
  EXPECT_EQ(events.getItem(-1), nullptr);

  EXPECT_EQ(late->eventText, "left");
  EXPECT_EQ(late->player, &player);
  EXPECT_EQ(late->primaryColor, 0x123456U);
  EXPECT_EQ(late->time, 125000);
  EXPECT_EQ(late->eventType, kEventLeave);
  EXPECT_EQ(late->x, "");
  EXPECT_EQ(late->y, "");

  // The coordinate form takes y before x.
  EXPECT_EQ(early->x, "x1");
  EXPECT_EQ(early->y, "y1");
  EXPECT_EQ(early->player, nullptr);
}

TEST_F(EventListTest, PlayerNeverInTheSlotTableIsNotRecorded) {
  TPlayer& stranger = players.getItem(7);
  ASSERT_TRUE(stranger.FUndefined);
  EXPECT_EQ(events.addEvent(1000, &stranger, kEventGeneral, 0, "a"), nullptr);
  EXPECT_EQ(events.addEvent(1000, &stranger, kEventPing, "1", "2", 0, "b"), nullptr);
  EXPECT_EQ(events.size(), 0);

  // Game-wide events have no player to check.
  EXPECT_NE(events.addEvent(1000, nullptr, kEventGeneral, 0, "c"), nullptr);
  EXPECT_EQ(events.size(), 1);
}

TEST_F(EventListTest, AddObjectKeepsTheGivenKeyAndRefusesNoEvent) {
  auto event = std::make_unique<TEventContainer>(5000, nullptr, kEventGeneral, 0, "saved");
  TEventContainer* added = events.AddObject("any key", std::move(event));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added, events.getItem(0));
  EXPECT_EQ(added->eventText, "saved");
  EXPECT_EQ(events.AddObject("none", nullptr), nullptr);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.keyAt(0), "any key");
}

TEST_F(EventListTest, InterfaceOperations) {
  events.addEvent(61000, &player, kEventItemSelling, "-12.5", "300", 0x00FF00, "sold");
  events.addEvent(2000, nullptr, kEventGeneral, 0x0000FF, "start");

  std::int32_t count = -1;
  EXPECT_EQ(events.count(&count), W3G_OK);
  EXPECT_EQ(count, 2);

  TAEvent* first = nullptr;
  ASSERT_EQ(events.getEvent(0, &first), W3G_OK);
  const char* text = nullptr;
  TAPlayer* who = nullptr;
  std::uint32_t colour = 0;
  std::int32_t time = 0;
  std::int32_t type = 0;
  const char* x = nullptr;
  const char* y = nullptr;
  EXPECT_EQ(first->_getEventText(&text), W3G_OK);
  EXPECT_EQ(first->_getPlayer(&who), W3G_OK);
  EXPECT_EQ(first->_getPrimaryColor(&colour), W3G_OK);
  EXPECT_EQ(first->_getTime(&time), W3G_OK);
  EXPECT_EQ(first->_getEventType(&type), W3G_OK);
  EXPECT_EQ(first->_getX(&x), W3G_OK);
  EXPECT_EQ(first->_getY(&y), W3G_OK);
  EXPECT_STREQ(text, "sold");
  EXPECT_EQ(who, static_cast<TAPlayer*>(&player));
  EXPECT_EQ(colour, 0x00FF00U);
  EXPECT_EQ(time, 61000);
  EXPECT_EQ(type, kEventItemSelling);
  EXPECT_STREQ(x, "300");
  EXPECT_STREQ(y, "-12.5");

  TAEvent* second = nullptr;
  ASSERT_EQ(events.getEvent(1, &second), W3G_OK);
  who = &player;
  EXPECT_EQ(second->_getPlayer(&who), W3G_OK);
  EXPECT_EQ(who, nullptr);

  // Bad positions and missing output arguments are failures, not crashes.
  TAEvent* none = nullptr;
  for (const std::int32_t pos : {-1, 2, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(events.getEvent(pos, &none), kFailed) << pos;
  }
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(events.getEvent(0, nullptr), kFailed);
  EXPECT_EQ(events.count(nullptr), kFailed);
  EXPECT_EQ(first->_getEventText(nullptr), kFailed);
  EXPECT_EQ(first->_getPlayer(nullptr), kFailed);
  EXPECT_EQ(first->_getPrimaryColor(nullptr), kFailed);
  EXPECT_EQ(first->_getTime(nullptr), kFailed);
  EXPECT_EQ(first->_getEventType(nullptr), kFailed);
  EXPECT_EQ(first->_getX(nullptr), kFailed);
  EXPECT_EQ(first->_getY(nullptr), kFailed);
}

// ---- object id replacement ----------------------------------------------------

TEST(ReplaceIdsTest, BracketedIdsBecomeNames) {
  const TObjectNameLookup known = [](std::string_view id) -> std::optional<std::string> {
    if (id == "hfoo") {
      return "Footman";
    }
    if (id == "Hpal") {
      return "Paladin";
    }
    return std::nullopt;
  };
  struct Case {
    const char* text;
    bool withLookup;
    const char* expected;
  };
  const Case cases[] = {
      {"moves to <\xFF\xFF\xFF\xFF>", true, "moves to ground"},
      {"moves to <\xFF\xFF\xFF\xFF>", false, "moves to ground"},
      {"<\xFF\xFF\xFF\xFF><\xFF\xFF\xFF\xFF>", false, "groundground"},
      {"attacks <hfoo> now", true, "attacks Footman now"},
      {"attacks <hfoo> now", false, "attacks hfoo now"},
      {"<Hpal> kills <hfoo>", true, "Paladin kills Footman"},
      {"<ewsp> unknown", true, "ewsp unknown"},
      // Three 0xFF bytes are an ordinary id.
      {"<\xFF\xFF\xFF>", true, "\xFF\xFF\xFF"},
      {"no ids at all", true, "no ids at all"},
      {"", true, ""},
      {"<>", true, ""},
      {"a > b", true, "a > b"},
      {"open <hfoo", true, "open <hfoo"},
      {"<hfoo> then <open", true, "Footman then <open"},
      {"<<hfoo>>", true, "<hfoo>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TEventContainer event(0, nullptr, kEventGeneral, 0, c.text);
    event.ReplaceIds(c.withLookup ? known : TObjectNameLookup{});
    EXPECT_EQ(event.eventText, c.expected);
  }
}

TEST(ReplaceIdsTest, ListReplacesInEveryEvent) {
  TEventList events;
  events.addEvent(0, nullptr, kEventItemTransfer, "1", "2", 0, "gives <I000>");
  events.addEvent(1000, nullptr, kEventItemSelling, 0, "sells <I000> at <\xFF\xFF\xFF\xFF>");
  events.replaceIds([](std::string_view id) -> std::optional<std::string> {
    return id == "I000" ? std::optional<std::string>("Boots") : std::nullopt;
  });
  EXPECT_EQ(events.getItem(0)->eventText, "gives Boots");
  EXPECT_EQ(events.getItem(1)->eventText, "sells Boots at ground");
}

// ---- event line -----------------------------------------------------------------

TEST_F(EventListTest, EventLineWithPlayer) {
  players.getItem(2).setName("Bo");
  TPlayer& bo = players.getItem(2);
  bo.FUndefined = false;
  bo.Fcolor = 1;  // blue: 0xFF622D in the default table
  TEventContainer* event = events.addEvent(3725000, &bo, kEventAfk, 0x4A8AFF, "AFK <x>");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->ToXML(),
            "<text color=\"#000000\">01:02:05 </text>"
            "<align id=\"0\"/>"
            "<fill size=\"13\" bgcolor=\"#FF622D\" />"
            "<align id=\"1\"/>"
            "<text color=\"#000000\" bgcolor=\"#4A8AFF\">Bo    </text>"
            "<align id=\"2\"/>"
            "<text color=\"#000000\" bgcolor=\"#4A8AFF\">AFK &lt;x&gt;</text>"
            "<text color=\"#000000\"></text><br/>");
}

TEST_F(EventListTest, EventLineWithoutPlayerAndBeforeTheStart) {
  TEventContainer* event = events.addEvent(-5000, nullptr, kEventGeneral, 0xD5F7FD, "Game starting");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->ToXML(),
            "<text color=\"#000000\">00:00:00 </text>"
            "<align id=\"0\"/>"
            "<fill size=\"13\" bgcolor=\"#D5F7FD\" />"
            "<align id=\"1\"/>"
            "<text color=\"#000000\" bgcolor=\"#D5F7FD\">Game starting</text>"
            "<text color=\"#000000\"></text><br/>");
}

TEST_F(EventListTest, EventLineUsesThePlayersColourFromTheTable) {
  TEventContainer* event = events.addEvent(0, &player, kEventPing, 0x111111, "");
  ASSERT_NE(event, nullptr);
  for (std::uint8_t colour = 0; colour < 13; ++colour) {
    player.Fcolor = colour;
    const std::string fill =
        "<fill size=\"13\" bgcolor=\"" + TRichColorer::colorToMarkup(w3gGetColor(2, colour)) + "\" />";
    EXPECT_NE(event->ToXML().find(fill), std::string::npos) << int{colour};
  }
}

// ---- idle-gap tracker -------------------------------------------------------------

class AfkTest : public ::testing::Test {
 protected:
  AfkTest() : player(players.getItem(1)) { player.FUndefined = false; }

  void submitAll(const std::vector<std::int32_t>& times, std::int32_t orange = 60000, std::int32_t red = 120000) {
    for (const std::int32_t t : times) {
      player.afkHandler.submit(t, player, game, events, orange, red);
    }
  }
  [[nodiscard]] const TAFKHandler& handler() const { return player.afkHandler; }

  TplayerList players;
  TPlayer& player;
  TGame game;
  TEventList events;
};

TEST_F(AfkTest, OrangeGapAtItsStartAndCorrectedTime) {
  submitAll({10000, 20000, 140000});

  ASSERT_EQ(events.size(), 1);
  const TEventContainer& event = *events.getItem(0);
  EXPECT_EQ(events.keyAt(0), "00:20");
  EXPECT_EQ(event.time, 20000);
  EXPECT_EQ(event.eventType, kEventAfk);
  EXPECT_EQ(event.player, &player);
  EXPECT_EQ(event.eventText, "AFK started for 120s");
  EXPECT_EQ(event.primaryColor, eventsColour("AFKOrange"));
  EXPECT_EQ(event.primaryColor, 0x4A8AFFU);

  EXPECT_EQ(player.CorrectedAPMtime, 120000) << "the 10 s gaps are not over 15 s";
  EXPECT_EQ(handler().lastAction(), 140000);
  // Equal gaps keep the one that happened first in front.
  const std::array<std::int32_t, 3> durations{120000, 10000, 10000};
  const std::array<std::int32_t, 3> starts{20000, 0, 10000};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(handler().durations()[i], durations[i]) << i;
    EXPECT_EQ(handler().times()[i], starts[i]) << i;
  }
}

TEST_F(AfkTest, ThresholdsPickTheColour) {
  struct Case {
    std::int32_t gap;
    std::int32_t orange;
    std::int32_t red;
    const char* colour;  // nullptr: no event
  };
  const Case cases[] = {
      {60000, 60000, 120000, nullptr},
      {60001, 60000, 120000, "AFKOrange"},
      {120000, 60000, 120000, "AFKOrange"},
      {120001, 60000, 120000, "AFKRed"},
      {500000, 60000, 120000, "AFKRed"},
      // A threshold of 0 or below is unset: that mark is off.
      {1, 0, 0, nullptr},
      {0, 0, 0, nullptr},
      {500000, 0, 0, nullptr},
      {500000, -1, -1, nullptr},
      {1, 0, 5, nullptr},
      {6, 0, 5, "AFKRed"},
      {500000, 60000, 0, "AFKOrange"},
      {2, 1, 0, "AFKOrange"},
      // A red threshold below the orange one still wins.
      {70000, 90000, 60000, "AFKRed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gap << " " << c.orange << " " << c.red);
    TplayerList list;
    TPlayer& p = list.getItem(0);
    p.FUndefined = false;
    TEventList out;
    p.afkHandler.submit(1000, p, game, out, c.orange, c.red);
    p.afkHandler.submit(1000 + c.gap, p, game, out, c.orange, c.red);
    // The first submit is a gap of 1000 from the start; only the second matters.
    const TEventContainer* event = nullptr;
    for (std::int32_t i = 0; i < out.size(); ++i) {
      if (out.getItem(i)->time == 1000) {
        event = out.getItem(i);
      }
    }
    if (c.colour == nullptr) {
      EXPECT_EQ(event, nullptr);
    } else {
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(event->primaryColor, eventsColour(c.colour));
      EXPECT_EQ(event->eventText, "AFK started for " + std::to_string(c.gap / 1000) + "s");
    }
  }
}

TEST_F(AfkTest, UnsetThresholdsRaiseNothingButGapsAreStillKept) {
  submitAll({10000, 20000, 140000}, 0, 0);

  EXPECT_EQ(events.size(), 0);
  EXPECT_EQ(handler().durations()[0], 120000);
  EXPECT_EQ(handler().times()[0], 20000);
  EXPECT_EQ(player.CorrectedAPMtime, 120000);
}

TEST_F(AfkTest, OnlyGapsOverFifteenSecondsAddToCorrectedTime) {
  struct Case {
    std::vector<std::int32_t> times;
    std::int32_t corrected;
  };
  const Case cases[] = {
      {{15000}, 0}, {{15001}, 15001}, {{15000, 30001}, 15001}, {{20000, 40000, 50000}, 40000}, {{1000, 1000, 1000}, 0},
  };
  for (const Case& c : cases) {
    TplayerList list;
    TPlayer& p = list.getItem(0);
    p.FUndefined = false;
    for (const std::int32_t t : c.times) {
      p.afkHandler.submit(t, p, game, events, 1000000, 1000000);
    }
    EXPECT_EQ(p.CorrectedAPMtime, c.corrected) << testing::PrintToString(c.times);
  }
}

TEST_F(AfkTest, NineLongestGapsInDescendingOrder) {
  // Ten different gap lengths in several orders of occurrence.
  const std::vector<std::int32_t> lengths{3000, 9000, 1000, 7000, 10000, 2000, 8000, 4000, 6000, 5000};
  std::vector<std::vector<std::int32_t>> orders{lengths, lengths, lengths, lengths};
  std::sort(orders[1].begin(), orders[1].end());
  std::sort(orders[2].rbegin(), orders[2].rend());
  std::rotate(orders[3].begin(), orders[3].begin() + 4, orders[3].end());

  for (const auto& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    TplayerList list;
    TPlayer& p = list.getItem(0);
    p.FUndefined = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> gaps;  // (length, start)
    std::int32_t now = 0;
    for (const std::int32_t length : order) {
      gaps.emplace_back(length, now);
      now += length;
      p.afkHandler.submit(now, p, game, events, 1000000, 1000000);
    }
    std::sort(gaps.rbegin(), gaps.rend());
    for (std::size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(p.afkHandler.durations()[i], gaps[i].first) << i;
      EXPECT_EQ(p.afkHandler.times()[i], gaps[i].second) << i;
    }
    EXPECT_EQ(p.afkHandler.durations()[9], 1000) << "the shortest gap drops out to the work entry";
  }
}

TEST_F(AfkTest, DraftPhaseOfCaptainsModesIsNotIdle) {
  struct Case {
    const char* mode;
    std::int32_t gameStart;
    bool exempt;
  };
  const Case cases[] = {
      {"cm", -1, true},     {"CM", -1, true}, {"cd", -1, true},  {"apcmso", -1, true},
      {"cm", 95000, false}, {"cm", 0, false}, {"ap", -1, false}, {"", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.gameStart);
    TGame dota;
    dota.dotaGameMode = c.mode;
    dota.dotaGameStart = c.gameStart;
    TplayerList list;
    TPlayer& p = list.getItem(0);
    p.FUndefined = false;
    TEventList out;
    p.afkHandler.submit(200000, p, dota, out, 60000, 120000);
    EXPECT_EQ(p.afkHandler.lastAction(), 200000);
    if (c.exempt) {
      EXPECT_EQ(out.size(), 0);
      EXPECT_EQ(p.CorrectedAPMtime, 0);
      EXPECT_EQ(p.afkHandler.durations(), (std::array<std::int32_t, 10>{}));
      EXPECT_EQ(p.afkHandler.times(), (std::array<std::int32_t, 10>{}));
    } else {
      EXPECT_EQ(out.size(), 1);
      EXPECT_EQ(p.CorrectedAPMtime, 200000);
      EXPECT_EQ(p.afkHandler.durations()[0], 200000);
    }
  }
}

TEST_F(AfkTest, AfterTheCreepSpawnGapsCountFromTheLastDraftAction) {
  game.dotaGameMode = "cm";
  submitAll({100000, 400000});
  EXPECT_EQ(events.size(), 0);
  game.dotaGameStart = 450000;
  submitAll({470000});
  EXPECT_EQ(handler().durations()[0], 70000);
  EXPECT_EQ(handler().times()[0], 400000);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.keyAt(0), "06:40");
}

TEST_F(AfkTest, UndefinedPlayerGapsAreKeptButRaiseNoEvent) {
  TPlayer& stranger = players.getItem(4);
  stranger.afkHandler.submit(300000, stranger, game, events, 60000, 120000);
  EXPECT_EQ(events.size(), 0);
  EXPECT_EQ(stranger.afkHandler.durations()[0], 300000);
  EXPECT_EQ(stranger.CorrectedAPMtime, 300000);
}

TEST_F(AfkTest, AfkEventsFollowInsertionOrderNotTime) {
  events.addEvent(150000, nullptr, kEventGeneral, 0, "something later");
  submitAll({10000, 150000});
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events.keyAt(1), "00:10");
  EXPECT_EQ(events.getItem(1)->eventText, "AFK started for 140s");
}

TEST_F(AfkTest, ExtremeTimesDoNotOverflow) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  submitAll({kMin, kMax, kMax, kMin});
  EXPECT_EQ(handler().durations()[0], kMax);
  EXPECT_EQ(player.CorrectedAPMtime, kMax);
  EXPECT_EQ(handler().lastAction(), kMin);
  EXPECT_EQ(handler().sumAfkDuration(), kMax);
  for (std::int32_t i = 0; i < events.size(); ++i) {
    EXPECT_FALSE(events.getItem(i)->ToXML().empty());
  }
}

// ---- time away ----------------------------------------------------------------------

struct Gap {
  std::int32_t start;
  std::int32_t length;
};

/// Submits actions that give exactly the listed long gaps; the spans between
/// them are filled with actions 40 s apart, which never count as away.
void submitGaps(TPlayer& p, const TGame& game, TEventList& events, const std::vector<Gap>& gaps) {
  constexpr std::int32_t kFillerStep = 40000;
  std::int32_t now = 0;
  for (const Gap& gap : gaps) {
    while (now + kFillerStep < gap.start) {
      now += kFillerStep;
      p.afkHandler.submit(now, p, game, events, 0, 0);
    }
    p.afkHandler.submit(gap.start, p, game, events, 0, 0);
    now = gap.start + gap.length;
    p.afkHandler.submit(now, p, game, events, 0, 0);
  }
}

TEST(SumAfkDurationTest, LongGapsAlwaysMediumOnesOnlyEarly) {
  constexpr std::int32_t kMinute = 60000;
  struct Case {
    const char* name;
    std::vector<Gap> gaps;
    std::int32_t sum;
  };
  const Case cases[] = {
      {"60 s at minute 55", {{55 * kMinute, 60000}}, 0},
      {"60 s at minute 10", {{10 * kMinute, 60000}}, 60000},
      {"60 s just before minute 50", {{3000000 - 1000, 60000}}, 60000},
      {"60 s at minute 50", {{3000000, 60000}}, 0},
      {"50 s exactly, early", {{kMinute, 50000}}, 0},
      {"longest must pass 100 s late", {{55 * kMinute, 100000}}, 0},
      {"longest over 100 s late", {{55 * kMinute, 100001}}, 100001},
      // Third and fourth longest need only pass 90 s late.
      {"95 s third late",
       {{2 * kMinute, 200000}, {10 * kMinute, 150000}, {60 * kMinute, 95000}},
       200000 + 150000 + 95000},
      {"95 s fourth late",
       {{2 * kMinute, 200000}, {10 * kMinute, 150000}, {60 * kMinute, 120000}, {70 * kMinute, 95000}},
       200000 + 150000 + 120000 + 95000},
      {"85 s fourth: early counts, late does not",
       {{2 * kMinute, 200000},
        {10 * kMinute, 150000},
        {20 * kMinute, 120000},
        {30 * kMinute, 85000},
        {60 * kMinute, 85000}},
       200000 + 150000 + 120000 + 85000},
      {"85 s fourth late only",
       {{2 * kMinute, 200000}, {10 * kMinute, 150000}, {20 * kMinute, 120000}, {60 * kMinute, 85000}},
       200000 + 150000 + 120000},
      {"95 s second late", {{2 * kMinute, 200000}, {60 * kMinute, 95000}}, 200000},
      // Only the first four gaps count.
      {"five long gaps",
       {{kMinute, 300000},
        {10 * kMinute, 250000},
        {20 * kMinute, 200000},
        {30 * kMinute, 150000},
        {40 * kMinute, 120000}},
       300000 + 250000 + 200000 + 150000},
      {"no gaps", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TplayerList list;
    TPlayer& p = list.getItem(0);
    p.FUndefined = false;
    TGame game;
    TEventList events;
    submitGaps(p, game, events, c.gaps);
    EXPECT_EQ(p.afkHandler.sumAfkDuration(), c.sum);

    p.afkHandler.fillSummary(p);
    EXPECT_EQ(p.SumAFkDuration, c.sum);
    EXPECT_EQ(p.AfkDuration1, p.afkHandler.durations()[0]);
    EXPECT_EQ(p.AfkTime1, p.afkHandler.times()[0]);
    EXPECT_EQ(p.AfkDuration2, p.afkHandler.durations()[1]);
    EXPECT_EQ(p.AfkTime2, p.afkHandler.times()[1]);
  }
}

TEST(SumAfkDurationTest, SummaryOfTheTwoLongestGaps) {
  TplayerList list;
  TPlayer& p = list.getItem(0);
  p.FUndefined = false;
  TGame game;
  TEventList events;
  submitGaps(p, game, events, {{2 * 60000, 70000}, {20 * 60000, 130000}});
  p.afkHandler.fillSummary(p);
  EXPECT_EQ(p.AfkDuration1, 130000);
  EXPECT_EQ(p.AfkTime1, 20 * 60000);
  EXPECT_EQ(p.AfkDuration2, 70000);
  EXPECT_EQ(p.AfkTime2, 2 * 60000);
  EXPECT_EQ(p.SumAFkDuration, 200000);
}

}  // namespace
}  // namespace tessa::engine
