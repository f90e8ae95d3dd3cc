// The command-block walk: game clock and pauses, chat (surrender, lag, swear
// scores), leaves and the saver, start and end events, unknown and damaged
// blocks. Every case builds a small replay and loads it whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/replay/w3g_container.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using tessa::engine::ActionRangeError;
using tessa::engine::ReplayError;
using tessa::engine::ReplayOptions;
using tessa::engine::TactionDetectorList;
using tessa::engine::TEventContainer;
using tessa::engine::TReplay;
using tessa::engine::TSwearingList;
using tessa::test::ActionBlock;
using tessa::test::Bytes;
using tessa::test::ReplayBuilder;

constexpr std::uint8_t kAlice = 1;  // team 0
constexpr std::uint8_t kBob = 2;    // team 1
const Bytes kPause{0x01};
const Bytes kResume{0x02};

// Leave results as the game writes them.
constexpr std::uint32_t kDisconnect = 1;
constexpr std::uint32_t kLeft = 7;

// Alice (team 0) against Bob (team 1); no command blocks yet.
ReplayBuilder twoPlayers() {
  return ReplayBuilder{}
      .host(kAlice, "Alice")
      .player(kBob, "Bob")
      .slot({.playerId = kAlice})
      .slot({.playerId = kBob, .team = 1, .colour = 1});
}

class BlockWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tessa::test::perTestReplayPath("tessa_blocks");
    options_.actionDefinitions = &tessa::test::shippedActionDefinitions();
    options_.swearing = &swearing_;
    // High thresholds: no idle events among the ones the cases look at.
    options_.orangeAfk = 100'000'000;
    options_.redAfk = 100'000'000;
    tessa::clearlog();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(path_, ec);
    tessa::clearlog();
  }

  void write(const Bytes& file) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    ASSERT_TRUE(out.good());
  }
  std::unique_ptr<TReplay> loadFile(const Bytes& file) {
    write(file);
    return TReplay::load(path_.string(), options_);
  }
  std::unique_ptr<TReplay> load(const ReplayBuilder& builder) { return loadFile(builder.file()); }

  // Events of one type, in list order.
  static std::vector<TEventContainer*> eventsOfType(TReplay& replay, std::int32_t type) {
    std::vector<TEventContainer*> found;
    for (std::int32_t i = 0; i < replay.events().size(); ++i) {
      if (replay.events().getItem(i)->eventType == type) {
        found.push_back(replay.events().getItem(i));
      }
    }
    return found;
  }
  static std::vector<std::string> eventTexts(TReplay& replay, std::int32_t type) {
    std::vector<std::string> texts;
    for (const TEventContainer* e : eventsOfType(replay, type)) {
      texts.push_back(e->eventText);
    }
    return texts;
  }
  static const TEventContainer* findEvent(TReplay& replay, const std::string& text) {
    for (std::int32_t i = 0; i < replay.events().size(); ++i) {
      if (replay.events().getItem(i)->eventText == text) {
        return replay.events().getItem(i);
      }
    }
    return nullptr;
  }
  static std::vector<std::string> chatMessages(TReplay& replay) {
    std::vector<std::string> texts;
    for (const auto* chat : replay.chats().items()) {
      texts.emplace_back(chat->actionDef());
    }
    return texts;
  }

  fs::path path_;
  ReplayOptions options_;
  TSwearingList swearing_;
};

// ---- clock -------------------------------------------------------------------------

TEST_F(BlockWalk, FirstIncrementAndClockFollowTheTimeSlots) {
  struct Case {
    std::vector<std::uint16_t> incs;
    std::uint8_t id;
    std::int32_t firstInc;
    std::int32_t clock;
  };
  const Case cases[] = {
      {{100, 250}, 0x1F, 100, 350},
      {{250, 100, 100}, 0x1E, 250, 450},
      {{0, 100}, 0x1F, 0, 100},
      {{}, 0x1F, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.firstInc << " clock " << c.clock);
    ReplayBuilder b = twoPlayers();
    for (const std::uint16_t inc : c.incs) {
      b.timeSlot(inc, {}, c.id);
    }
    b.startBlock(0x1C);  // its event carries the clock
    const auto replay = load(b);
    EXPECT_EQ(replay->game().FirstInc, c.firstInc);
    const TEventContainer* start = findEvent(*replay, "Game starting");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->time, c.clock);
    ASSERT_EQ(replay->timeIncList().size(), c.incs.size());
    std::int32_t clock = 0;
    for (std::size_t i = 0; i < c.incs.size(); ++i) {
      const auto& slot = replay->timeIncList()[i];
      EXPECT_EQ(slot.time, clock);
      EXPECT_EQ(slot.orig_time, clock);
      EXPECT_EQ(slot.inc, c.incs[i]);
      EXPECT_FALSE(slot.pause);
      clock += c.incs[i];
    }
  }
}

TEST_F(BlockWalk, ActionsCarryTheClockAtTheEndOfTheirSlot) {
  const auto replay = load(twoPlayers().timeSlot(100).timeSlot(250, {{kAlice, kPause}, {kBob, kResume}}));
  ASSERT_EQ(replay->actions().size(), 2);
  EXPECT_EQ(replay->actions().getItem(0)->time, 350);
  EXPECT_EQ(replay->actions().getItem(1)->time, 350);
  EXPECT_EQ(replay->ownerText(replay->timeIncList()[1]), "AliceBob");
}

TEST_F(BlockWalk, IncrementHistogramKeepsFirstAppearanceOrder) {
  using Stat = std::vector<std::pair<std::string, std::int32_t>>;
  struct Case {
    std::vector<std::uint16_t> incs;
    Stat stat;
  };
  const Case cases[] = {
      {{100}, {{"100", 1}}},
      {{100, 100, 250, 100, 50, 250, 250}, {{"100", 3}, {"250", 3}, {"50", 1}}},
      {{250, 100, 250, 100, 0}, {{"250", 2}, {"100", 2}, {"0", 1}}},
      // Large increments (long lags) are counted the same way.
      {{1023, 1024, 60000, 1024, 1023, 60000}, {{"1023", 2}, {"1024", 2}, {"60000", 2}}},
  };
  for (const Case& c : cases) {
    ReplayBuilder b = twoPlayers();
    for (const std::uint16_t inc : c.incs) {
      b.timeSlot(inc);
    }
    const auto replay = load(b);
    EXPECT_EQ(replay->game().TimeIncStat, c.stat) << ::testing::PrintToString(c.incs);
  }
}

// ---- pauses ------------------------------------------------------------------------

TEST_F(BlockWalk, PausedSlotsAddToThePausedTimeNotTheClock) {
  struct Case {
    std::vector<std::uint16_t> pausedIncs;  // the last slot carries the resume
    std::int32_t pausedTime;
    std::string resumeText;
  };
  const Case cases[] = {
      {{250, 250, 250}, 750, "Unpaused the game after 0s"},
      {{1000, 1000, 500}, 2500, "Unpaused the game after 2s"},
      {{60000, 5000}, 65000, "Unpaused the game after 65s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resumeText);
    ReplayBuilder b = twoPlayers().timeSlot(100, {{kAlice, kPause}});
    for (std::size_t i = 0; i < c.pausedIncs.size(); ++i) {
      const bool last = i + 1 == c.pausedIncs.size();
      b.timeSlot(c.pausedIncs[i], last ? std::vector<ActionBlock>{{kBob, kResume}} : std::vector<ActionBlock>{});
    }
    b.timeSlot(100).startBlock(0x1C);
    const auto replay = load(b);
    EXPECT_EQ(replay->pausedTime(), c.pausedTime);
    EXPECT_EQ(replay->pausingPlayer(), nullptr);
    const auto& slots = replay->timeIncList();
    ASSERT_EQ(slots.size(), c.pausedIncs.size() + 2);
    std::int32_t paused = 0;
    for (std::size_t i = 1; i <= c.pausedIncs.size(); ++i) {
      EXPECT_TRUE(slots[i].pause) << i;
      EXPECT_EQ(slots[i].time, 100) << i;
      EXPECT_EQ(slots[i].orig_time, 100 + paused) << i;
      paused += c.pausedIncs[i - 1];
    }
    EXPECT_FALSE(slots.back().pause);
    EXPECT_EQ(slots.back().time, 100);
    EXPECT_EQ(slots.back().orig_time, 100 + c.pausedTime);

    const TEventContainer* paused1 = findEvent(*replay, "Paused the game");
    ASSERT_NE(paused1, nullptr);
    EXPECT_EQ(paused1->player, &replay->players().getItem(kAlice));
    EXPECT_EQ(paused1->time, 100);
    const TEventContainer* resumed = findEvent(*replay, c.resumeText);
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(resumed->player, &replay->players().getItem(kBob));
    EXPECT_EQ(resumed->time, 100);
    EXPECT_EQ(findEvent(*replay, "Game starting")->time, 200);
  }
}

TEST_F(BlockWalk, ASecondPauseRestartsThePausedTimeAndAPauseDuringAPauseIsIgnored) {
  const auto replay = load(twoPlayers()
                               .timeSlot(100, {{kAlice, kPause}})
                               .timeSlot(3000, {{kBob, kPause}})
                               .timeSlot(0, {{kAlice, kResume}})
                               .timeSlot(100, {{kBob, kPause}})
                               .timeSlot(1000)
                               .timeSlot(0, {{kBob, kResume}, {kAlice, kResume}}));
  EXPECT_EQ(eventTexts(*replay, 1),
            (std::vector<std::string>{"Paused the game", "Unpaused the game after 3s", "Paused the game",
                                      "Unpaused the game after 1s", "Game terminated"}));
  EXPECT_EQ(replay->pausedTime(), 1000);
}

TEST_F(BlockWalk, ThePausingPlayerLeavingEndsThePause) {
  const auto replay = load(twoPlayers()
                               .timeSlot(100, {{kBob, kPause}})
                               .timeSlot(1500)
                               .timeSlot(1500)
                               .leave(1, kBob, kLeft, 0)
                               .timeSlot(400)
                               .startBlock(0x1C));
  EXPECT_EQ(replay->pausingPlayer(), nullptr);
  EXPECT_EQ(replay->pausedTime(), 3000);
  const TEventContainer* resumed = findEvent(*replay, "Unpaused the game after 3s");
  ASSERT_NE(resumed, nullptr);
  EXPECT_EQ(resumed->player, &replay->players().getItem(kBob));
  EXPECT_EQ(resumed->time, 100);
  EXPECT_EQ(findEvent(*replay, "Game starting")->time, 500);
  // The unpause comes before the leave itself.
  ASSERT_EQ(eventsOfType(*replay, 5).size(), 1U);
  bool unpauseSeen = false;
  for (std::int32_t i = 0; i < replay->events().size(); ++i) {
    const TEventContainer* e = replay->events().getItem(i);
    if (e == resumed) {
      unpauseSeen = true;
    }
    if (e->eventType == 5) {
      EXPECT_TRUE(unpauseSeen);
    }
  }
}

TEST_F(BlockWalk, AnotherPlayerLeavingKeepsThePause) {
  const auto replay =
      load(twoPlayers().timeSlot(100, {{kBob, kPause}}).timeSlot(1500).leave(1, kAlice, kLeft, 0).timeSlot(500));
  EXPECT_EQ(replay->pausingPlayer(), &replay->players().getItem(kBob));
  EXPECT_EQ(replay->pausedTime(), 2000);
  EXPECT_EQ(findEvent(*replay, "Unpaused the game after 1s"), nullptr);
}

// ---- chat --------------------------------------------------------------------------

TEST_F(BlockWalk, SurrenderCountsOncePerPlayerForItsSide) {
  struct Line {
    std::uint8_t player;
    std::string text;
  };
  struct Case {
    std::vector<Line> lines;
    std::int32_t sentinel;
    std::int32_t scourge;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {{{kAlice, "ff"}}, 1, 0, {"Forfeited (1)"}},
      {{{kAlice, "FF"}}, 1, 0, {"Forfeited (1)"}},
      {{{kAlice, "fF"}}, 1, 0, {"Forfeited (1)"}},
      {{{kAlice, "ff "}}, 1, 0, {"Forfeited (1)"}},
      {{{kAlice, "  Ff  "}}, 1, 0, {"Forfeited (1)"}},
      {{{kAlice, "ff"}, {kAlice, "FF"}}, 1, 0, {"Forfeited (1)"}},
      {{{kBob, "ff"}}, 0, 1, {"Forfeited (1)"}},
      {{{kAlice, "ff"}, {kBob, "ff"}}, 1, 1, {"Forfeited (1)", "Forfeited (1)"}},
      {{{kAlice, "fff"}}, 0, 0, {}},
      {{{kAlice, "ff gg"}}, 0, 0, {}},
      {{{kAlice, "f f"}}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.lines.front().text + "' x" + std::to_string(c.lines.size()));
    ReplayBuilder b = twoPlayers().timeSlot(100);
    for (const Line& l : c.lines) {
      b.chat(l.player, 0, l.text);
    }
    const auto replay = load(b);
    EXPECT_EQ(replay->game().nbFFSent, c.sentinel);
    EXPECT_EQ(replay->game().nbFFScourge, c.scourge);
    EXPECT_EQ(eventTexts(*replay, 1), [&] {
      std::vector<std::string> all = c.events;
      all.push_back("Game terminated");
      return all;
    }());
    for (const Line& l : c.lines) {
      const bool voted = c.events.size() > 0 && (l.player == kAlice ? c.sentinel : c.scourge) > 0;
      EXPECT_EQ(replay->players().getItem(l.player).didFF, voted);
    }
    for (const TEventContainer* e : eventsOfType(*replay, 1)) {
      if (e->eventText != "Game terminated") {
        EXPECT_EQ(e->time, 100);
        EXPECT_NE(e->player, nullptr);
      }
    }
    EXPECT_EQ(replay->chats().size(), static_cast<std::int32_t>(c.lines.size()));
  }
}

TEST_F(BlockWalk, SurrenderCountsEachSideSeparately) {
  ReplayBuilder b = ReplayBuilder{}
                        .host(1, "A1")
                        .player(2, "A2")
                        .player(3, "B1")
                        .slot({.playerId = 1})
                        .slot({.playerId = 2, .colour = 1})
                        .slot({.playerId = 3, .team = 1, .colour = 2})
                        .timeSlot(100)
                        .chat(1, 0, "ff")
                        .chat(3, 0, "ff")
                        .chat(2, 0, "FF");
  const auto replay = load(b);
  EXPECT_EQ(replay->game().nbFFSent, 2);
  EXPECT_EQ(replay->game().nbFFScourge, 1);
  EXPECT_EQ(eventTexts(*replay, 1),
            (std::vector<std::string>{"Forfeited (1)", "Forfeited (1)", "Forfeited (2)", "Game terminated"}));
}

TEST_F(BlockWalk, LagCallsCountOnlyAtTheStartOfAMessage) {
  struct Case {
    std::string text;
    bool lag;
  };
  const Case cases[] = {
      {"lag", true},         {"LAG!!", true},   {"laaaag", true},       {"delay pls", true},
      {"Spike again", true}, {"  lag  ", true}, {"so much lag", false}, {"flag", false},
      {"la g", false},       {"dela", false},   {"gg", false},          {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const auto replay = load(twoPlayers().timeSlot(700).chat(kBob, 0, c.text));
    EXPECT_EQ(replay->game().isLag, c.lag);
    EXPECT_EQ(replay->players().getItem(kBob).didLag, c.lag);
    EXPECT_FALSE(replay->players().getItem(kAlice).didLag);
    const TEventContainer* lag = findEvent(*replay, "Lag");
    EXPECT_EQ(lag != nullptr, c.lag);
    if (lag != nullptr) {
      EXPECT_EQ(lag->time, 700);
      EXPECT_EQ(lag->eventType, 1);
      EXPECT_EQ(lag->player, &replay->players().getItem(kBob));
    }
  }
}

TEST_F(BlockWalk, ChatDuringAPauseIsPrefixedWithThePausedTime) {
  struct Case {
    std::vector<std::uint16_t> pausedIncs;
    std::string stored;
  };
  const Case cases[] = {
      {{250, 250, 250}, "[00:00]  hello"},
      {{}, "[00:00]  hello"},
      {{32500, 32500}, "[01:05]  hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ReplayBuilder b = twoPlayers().chat(kAlice, 0, "before").timeSlot(100, {{kAlice, kPause}});
    for (const std::uint16_t inc : c.pausedIncs) {
      b.timeSlot(inc);
    }
    b.chat(kBob, 0, "hello").timeSlot(0, {{kAlice, kResume}}).chat(kBob, 0, "after");
    const auto replay = load(b);
    EXPECT_EQ(chatMessages(*replay), (std::vector<std::string>{"before", c.stored, "after"}));
    EXPECT_EQ(replay->chats().getItem(1)->time, 100);
  }
}

TEST_F(BlockWalk, ChatTargetsGiveTheChatMode) {
  struct Case {
    std::uint32_t target;
    std::string mode;
  };
  const Case cases[] = {
      {0, "All   "},
      {1, "Allies"},
      {2, "Observers"},
      {3, "Alice"},
      {4, "Bob"},
      {254, "The game has been paused."},
      {255, "The game has been resumed."},
      {0x1234, "mode:$1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto replay = load(twoPlayers().chat(kAlice, c.target, "hi there"));
    ASSERT_EQ(replay->chats().size(), 1);
    const auto* chat = replay->chats().getItem(0);
    EXPECT_EQ(chat->mode(), c.mode);
    EXPECT_EQ(chat->actionDef(), "hi there");
    EXPECT_TRUE(chat->isChat());
    EXPECT_EQ(chat->player, &replay->players().getItem(kAlice));
  }
}

TEST_F(BlockWalk, LobbyChatKeepsTheModeOfThePreviousMessage) {
  const auto replay = load(twoPlayers()
                               .lobbyChat(kAlice, "first")
                               .chat(kBob, 1, "to allies")
                               .lobbyChat(kAlice, "second")
                               .chat(kBob, 2, "to observers")
                               .lobbyChat(kBob, "third"));
  ASSERT_EQ(replay->chats().size(), 5);
  const std::vector<std::string> modes{"", "Allies", "Allies", "Observers", "Observers"};
  for (std::int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(replay->chats().getItem(i)->mode(), modes[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(chatMessages(*replay), (std::vector<std::string>{"first", "to allies", "second", "to observers", "third"}));
  // Every chat line is an action too.
  EXPECT_EQ(replay->actions().size(), 5);
}

TEST_F(BlockWalk, ZeroBytesInsideAMessageAreDropped) {
  // flags 0x10, n = 8: "ab", 0, "cd", 0, 0 and the terminator.
  const Bytes block{0x20, kAlice, 0x08, 0x00, 0x10, 'a', 'b', 0x00, 'c', 'd', 0x00, 0x00};
  const auto replay = load(twoPlayers().rawBlock(block).chat(kBob, 0, "next"));
  EXPECT_EQ(chatMessages(*replay), (std::vector<std::string>{"abcd", "next"}));
}

// A message that is not well-formed UTF-8 keeps its text: the well-formed
// part as it is, each stray byte as the single-byte character of its value.
TEST_F(BlockWalk, ChatThatIsNotWellFormedUtf8KeepsItsText) {
  struct Case {
    const char* what;
    std::string sent;
    std::string kept;
  };
  const Case cases[] = {
      // "привет" cut inside its last character.
      {"Cyrillic cut inside a character", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xC3\x91"},
      {"old code page", "gg \xE2\xF1\xE5\xEC", "gg \xC3\xA2\xC3\xB1\xC3\xA5\xC3\xAC"},
      // The surrender test reads the converted text: a stray byte is no blank.
      {"stray byte after ff", "ff\xA0", "ff\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto replay = load(twoPlayers().chat(kAlice, 0, c.sent).lobbyChat(kBob, c.sent));
    EXPECT_EQ(chatMessages(*replay), (std::vector<std::string>{c.kept, c.kept}));
    EXPECT_EQ(replay->game().nbFFSent, 0);
  }
}

TEST_F(BlockWalk, ChatWithOtherFlagsIsSteppedOverInStep) {
  // Payloads that would read as leave and time-slot blocks if the walk
  // lost its step.
  for (const std::uint8_t flags :
       {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x11}, std::uint8_t{0x21}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(flags));
    const Bytes block{0x20, kAlice, 0x06, 0x00, flags, 0x17, 0x1F, 0x1C, 0x41, 0x00};
    const auto replay = load(twoPlayers().timeSlot(100).rawBlock(block).chat(kBob, 0, "still here").timeSlot(100));
    EXPECT_EQ(chatMessages(*replay), (std::vector<std::string>{"still here"}));
    EXPECT_EQ(replay->timeIncList().size(), 2U);
    EXPECT_EQ(replay->players().getItem(kAlice).LeavingOrder, 0);
    EXPECT_EQ(findEvent(*replay, "Game starting"), nullptr);
    EXPECT_EQ(tessa::getLog().find("Unhandled replay command block"), std::string::npos) << tessa::getLog();
    tessa::clearlog();
  }
}

TEST_F(BlockWalk, SwearKeywordsScoreEachMessageOncePerKeyword) {
  swearing_.add("noob", 2);
  swearing_.add("idiot", 5);
  const auto replay = load(twoPlayers()
                               .chat(kAlice, 0, "NOOB!!")
                               .chat(kBob, 0, "noob noob")
                               .chat(kBob, 0, "well played")
                               .chat(kAlice, 0, "idiot noob")
                               .timeSlot(100, {{kAlice, kPause}}));
  struct Expect {
    std::int32_t value;
    std::string trigger;
  };
  const Expect expected[] = {{2, "noob"}, {2, "noob"}, {0, ""}, {7, "noob|idiot"}};
  ASSERT_EQ(replay->chats().size(), 4);
  for (std::size_t i = 0; i < 4; ++i) {
    auto* chat = replay->chats().getItem(static_cast<std::int32_t>(i));
    EXPECT_EQ(chat->swearValue(), expected[i].value) << i;
    EXPECT_EQ(chat->swearTrigger(), expected[i].trigger) << i;
  }
  EXPECT_EQ(replay->game().swearingScore, 11);
  EXPECT_EQ(replay->players().getItem(kAlice).swearingScore, 9);
  EXPECT_EQ(replay->players().getItem(kBob).swearingScore, 2);
}

TEST_F(BlockWalk, WithoutSwearKeywordsNothingScores) {
  const auto replay = load(twoPlayers().chat(kAlice, 0, "NOOB!!"));
  EXPECT_EQ(replay->game().swearingScore, 0);
  EXPECT_EQ(replay->players().getItem(kAlice).swearingScore, 0);
}

// ---- leaves and the saver ------------------------------------------------------------

TEST_F(BlockWalk, LeaveEventsAndPlayerLeavingFields) {
  struct Case {
    std::uint32_t result;
    std::int32_t type;
    std::string text;
  };
  const Case cases[] = {
      {kDisconnect, 4, "Disconnected"},
      {kLeft, 5, "Left the game"},
      {0x09, 5, "Finished (0x09)"},
      {0x00, 5, "Finished (0x00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto replay = load(twoPlayers()
                                 .timeSlot(60000)
                                 .leave(0x0E, kBob, c.result, 0xDEADBEEF)
                                 .timeSlot(60000)
                                 .timeSlot(60000)
                                 .leave(0x0C, kAlice, kLeft, 0));
    const auto& bob = replay->players().getItem(kBob);
    EXPECT_EQ(bob.LeavingTime, 60000);
    EXPECT_EQ(bob.LeavingReason, 0x0EU);
    EXPECT_EQ(bob.LeavingResult, c.result);
    EXPECT_EQ(bob.LeavingOrder, 1);
    const auto& alice = replay->players().getItem(kAlice);
    EXPECT_EQ(alice.LeavingTime, 180000);
    EXPECT_EQ(alice.LeavingReason, 0x0CU);
    EXPECT_EQ(alice.LeavingResult, kLeft);
    EXPECT_EQ(alice.LeavingOrder, 2);

    const auto typed = eventsOfType(*replay, c.type);
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.front()->player, &bob);
    EXPECT_EQ(typed.front()->eventText, c.text);
    EXPECT_EQ(typed.front()->time, 60000);
    const auto leaves = eventsOfType(*replay, 5);
    ASSERT_FALSE(leaves.empty());
    EXPECT_EQ(leaves.back()->player, &alice);
    EXPECT_EQ(leaves.back()->time, 180000);
    EXPECT_EQ(eventsOfType(*replay, 4).size() + leaves.size(), 2U);
    EXPECT_EQ(replay->game().saver_id, kAlice);
    EXPECT_EQ(replay->game().saver_name, "Alice");
  }
}

TEST_F(BlockWalk, TheHumanPlayerCountthLeaveNamesTheSaver) {
  struct Case {
    std::vector<std::uint8_t> leaving;
    std::uint8_t saverId;
    std::string saverName;
  };
  const Case cases[] = {
      {{kBob, kAlice}, kAlice, "Alice"},
      {{kAlice, kBob}, kBob, "Bob"},
      // A leave past the count names nobody new.
      {{kBob, kAlice, kBob}, kAlice, "Alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saverName);
    ReplayBuilder b = twoPlayers().timeSlot(100);
    for (const std::uint8_t id : c.leaving) {
      b.leave(1, id, kLeft, 0).timeSlot(100);
    }
    const auto replay = load(b);
    EXPECT_EQ(replay->game().HumanPlayerCount, 2);
    EXPECT_EQ(replay->game().saver_id, c.saverId);
    EXPECT_EQ(replay->game().saver_name, c.saverName);
  }
}

TEST_F(BlockWalk, WithoutASaverLeaveEveryPlayerStillInIsListed) {
  struct Case {
    std::vector<std::uint8_t> leaving;
    std::uint8_t saverId;
    std::string saverName;
  };
  const Case cases[] = {
      {{}, kBob, "[ Alice ] [ Bob ] "},
      {{kBob}, kAlice, "[ Alice ] "},
      {{kAlice}, kBob, "[ Bob ] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saverName);
    ReplayBuilder b = twoPlayers().slot({.status = 2, .computer = 1, .team = 1, .colour = 2}).timeSlot(100);
    for (const std::uint8_t id : c.leaving) {
      b.leave(1, id, kLeft, 0);
    }
    b.timeSlot(100).length(5000);
    const auto replay = load(b);
    EXPECT_EQ(replay->game().saver_id, c.saverId);
    EXPECT_EQ(replay->game().saver_name, c.saverName);
    for (const std::uint8_t id : {kAlice, kBob}) {
      const auto& p = replay->players().getItem(id);
      EXPECT_EQ(p.LeavingTime, p.LeavingOrder == 0 ? 5000 : 100) << static_cast<int>(id);
    }
  }
}

// ---- start and end ---------------------------------------------------------------------

TEST_F(BlockWalk, StartAndTerminationEvents) {
  const auto replay = load(twoPlayers().startBlocks().timeSlot(500).startBlock(0x1A).startBlock(0x1B).length(90000));
  const auto general = eventsOfType(*replay, 1);
  ASSERT_EQ(general.size(), 2U);
  EXPECT_EQ(general[0]->eventText, "Game starting");
  EXPECT_EQ(general[0]->time, 0);
  EXPECT_EQ(general[0]->player, nullptr);
  EXPECT_EQ(general[1]->eventText, "Game terminated");
  EXPECT_EQ(general[1]->time, 90000);
  EXPECT_EQ(general[1]->player, nullptr);
  EXPECT_EQ(replay->game().timeLength2, 90000);
  // The termination is the last event of all.
  EXPECT_EQ(replay->events().getItem(replay->events().size() - 1), general[1]);
}

TEST_F(BlockWalk, SkippedBlocksKeepTheWalkInStep) {
  // 0x22 counted, 0x23 ten bytes, 0x2F eight bytes: payloads that would
  // read as blocks if they were not skipped whole.
  const Bytes counted{0x22, 0x03, 0x17, 0x1C, 0x20};
  const Bytes fixed10{0x23, 0x17, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C};
  const Bytes fixed8{0x2F, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C};
  const auto replay =
      load(twoPlayers().rawBlock(counted).rawBlock(fixed10).rawBlock(fixed8).checksum(0x1C1C1C1C).timeSlot(100));
  EXPECT_EQ(replay->timeIncList().size(), 1U);
  EXPECT_EQ(findEvent(*replay, "Game starting"), nullptr);
  EXPECT_EQ(tessa::getLog().find("Unhandled replay command block"), std::string::npos) << tessa::getLog();
}

// ---- unknown and odd blocks ----------------------------------------------------------------

TEST_F(BlockWalk, UnknownBlockIsLoggedAndTheWalkGoesOn) {
  struct Case {
    std::uint8_t id;
    std::string line;
  };
  const Case cases[] = {
      {0x21, "Unhandled replay command block: 0x21 prev: 0x1F time 01:05 in filename:"},
      {0xA7, "Unhandled replay command block: 0xA7 prev: 0x1F time 01:05 in filename:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto replay = load(twoPlayers().timeSlot(65000).rawBlock(Bytes{c.id}).leave(1, kBob, kLeft, 0));
    EXPECT_NE(tessa::getLog().find(c.line + path_.string()), std::string::npos) << tessa::getLog();
    EXPECT_EQ(replay->players().getItem(kBob).LeavingOrder, 1);
    tessa::clearlog();
  }
}

TEST_F(BlockWalk, UnknownBlockAfterAStartMarkerNamesItAsPrevious) {
  const auto replay = load(twoPlayers().startBlock(0x1C).rawBlock(Bytes{0x21, 0x21}));
  const std::string log = tessa::getLog();
  EXPECT_NE(log.find("0x21 prev: 0x1C time 00:00"), std::string::npos) << log;
  EXPECT_NE(log.find("0x21 prev: 0x21 time 00:00"), std::string::npos) << log;
}

TEST_F(BlockWalk, AStreamOfUnknownBytesLogsTheFirstFiftyAndACount) {
  const auto replay = load(twoPlayers().rawBlock(Bytes(60, 0x99)).leave(1, kBob, kLeft, 0));
  const std::string log = tessa::getLog();
  std::size_t lines = 0;
  for (std::size_t at = log.find("Unhandled replay command block: 0x99"); at != std::string::npos;
       at = log.find("Unhandled replay command block: 0x99", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 50U);
  EXPECT_NE(log.find("10 more unhandled command blocks in filename:" + path_.string()), std::string::npos) << log;
  EXPECT_EQ(replay->players().getItem(kBob).LeavingOrder, 1);
}

TEST_F(BlockWalk, TimeSlotShorterThanItsHeaderStepsBack) {
  struct Case {
    std::uint16_t length;
    std::vector<std::string> logged;  // ids the walk reads out of the slot's own bytes
  };
  // Increment 0x0064: stepping back reads its bytes as blocks 0x64 and 0x00.
  const Case cases[] = {
      {2, {}},
      {1, {"0x00 prev: 0x1F"}},
      {0, {"0x64 prev: 0x1F", "0x00 prev: 0x64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes slot{0x1F, static_cast<std::uint8_t>(c.length), 0x00, 0x64, 0x00};
    const auto replay = load(twoPlayers().rawBlock(slot).leave(1, kBob, kLeft, 0).startBlock(0x1C));
    EXPECT_EQ(replay->game().FirstInc, 100);
    ASSERT_EQ(replay->timeIncList().size(), 1U);
    EXPECT_EQ(findEvent(*replay, "Game starting")->time, 100);
    EXPECT_EQ(replay->players().getItem(kBob).LeavingOrder, 1);
    EXPECT_EQ(replay->players().getItem(kBob).LeavingTime, 100);
    const std::string log = tessa::getLog();
    for (const std::string& line : c.logged) {
      EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("Unhandled"), std::string::npos) << log;
    }
    tessa::clearlog();
  }
}

// ---- room for the time slots ------------------------------------------------------

TEST(TimeSlotReservation, FollowsTheGameLengthWithinItsBounds) {
  using tessa::engine::kMaxTimeSlotReservation;
  using tessa::engine::kMinTimeSlotReservation;
  using tessa::engine::timeSlotReservation;
  struct Case {
    const char* what;
    std::size_t bytes;
    std::uint32_t length;
    std::size_t slots;
  };
  constexpr std::size_t kHuge = std::size_t{128} * 1024 * 1024;
  const Case cases[] = {
      {"no bytes", 0, 3'600'000, 0},
      {"a few bytes hold a few slots", 50, 3'600'000, 10},
      {"an hour of slots of 8 ms", kHuge, 3'600'000, 450'000},
      {"no length: the smallest room", kHuge, 0, kMinTimeSlotReservation},
      {"a short game: the smallest room", kHuge, 20'000, kMinTimeSlotReservation},
      {"the longest length the header allows", kHuge, 0x7FFFFFFF, kMaxTimeSlotReservation},
      {"a damaged length", kHuge, 0xFFFFFFFF, kMaxTimeSlotReservation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeSlotReservation(c.bytes, c.length), c.slots) << c.what;
  }
}

TEST_F(BlockWalk, ALargeStreamReservesBoundedRoomAndStillKeepsEverySlot) {
  // 4 MB of ten-byte filler blocks hold no slot; room for one slot per five
  // bytes would be hundreds of thousands of slots.
  Bytes filler;
  filler.reserve(std::size_t{4} * 1024 * 1024);
  while (filler.size() + 11 <= filler.capacity()) {
    filler.insert(filler.end(), {0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  struct Case {
    const char* what;
    std::uint32_t length;
    std::size_t slots;
  };
  const Case cases[] = {
      {"no length", 0, 3},
      {"the longest length", 0x7FFFFFFF, 3},
      // More slots than the smallest room: the list grows as the walk goes.
      {"more slots than reserved", 0, tessa::engine::kMinTimeSlotReservation + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayBuilder b = twoPlayers().rawBlock(filler);
    for (std::size_t i = 0; i < c.slots; ++i) {
      b.timeSlot(100);
    }
    b.length(c.length).compressionLevel(1);
    const auto replay = load(b);
    EXPECT_EQ(replay->timeIncList().size(), c.slots);
    EXPECT_LE(replay->timeIncList().capacity(),
              std::max(tessa::engine::kMaxTimeSlotReservation, 2 * replay->timeIncList().size()));
    EXPECT_EQ(replay->timeIncList().back().time, static_cast<std::int32_t>(100 * (c.slots - 1)));
  }
}

TEST_F(BlockWalk, TheWalkEndsAtTheInflatedSizeOfTheHeader) {
  // A leave block of 14 bytes ends the content; a header that counts 14
  // bytes fewer leaves it unread.
  const ReplayBuilder b = twoPlayers().timeSlot(100).leave(1, kBob, kLeft, 0).padLastBlock(false);
  Bytes file = b.file();
  const auto whole = loadFile(file);
  EXPECT_EQ(whole->players().getItem(kBob).LeavingOrder, 1);

  tessa::test::putU32(file, 40, static_cast<std::uint32_t>(b.content().size() - 14));
  const auto shortened = loadFile(file);
  EXPECT_EQ(shortened->players().getItem(kBob).LeavingOrder, 0);
  EXPECT_EQ(shortened->timeIncList().size(), 1U);
}

TEST_F(BlockWalk, PaddingAfterTheContentIsNotWalked) {
  // The last block is filled with zero bytes; walking them would log a
  // thousand unknown blocks.
  const auto replay = load(twoPlayers().timeSlot(100).padLastBlock(true));
  EXPECT_EQ(tessa::getLog().find("Unhandled"), std::string::npos) << tessa::getLog();
  EXPECT_EQ(replay->timeIncList().size(), 1U);
}

// ---- damaged streams ------------------------------------------------------------------------

// A replay whose last blocks are a chat line, a leave and a time slot with
// actions; cut anywhere, it loads or ends with one of the load's errors
// (the caller turns them into a status), never anything else.
ReplayBuilder endingInBlocks() {
  return twoPlayers()
      .startBlocks()
      .timeSlot(100, {{kAlice, kPause}})
      .chat(kAlice, 0, "ff")
      .chat(kBob, 3, "lag here")
      .leave(1, kBob, kDisconnect, 0)
      .timeSlot(250, {{kAlice, kResume}, {kBob, kPause}, {kAlice, kPause}});
}

TEST_F(BlockWalk, ContentCutAnywhereLoadsOrFailsCleanly) {
  const ReplayBuilder full = endingInBlocks();
  const Bytes content = full.content();
  const std::size_t blocksAt = full.commandBlocksOffset();
  ASSERT_LT(blocksAt, content.size());
  std::size_t loaded = 0;
  for (std::size_t n = blocksAt; n <= content.size(); ++n) {
    SCOPED_TRACE(n);
    // Once with a header that counts only what is there, once with one that
    // claims the whole content.
    for (const bool claimWhole : {false, true}) {
      Bytes file = ReplayBuilder{}.rawContent(tessa::test::truncate(content, n)).file();
      if (claimWhole) {
        tessa::test::putU32(file, 40, static_cast<std::uint32_t>(content.size()));
      }
      try {
        const auto replay = loadFile(file);
        ASSERT_NE(replay, nullptr);
        EXPECT_LE(replay->chats().size(), 2);
        EXPECT_LE(replay->timeIncList().size(), 2U);
        ++loaded;
      } catch (const ReplayError& e) {
        EXPECT_NE(e.status(), W3G_OK);
      } catch (const ActionRangeError&) {
        // A player block cut short within a time slot ends the load.
      } catch (const tessa::ReadOverrun&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
      }
      tessa::clearlog();
    }
  }
  EXPECT_GT(loaded, 0U);
}

TEST_F(BlockWalk, ChatCutShortDeliversWhatWasRead) {
  const ReplayBuilder full = twoPlayers().timeSlot(100).chat(kAlice, 0, "hello world");
  const Bytes content = full.content();
  // Cut after "hello": the message is what could be read.
  const auto replay = loadFile(ReplayBuilder{}.rawContent(tessa::test::truncate(content, content.size() - 7)).file());
  ASSERT_EQ(replay->chats().size(), 1);
  EXPECT_EQ(chatMessages(*replay), (std::vector<std::string>{"hello"}));
}

TEST_F(BlockWalk, FileCutAnywhereLoadsOrFailsCleanly) {
  const Bytes file = endingInBlocks().padLastBlock(false).file();
  std::size_t loaded = 0;
  for (std::size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    try {
      const auto replay = loadFile(tessa::test::truncate(file, n));
      ASSERT_NE(replay, nullptr);
      ++loaded;
    } catch (const ReplayError& e) {
      EXPECT_NE(e.status(), W3G_OK);
    } catch (const ActionRangeError&) {
    } catch (const tessa::ReadOverrun&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    tessa::clearlog();
  }
  EXPECT_GT(loaded, 0U);
}

}  // namespace
