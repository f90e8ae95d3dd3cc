// The library as callers see it: loaded at run time, reached by export name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/interface/tessacore.h"
#include "support/replay_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

class CoreLibrary {
 public:
  CoreLibrary() {
    const std::string path = std::string(TESSA_OUT_DIR) + "/libtessacore.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~CoreLibrary() {
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
  }
  CoreLibrary(const CoreLibrary&) = delete;
  CoreLibrary& operator=(const CoreLibrary&) = delete;

  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }

  template <typename Fn>
  Fn* get(const char* name) const {
    void* symbol = dlsym(handle_, name);
    return reinterpret_cast<Fn*>(symbol);
  }

 private:
  void* handle_ = nullptr;
};

// One library for the whole suite, as one program would have it.
CoreLibrary& core() {
  static CoreLibrary library;
  return library;
}

#define W3G(name) (core().get<decltype(name)>(#name))

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core().loaded()) << dlerror();
    W3G(W3gCloseReplay)();
    (void)W3G(W3gGetLog)();
  }
  static std::string log() { return W3G(W3gGetLog)(); }
};

using tessa::test::ActionBlock;
using tessa::test::Bytes;
using tessa::test::ReplayBuilder;
using tessa::test::ScratchFolder;

void putDword(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// An object id as the game writes it in an action (byte-reversed).
std::uint32_t idValue(std::string_view id) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[3]));
}

// An order without target: train, build, research, buy or learn `id`.
Bytes orderOf(std::string_view id) {
  Bytes bytes{0x10, 0x40, 0x00};
  putDword(bytes, idValue(id));
  putDword(bytes, 0xFFFFFFFFU);
  putDword(bytes, 0xFFFFFFFFU);
  return bytes;
}

// Selecting the subgroup of unit type `type` whose first object is `object`.
Bytes subgroupOf(std::string_view type, std::uint32_t object) {
  Bytes bytes{0x19};
  putDword(bytes, idValue(type));
  putDword(bytes, object);
  putDword(bytes, object);
  return bytes;
}

// Alice (id 1) and Bob (id 2) on the map `map`; the time slots follow.
ReplayBuilder twoPlayerGame(std::string map) {
  ReplayBuilder builder;
  builder.host(1, "Alice").player(2, "Bob").mapPath(std::move(map));
  builder.slot({.playerId = 1}).slot({.playerId = 2, .team = 1, .colour = 1});
  builder.startBlocks();
  return builder;
}

// One player's action block as W3gParseaction takes it: id, length, actions.
Bytes liveBlock(std::uint8_t playerId, const Bytes& actions) {
  Bytes block{playerId, static_cast<std::uint8_t>(actions.size() & 0xFF),
              static_cast<std::uint8_t>(actions.size() >> 8)};
  block.insert(block.end(), actions.begin(), actions.end());
  return block;
}

std::string shippedMapFolder() { return std::string(TESSA_OUT_DIR) + "/map/"; }

TEST_F(ExportsTest, OnlyTheThirtyExportsAreVisible) {
  const char* names[] = {"W3gSetPaths",
                         "W3gSetAfk",
                         "W3gLoadReplay",
                         "W3gCloseReplay",
                         "W3gGetReplayGameInfo",
                         "W3gGetNbPlayer",
                         "W3gGetPlayerInfo",
                         "W3gGetNBHero",
                         "W3gGetHero",
                         "W3gGetNBSkill",
                         "W3gGetSkill",
                         "W3gGetXML",
                         "W3gGetVersion",
                         "W3gGetSVNRevision",
                         "W3gGetDataReplay",
                         "W3gGetIReplay",
                         "W3gGetActionDetectorList",
                         "W3gGetImagePoolHandler",
                         "W3gGetItemDetectorListHandler",
                         "W3gCreateItemDetectorList",
                         "W3gFreeItemDetectorList",
                         "W3gGetLog",
                         "W3gGetStatus",
                         "W3gSetCalcTiming",
                         "W3gExtractIcons",
                         "W3gCreateMinimalistReplay",
                         "W3gParseaction",
                         "W3gClearSwearList",
                         "W3gAddSwearKeyword",
                         "W3gGetActionDef"};
  EXPECT_EQ(std::size(names), 30U);
  for (const char* name : names) {
    EXPECT_NE(core().get<void>(name), nullptr) << name;
  }
  // Engine internals stay hidden.
  EXPECT_EQ(core().get<void>("_ZN5tessa10linked_logESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
}

TEST_F(ExportsTest, VersionAndRevisionTexts) {
  const std::string first = W3G(W3gGetVersion)();
  const std::string second = W3G(W3gGetVersion)();
  EXPECT_EQ(first, "tessacore - 0.16_7 Legacy version- svn rev:1285");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(W3G(W3gGetSVNRevision)(), "1285");
}

TEST_F(ExportsTest, QueriesWithoutReplayAnswerAsDocumented) {
  TRGame game{};
  game.PlayerCount = 1234;
  EXPECT_EQ(W3G(W3gGetReplayGameInfo)(&game), -1);
  EXPECT_EQ(game.PlayerCount, 1234) << "record must stay untouched";
  std::int32_t count = 77;
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), -1);
  EXPECT_EQ(count, 77);
  TRPlayer player{};
  EXPECT_EQ(W3G(W3gGetPlayerInfo)(0, &player), -1);
  TAReplay* replay = reinterpret_cast<TAReplay*>(0x1);
  EXPECT_EQ(W3G(W3gGetIReplay)(&replay), -1);
  EXPECT_EQ(replay, reinterpret_cast<TAReplay*>(0x1));
  EXPECT_EQ(W3G(W3gGetXML)(1, 1, nullptr), -1);
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr);
  EXPECT_EQ(W3G(W3gGetNBHero)(0), -1);
  EXPECT_EQ(W3G(W3gGetNBSkill)(0), -1);
  W3G(W3gParseaction)(nullptr, 0, 0);  // does nothing
  W3G(W3gCloseReplay)();               // does nothing
  // Library-wide objects are always there.
  EXPECT_NE(W3G(W3gGetActionDetectorList)(), nullptr);
  EXPECT_NE(W3G(W3gGetImagePoolHandler)(), nullptr);
  EXPECT_NE(W3G(W3gGetItemDetectorListHandler)(), nullptr);
}

TEST_F(ExportsTest, LogIsHandedOutOnceThenEmpty) {
  EXPECT_EQ(W3G(W3gLoadReplay)("/nonexistent/folder/none.w3g", 0, 0), W3G_E_OPEN);
  const std::string first = log();
  EXPECT_NE(first.find("none.w3g"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
  EXPECT_EQ(log(), "");
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr) << "a failed load leaves no replay";
}

TEST_F(ExportsTest, FileWithoutReplayHeaderLoadsAnEmptyGame) {
  const fs::path file = fs::temp_directory_path() / "tessa_exports_not_a_replay.w3g";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(1536, 'x');  // 1.5 KiB rounds to the even 2
  }
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  EXPECT_NE(log().find("The file loaded has not a correct replay header."), std::string::npos);
  std::int32_t count = -5;
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 0);
  TRGame game{};
  ASSERT_EQ(W3G(W3gGetReplayGameInfo)(&game), 0);
  EXPECT_STREQ(game.replayName, file.c_str());
  EXPECT_EQ(game.replaySize, 2);
  EXPECT_EQ(game.header.major_v, 0);

  // Reading a player at the end of the list creates it.
  TRPlayer player{};
  ASSERT_EQ(W3G(W3gGetPlayerInfo)(0, &player), 0);
  EXPECT_STREQ(player.FName, "*Open Slot*");
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 1);
  // A position no replay can have is refused rather than allocated.
  EXPECT_NE(W3G(W3gGetPlayerInfo)(1 << 30, &player), 0);
  EXPECT_NE(W3G(W3gGetPlayerInfo)(-1, &player), 0);

  // The XML protocol: a buffer call before any build copies an empty text.
  char buffer[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(W3G(W3gGetXML)(1, 1, buffer), 0);
  EXPECT_EQ(buffer[0], '\0');

  W3G(W3gCloseReplay)();
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), -1);
  fs::remove(file);
}

TEST_F(ExportsTest, ObjectInterfacesReportFailureInsteadOfThrowing) {
  const fs::path file = fs::temp_directory_path() / "tessa_exports_iface.w3g";
  {
    std::ofstream out(file, std::ios::binary);
    out << "not a replay";
  }
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  TAReplay* replay = nullptr;
  ASSERT_EQ(W3G(W3gGetIReplay)(&replay), 0);
  ASSERT_NE(replay, nullptr);
  TAGame* game = nullptr;
  ASSERT_EQ(replay->_getGame(&game), 0);
  char* name = nullptr;
  ASSERT_EQ(game->_getReplayName(&name), 0);
  EXPECT_STREQ(name, file.c_str());
  std::free(name);  // caller-owned copy
  EXPECT_EQ(game->_getReplayName(nullptr), W3G_E_UNEXPECTED_INTERFACE);

  TAPlayerList* players = nullptr;
  ASSERT_EQ(replay->_getPlayerList(&players), 0);
  TAPlayer* player = nullptr;
  EXPECT_EQ(players->getPlayer(-3, &player), W3G_E_UNEXPECTED_INTERFACE);
  ASSERT_EQ(players->getPlayer(2, &player), 0);
  std::uint16_t swapped = 0;
  EXPECT_EQ(player->_getBanlistSwappedId(&swapped), W3G_E_UNEXPECTED_INTERFACE) << "-1 is outside 0..65535";
  W3G(W3gCloseReplay)();
  fs::remove(file);
}

// Every keyword entry that a chat line holds adds its score, so a keyword
// added twice counts twice; an empty keyword matches nothing.
TEST_F(ExportsTest, SwearKeywordsKeepDuplicates) {
  ScratchFolder folder("tessa_exports_swear");
  const std::string file = (folder.path() / "chat.w3g").string();
  twoPlayerGame("Maps\\Chat.w3x")
      .timeSlot(100)
      .chat(1, 0, "you NOOB!")
      .chat(2, 0, "gg")
      .timeSlot(100)
      .save(file);
  const auto scores = [&file] {
    EXPECT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
    TRPlayer alice{};
    TRPlayer bob{};
    TRGame game{};
    EXPECT_EQ(W3G(W3gGetPlayerInfo)(1, &alice), 0);
    EXPECT_EQ(W3G(W3gGetPlayerInfo)(2, &bob), 0);
    EXPECT_EQ(W3G(W3gGetReplayGameInfo)(&game), 0);
    TAReplay* replay = nullptr;
    TAGame* iGame = nullptr;
    std::int32_t gameScore = -1;
    EXPECT_EQ(W3G(W3gGetIReplay)(&replay), 0);
    EXPECT_EQ(replay->_getGame(&iGame), 0);
    EXPECT_EQ(iGame->_getSwearingScore(&gameScore), 0);
    return std::array<std::int32_t, 3>{alice.swearingScore, bob.swearingScore, gameScore};
  };

  W3G(W3gClearSwearList)();
  W3G(W3gAddSwearKeyword)("noob", 2);
  EXPECT_EQ(scores(), (std::array<std::int32_t, 3>{2, 0, 2}));
  W3G(W3gAddSwearKeyword)("noob", 2);
  W3G(W3gAddSwearKeyword)(nullptr, 1);  // kept as an empty keyword
  W3G(W3gAddSwearKeyword)("", 1);
  EXPECT_EQ(scores(), (std::array<std::int32_t, 3>{4, 0, 4})) << "both entries count, empty ones never match";
  W3G(W3gClearSwearList)();
  EXPECT_EQ(scores(), (std::array<std::int32_t, 3>{0, 0, 0}));
  W3G(W3gCloseReplay)();
}

TEST_F(ExportsTest, ItemDetectorListsAreCallerOwned) {
  TItemDetectorListDef* list = W3G(W3gCreateItemDetectorList)();
  ASSERT_NE(list, nullptr);
  std::int32_t count = -1;
  EXPECT_EQ(list->count(&count), 0);
  EXPECT_EQ(count, 0);
  W3G(W3gFreeItemDetectorList)(&list);
  W3G(W3gFreeItemDetectorList)(nullptr);
}

// The live replay takes the place of the loaded one: none of the loaded
// game's players or names stay, and actions handed in afterwards go to it.
TEST_F(ExportsTest, MinimalistReplayReplacesTheCurrentOne) {
  ScratchFolder folder("tessa_exports_live");
  const std::string file = (folder.path() / "loaded.w3g").string();
  twoPlayerGame("Maps\\Loaded.w3x").timeSlot(100, {{1, orderOf("hpea")}}).save(file);
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  std::int32_t count = -1;
  ASSERT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  ASSERT_EQ(count, 3);  // ids 1 and 2, indexed by id

  W3G(W3gCreateMinimalistReplay)(26, "Maps\\Download\\DotA.w3x");
  ASSERT_NE(W3G(W3gGetDataReplay)(), nullptr);
  TRGame game{};
  ASSERT_EQ(W3G(W3gGetReplayGameInfo)(&game), 0);
  EXPECT_EQ(game.header.major_v, 26);
  EXPECT_STREQ(game.map, "Maps\\Download\\DotA.w3x");
  EXPECT_STREQ(game.replayName, "") << "nothing of the loaded replay is left";
  ASSERT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(W3G(W3gGetNBSkill)(1), -1) << "the loaded game's players are gone";

  // Player 3 learns Holy Light (a skill of the standard objects) at 42 s.
  const Bytes block = liveBlock(3, orderOf("AHhb"));
  W3G(W3gParseaction)(block.data(), static_cast<std::int32_t>(block.size()), 42000);
  ASSERT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(W3G(W3gGetNBSkill)(3), 1);
  TRSkillInfo skill{};
  ASSERT_EQ(W3G(W3gGetSkill)(&skill, 3, 0), W3G_OK);
  EXPECT_STREQ(skill.skillName, "Holy Light");
  EXPECT_EQ(skill.time, 42000);
  // A live replay keeps no actions.
  TAReplay* replay = nullptr;
  TAActionList* actions = nullptr;
  std::int32_t kept = -1;
  ASSERT_EQ(W3G(W3gGetIReplay)(&replay), 0);
  ASSERT_EQ(replay->_getActionList(&actions), 0);
  ASSERT_EQ(actions->count(&kept), 0);
  EXPECT_EQ(kept, 0);

  W3G(W3gCloseReplay)();
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr);
  W3G(W3gParseaction)(block.data(), static_cast<std::int32_t>(block.size()), 43000);  // does nothing
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), -1);
}

// A live replay's caller fills the players it knows from the lobby; only the
// actions of a filled entry make events, an entry left undefined makes none.
TEST_F(ExportsTest, MinimalistReplayKeepsEventsOfFilledPlayersOnly) {
  struct Case {
    const char* what;
    bool filled;
    std::int32_t events;
  };
  for (const Case& c : {Case{"filled from its slot", true, 1}, Case{"left undefined", false, 0}}) {
    SCOPED_TRACE(c.what);
    W3G(W3gCreateMinimalistReplay)(21, "Maps\\Download\\DotA.w3x");
    TAReplay* replay = nullptr;
    ASSERT_EQ(W3G(W3gGetIReplay)(&replay), 0);
    TAPlayerList* players = nullptr;
    ASSERT_EQ(replay->_getPlayerList(&players), 0);
    TAPlayer* player = nullptr;
    ASSERT_EQ(players->getPlayer(2, &player), 0);
    ASSERT_NE(player, nullptr);
    std::uint16_t id = 0;
    ASSERT_EQ(player->_getPlayerId(&id), 0);
    EXPECT_EQ(id, 2) << "the entry made for id 2 answers with its id";
    if (c.filled) {
      ASSERT_EQ(player->_setName("Bob"), W3G_OK);
      ASSERT_EQ(player->_setSlot(3, 1, 7), W3G_OK);
      char* name = nullptr;
      ASSERT_EQ(player->_getName(&name), 0);
      EXPECT_STREQ(name, "Bob");
      std::free(name);
      std::uint16_t banlistId = 0;
      std::uint8_t team = 0;
      std::uint8_t colour = 0;
      EXPECT_EQ(player->_getBanlistPlayerId(&banlistId), 0);
      EXPECT_EQ(player->_getTeam(&team), 0);
      EXPECT_EQ(player->_getColor(&colour), 0);
      EXPECT_EQ(std::make_tuple(banlistId, team, colour),
                std::make_tuple(std::uint16_t{3}, std::uint8_t{1}, std::uint8_t{7}));
    }
    EXPECT_EQ(player->_setName(nullptr), W3G_E_UNEXPECTED_INTERFACE) << "a missing name is a failure, not a crash";

    const Bytes pause{2, 1, 0, 0x01};  // player 2, one byte: pause
    W3G(W3gParseaction)(pause.data(), static_cast<std::int32_t>(pause.size()), 5000);
    TAEventList* events = nullptr;
    ASSERT_EQ(replay->_getEvents(&events), 0);
    std::int32_t count = -1;
    ASSERT_EQ(events->count(&count), 0);
    ASSERT_EQ(count, c.events);
    if (count == 1) {
      TAEvent* event = nullptr;
      ASSERT_EQ(events->getEvent(0, &event), 0);
      const char* text = nullptr;
      TAPlayer* who = nullptr;
      std::int32_t time = -1;
      ASSERT_EQ(event->_getEventText(&text), 0);
      EXPECT_STREQ(text, "Paused the game");
      ASSERT_EQ(event->_getPlayer(&who), 0);
      EXPECT_EQ(who, player);
      ASSERT_EQ(event->_getTime(&time), 0);
      EXPECT_EQ(time, 5000);

      // A live game has no time slots to count the pause by: its length is
      // the time between the two blocks.
      const Bytes resume{2, 1, 0, 0x02};
      W3G(W3gParseaction)(resume.data(), static_cast<std::int32_t>(resume.size()), 11000);
      ASSERT_EQ(events->count(&count), 0);
      ASSERT_EQ(count, 2);
      ASSERT_EQ(events->getEvent(1, &event), 0);
      ASSERT_EQ(event->_getEventText(&text), 0);
      EXPECT_STREQ(text, "Unpaused the game after 6s");
    }
  }
  W3G(W3gCloseReplay)();
}

constexpr std::uint32_t kOrderAttack = 0x000D000FU;
constexpr std::uint32_t kOrderDropItem = 0x000D0021U;

// An order of player actions that names two objects (a target and an item)
// at the point (512, -512): giving, dropping or selling an item when `id` is
// 0x13, an attack on `target` when it is 0x12 (which names no item).
Bytes objectOrder(std::uint8_t id, std::uint32_t order, std::uint32_t target, std::uint32_t item) {
  Bytes bytes{id, 0x40, 0x00};
  putDword(bytes, order);
  putDword(bytes, 0xFFFFFFFFU);
  putDword(bytes, 0xFFFFFFFFU);
  putDword(bytes, 0x44000000U);  // 512.0f
  putDword(bytes, 0xC4000000U);  // -512.0f
  putDword(bytes, target);
  putDword(bytes, target);
  if (id == 0x13) {
    putDword(bytes, item);
    putDword(bytes, item);
  }
  return bytes;
}

// A watcher user sees items change hands in a live game: given to a shop
// (sold) or to a unit (dropped), with the object ids the actions carry.
// Attacks on items and minimap signals stay out of live games.
TEST_F(ExportsTest, MinimalistReplayShowsItemsGivenDroppedAndSold) {
  constexpr std::uint32_t kShop = 0x00001111;
  constexpr std::uint32_t kSold = 0x00002222;
  constexpr std::uint32_t kDropped = 0x00003333;
  constexpr std::uint32_t kHero = 0x00004444;
  W3G(W3gCreateMinimalistReplay)(21, "Maps\\Download\\DotA.w3x");
  TAReplay* replay = nullptr;
  ASSERT_EQ(W3G(W3gGetIReplay)(&replay), 0);
  TAPlayerList* players = nullptr;
  ASSERT_EQ(replay->_getPlayerList(&players), 0);
  TAPlayer* ann = nullptr;
  ASSERT_EQ(players->getPlayer(1, &ann), 0);
  ASSERT_EQ(ann->_setName("Ann"), W3G_OK);
  ASSERT_EQ(ann->_setSlot(1, 0, 0), W3G_OK);

  Bytes actions;
  const Bytes ping{0x68, 0, 0, 0, 0x44, 0, 0, 0, 0xC4, 0, 0, 0, 0};  // at (512, -512)
  for (const Bytes& action :
       {subgroupOf("ngme", kShop), subgroupOf("Hpal", kHero), objectOrder(0x13, kOrderDropItem, kShop, kSold),
        objectOrder(0x13, kOrderDropItem, kHero, kDropped), objectOrder(0x12, kOrderAttack, kDropped, 0), ping}) {
    actions.insert(actions.end(), action.begin(), action.end());
  }
  const Bytes data = liveBlock(1, actions);
  W3G(W3gParseaction)(data.data(), static_cast<std::int32_t>(data.size()), 61000);

  struct Seen {
    std::int32_t type;
    std::string text;
    std::uint32_t colour;
    std::string x;
    std::string y;
    TAPlayer* player;
    std::int32_t time;
  };
  TAEventList* events = nullptr;
  ASSERT_EQ(replay->_getEvents(&events), 0);
  std::int32_t count = -1;
  ASSERT_EQ(events->count(&count), 0);
  std::vector<Seen> seen;
  for (std::int32_t i = 0; i < count; ++i) {
    TAEvent* event = nullptr;
    ASSERT_EQ(events->getEvent(i, &event), 0);
    Seen one{};
    const char* text = nullptr;
    const char* x = nullptr;
    const char* y = nullptr;
    ASSERT_EQ(event->_getEventType(&one.type), 0);
    ASSERT_EQ(event->_getEventText(&text), 0);
    ASSERT_EQ(event->_getPrimaryColor(&one.colour), 0);
    ASSERT_EQ(event->_getX(&x), 0);
    ASSERT_EQ(event->_getY(&y), 0);
    ASSERT_EQ(event->_getPlayer(&one.player), 0);
    ASSERT_EQ(event->_getTime(&one.time), 0);
    one.text = text;
    one.x = x;
    one.y = y;
    seen.push_back(one);
  }
  // Objects named by the types they were selected as, items by their ids.
  const std::vector<Seen> expected = {
      {7, "sellitem 0x00002222 to Goblin Merchant", 0xB7FB9F, "512  ", "-512 ", ann, 61000},
      {9, "dropitem 0x00003333 to Paladin", 0xFAEC6B, "512  ", "-512 ", ann, 61000},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(seen[i].type, expected[i].type);
    EXPECT_EQ(seen[i].text, expected[i].text);
    EXPECT_EQ(seen[i].colour, expected[i].colour);
    EXPECT_EQ(seen[i].x, expected[i].x);
    EXPECT_EQ(seen[i].y, expected[i].y);
    EXPECT_EQ(seen[i].player, expected[i].player);
    EXPECT_EQ(seen[i].time, expected[i].time);
  }
  W3G(W3gCloseReplay)();
}

TEST_F(ExportsTest, TimingLinesFollowTheSwitch) {
  const fs::path file = fs::temp_directory_path() / "tessa_exports_timing.w3g";
  {
    std::ofstream out(file, std::ios::binary);
    out << "not a replay";
  }
  W3G(W3gSetCalcTiming)(1);
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  const std::string timed = log();
  EXPECT_NE(timed.find("Time: "), std::string::npos) << timed;
  EXPECT_NE(timed.find("TFileStream.Create()"), std::string::npos);
  W3G(W3gSetCalcTiming)(0);
  // The replay loaded with timing on times its own release, step by step,
  // and counts the action results it held.
  W3G(W3gCloseReplay)();
  const std::string released = log();
  std::size_t at = 0;
  for (const char* step : {"before destroying replay", "listchat.free", "listactions.free", "GlobalSkillList.free",
                           "heroDetectorList.free", "ItemIDList.free", "Game.free", "players.free",
                           "TimeIncList.free", "events.free", "Nb actionResult deleted: 0", "clearActionResultList"}) {
    const std::size_t found = released.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " in order in\n" << released;
    at = found;
  }
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  EXPECT_EQ(log().find("Time: "), std::string::npos);
  W3G(W3gCloseReplay)();
  EXPECT_EQ(log().find("Time: "), std::string::npos) << "a replay loaded with timing off releases untimed";
  W3G(W3gCloseReplay)();
  fs::remove(file);
}

// With the debug flag the inflated data are written beside the replay, as
// they stand when inflation is over: also when a later step ends the load.
TEST_F(ExportsTest, DebugDumpHoldsTheInflatedDataAlsoWhenTheLoadFails) {
  ScratchFolder folder("tessa_exports_dump");
  struct Case {
    const char* name;
    ReplayBuilder builder;
    std::uint8_t debug;
    bool loads;
  };
  ReplayBuilder whole = twoPlayerGame("Maps\\Dump.w3x").timeSlot(100, {{1, orderOf("hpea")}});
  ReplayBuilder cut;  // a host record cut off after its first byte
  cut.rawContent({0x10, 0x01, 0x00, 0x00, 0x00});
  const Case cases[] = {
      {"whole", whole.padLastBlock(false), 1, true},
      {"cut", cut.padLastBlock(false), 1, false},
      {"quiet", whole.padLastBlock(false), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder.path() / (std::string(c.name) + ".w3g");
    c.builder.save(file);
    EXPECT_EQ(W3G(W3gLoadReplay)(file.c_str(), c.debug, 0) == W3G_OK, c.loads) << log();
    EXPECT_EQ(W3G(W3gGetDataReplay)() != nullptr, c.loads);
    const fs::path dump = file.string() + ".replay.dump";
    if (c.debug == 0) {
      EXPECT_FALSE(fs::exists(dump));
      continue;
    }
    ASSERT_TRUE(fs::exists(dump));
    std::ifstream in(dump, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, c.builder.content());
  }
  W3G(W3gCloseReplay)();
}

// ---- object lists a caller makes, and what a load detects with them --------------------

// A list of a paladin with two skills, made and written through the
// library's own list interface into a map folder of its own.
class CallerListTest : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    list_ = W3G(W3gCreateItemDetectorList)();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    W3G(W3gFreeItemDetectorList)(&list_);
    W3G(W3gCloseReplay)();
    // Back to the shipped lists for the tests that follow.
    ASSERT_EQ(W3G(W3gGetItemDetectorListHandler)()->SetC3gFolder(shippedMapFolder().c_str()), W3G_OK);
  }

  void fillHeroes() {
    const TRItemDetector entries[] = {
        {"Hpal", 1, "Knight of Light", "Uther|Arthas", "ReplaceableTextures\\CommandButtons\\BTNHeroPaladin.blp", "",
         "AHhb,AHds", ""},
        {"AHhb", 3, "Holy Bolt", "", "ReplaceableTextures\\CommandButtons\\BTNHolyBolt.blp", "", "Hpal", ""},
        {"AHds", 3, "Divine Shield", "", "ReplaceableTextures\\CommandButtons\\BTNDivineShield.blp", "", "Hpal",
         ""},
        {"hfoo", 6, "Footman", "", "", "135", nullptr, "trained at the barracks"},
    };
    for (const TRItemDetector& entry : entries) {
      TAItemDetector* held = nullptr;
      ASSERT_EQ(list_->setItemByID(&entry, &held), W3G_OK) << entry.id;
      ASSERT_NE(held, nullptr);
    }
    ASSERT_EQ(list_->setHeaderField("MapName", "Heroes.w3x"), W3G_OK);
    ASSERT_EQ(list_->setHeaderField("MaxLevelSkill", "2"), W3G_OK);
  }

  TItemDetectorListDef* list_ = nullptr;
};

TEST_F(CallerListTest, FilledWrittenAndReadBack) {
  fillHeroes();
  std::int32_t count = 0;
  ASSERT_EQ(list_->count(&count), W3G_OK);
  EXPECT_EQ(count, 4);

  // Ids are found whatever their letter case; a replaced entry keeps its place.
  TAItemDetector* found = nullptr;
  ASSERT_EQ(list_->getItemByID("hPAL", &found), W3G_OK);
  ASSERT_NE(found, nullptr);
  const char* name = nullptr;
  ASSERT_EQ(found->_getName(&name), W3G_OK);
  EXPECT_STREQ(name, "Knight of Light");
  const TRItemDetector renamed{"HFOO", 6, "Footman (veteran)", "", "", "135", "", ""};
  ASSERT_EQ(list_->setItemByID(&renamed, nullptr), W3G_OK);
  ASSERT_EQ(list_->count(&count), W3G_OK);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(list_->getItem(3, &found), W3G_OK);
  ASSERT_EQ(found->_getName(&name), W3G_OK);
  EXPECT_STREQ(name, "Footman (veteran)");
  ASSERT_EQ(list_->getItemByID("none", &found), W3G_OK);
  EXPECT_EQ(found, nullptr);

  // Refused: an entry without id, an unknown header field, a bad boolean.
  const TRItemDetector noId{"", 5, "nothing", nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(list_->setItemByID(&noId, nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(list_->setItemByID(nullptr, nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(list_->setHeaderField("MapNom", "x"), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(list_->setHeaderField("UseCustomUnits", "maybe"), W3G_E_UNEXPECTED_INTERFACE);
  char* text = nullptr;
  EXPECT_EQ(list_->getHeaderField("MapNom", &text), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(list_->writeXML(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(list_->LoadXMLFile(nullptr, 1, 1), W3G_E_UNEXPECTED_INTERFACE);

  ASSERT_EQ(list_->setHeaderField("UseCustomUnits", "True"), W3G_OK);
  ASSERT_EQ(list_->setHeaderField("AltMapNameList", "Heroes 2.w3x|Heroes, final.w3x"), W3G_OK);
  ASSERT_EQ(list_->writeXML(&text), W3G_OK);
  const std::string document = text;
  std::free(text);
  EXPECT_NE(document.find("<MapName>Heroes.w3x</MapName>"), std::string::npos) << document;
  EXPECT_NE(document.find("<UseCustomUnits>-1</UseCustomUnits>"), std::string::npos) << document;
  EXPECT_NE(document.find("<AltMapNameItem>Heroes, final.w3x</AltMapNameItem>"), std::string::npos) << document;

  ScratchFolder folder("tessa_exports_lists");
  const std::string file = (folder.path() / "Heroes.xml").string();
  ASSERT_EQ(list_->writeXMLFile(file.c_str()), W3G_OK);
  EXPECT_EQ(list_->writeXMLFile((folder.path() / "no" / "such.xml").c_str()), W3G_E_UNEXPECTED_INTERFACE);

  TItemDetectorListDef* back = W3G(W3gCreateItemDetectorList)();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->LoadXMLFile(file.c_str(), 1, 1), W3G_OK);
  ASSERT_EQ(back->count(&count), W3G_OK);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(back->getItemByID("AHDS", &found), W3G_OK);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->_getName(&name), W3G_OK);
  EXPECT_STREQ(name, "Divine Shield");
  for (const auto& [field, expected] : std::vector<std::pair<const char*, const char*>>{
           {"MapName", "Heroes.w3x"},
           {"MaxLevelSkill", "2"},
           {"MaxLevelHero", "10"},
           {"UseCustomUnits", "-1"},
           {"AltMapNameList", "Heroes 2.w3x|Heroes, final.w3x"}}) {
    ASSERT_EQ(back->getHeaderField(field, &text), W3G_OK) << field;
    EXPECT_STREQ(text, expected) << field;
    std::free(text);
  }
  // Entries only: the header stays as it was.
  ASSERT_EQ(back->setHeaderField("MapName", "kept.w3x"), W3G_OK);
  ASSERT_EQ(back->LoadXMLFile(file.c_str(), 0, 1), W3G_OK);
  ASSERT_EQ(back->getHeaderField("MapName", &text), W3G_OK);
  EXPECT_STREQ(text, "kept.w3x");
  std::free(text);
  // A missing file leaves no entries.
  ASSERT_EQ(back->LoadXMLFile((folder.path() / "missing.xml").c_str(), 1, 1), W3G_OK);
  ASSERT_EQ(back->count(&count), W3G_OK);
  EXPECT_EQ(count, 0);
  W3G(W3gFreeItemDetectorList)(&back);
  EXPECT_EQ(back, nullptr);
}

// A player who selects a hero unit more than ten times plays that hero; the
// skills learned raise their own level (up to the list's maximum) and the
// hero's. The list comes from the caller, through the map folder.
TEST_F(CallerListTest, HeroesAndSkillsOfALoadedReplay) {
  fillHeroes();
  ScratchFolder folder("tessa_exports_heroes");
  ASSERT_EQ(list_->writeXMLFile((folder.path() / "Heroes.xml").c_str()), W3G_OK);
  ASSERT_EQ(W3G(W3gGetItemDetectorListHandler)()->SetC3gFolder((folder.path().string() + "/").c_str()), W3G_OK);

  ReplayBuilder game = twoPlayerGame("Maps\\Download\\Heroes.w3x");
  for (int i = 0; i < 11; ++i) {
    game.timeSlot(100, {{1, subgroupOf("Hpal", 7)}});
  }
  game.timeSlot(900, {{1, orderOf("AHhb")}});  // 2 s
  game.timeSlot(1000, {{1, orderOf("AHhb")}});  // 3 s
  game.timeSlot(1000, {{1, orderOf("AHhb")}});  // 4 s: beyond the maximum of 2
  game.timeSlot(1000, {{1, orderOf("AHds")}});  // 5 s
  game.timeSlot(1000, {{2, subgroupOf("Hpal", 9)}});
  const std::string file = (folder.path() / "heroes.w3g").string();
  game.save(file);
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);

  ASSERT_EQ(W3G(W3gGetNBHero)(1), 1);
  TRHeroInfo hero{};
  ASSERT_EQ(W3G(W3gGetHero)(&hero, 1, 0), W3G_OK);
  EXPECT_STREQ(hero.heroName, "Knight of Light");
  EXPECT_STREQ(hero.heroProperNames, "Uther|Arthas");
  EXPECT_STREQ(hero.heroIcon, "ReplaceableTextures\\CommandButtons\\BTNHeroPaladin.blp");
  EXPECT_EQ(W3G(W3gGetNBHero)(2), 0) << "one selection is not enough";

  struct Learned {
    std::int32_t time;
    const char* name;
    std::int32_t skillLevel;
    std::int32_t heroLevel;
  };
  const Learned expected[] = {
      {2000, "Holy Bolt", 1, 1},
      {3000, "Holy Bolt", 2, 2},
      {4000, "Holy Bolt", 2, 2},  // at its maximum: neither level rises
      {5000, "Divine Shield", 1, 3},
  };
  ASSERT_EQ(W3G(W3gGetNBSkill)(1), 4);
  for (std::int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TRSkillInfo skill{};
    ASSERT_EQ(W3G(W3gGetSkill)(&skill, 1, i), W3G_OK);
    EXPECT_EQ(skill.time, expected[i].time);
    EXPECT_STREQ(skill.skillName, expected[i].name);
    EXPECT_EQ(skill.skillLevel, expected[i].skillLevel);
    EXPECT_EQ(skill.relatedHeroLevel, expected[i].heroLevel);
    EXPECT_STREQ(skill.relatedHero, "Knight of Light ");
  }
  EXPECT_EQ(W3G(W3gGetNBSkill)(2), 0);

  // Out of range, and no record to fill: refused, nothing created.
  TRSkillInfo skill{};
  EXPECT_EQ(W3G(W3gGetHero)(&hero, 1, 1), -1);
  EXPECT_EQ(W3G(W3gGetHero)(&hero, 1, -1), -1);
  EXPECT_EQ(W3G(W3gGetHero)(nullptr, 1, 0), -1);
  EXPECT_EQ(W3G(W3gGetSkill)(&skill, 1, 4), -1);
  EXPECT_EQ(W3G(W3gGetSkill)(nullptr, 1, 0), -1);
  EXPECT_EQ(W3G(W3gGetNBHero)(40), -1);
  EXPECT_EQ(W3G(W3gGetNBSkill)(-1), -1);
  std::int32_t count = 0;
  ASSERT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 3);
}

// ---- settings that later loads take -------------------------------------------------------

// Idle gaps longer than the thresholds of W3gSetAfk become idle events, red
// past the red one, orange past the orange one; thresholds of 0 mark none.
TEST_F(ExportsTest, IdleThresholdsOfLaterLoads) {
  ScratchFolder folder("tessa_exports_afk");
  const std::string file = (folder.path() / "idle.w3g").string();
  twoPlayerGame("Maps\\Idle.w3x")
      .timeSlot(1000, {{1, orderOf("hpea")}})   // at 1 s
      .timeSlot(40000, {{1, orderOf("hpea")}})  // a gap of 40 s
      .timeSlot(65000, {{1, orderOf("hpea")}})  // a gap of 65 s
      .timeSlot(1000, {{1, orderOf("hpea")}})
      .save(file);
  const auto idleEvents = [&file] {
    std::vector<std::tuple<std::string, std::int32_t, std::uint32_t>> found;
    EXPECT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
    TAReplay* replay = nullptr;
    TAEventList* events = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(W3G(W3gGetIReplay)(&replay), 0);
    EXPECT_EQ(replay->_getEvents(&events), 0);
    EXPECT_EQ(events->count(&count), 0);
    for (std::int32_t i = 0; i < count; ++i) {
      TAEvent* event = nullptr;
      std::int32_t type = 0;
      std::int32_t time = 0;
      std::uint32_t colour = 0;
      EXPECT_EQ(events->getEvent(i, &event), 0);
      EXPECT_EQ(event->_getEventType(&type), 0);
      if (type == 6) {
        TAPlayer* player = nullptr;
        char* name = nullptr;
        EXPECT_EQ(event->_getTime(&time), 0);
        EXPECT_EQ(event->_getPrimaryColor(&colour), 0);
        EXPECT_EQ(event->_getPlayer(&player), 0);
        EXPECT_EQ(player->_getName(&name), 0);
        found.emplace_back(name, time, colour);
        std::free(name);
      }
    }
    return found;
  };
  constexpr std::uint32_t kRed = 0x2A00FF;
  constexpr std::uint32_t kOrange = 0x4A8AFF;

  W3G(W3gSetAfk)(60000, 30000);
  using Found = std::vector<std::tuple<std::string, std::int32_t, std::uint32_t>>;
  // Bob never acts: his whole game is one gap, from the start to the end.
  EXPECT_EQ(idleEvents(), (Found{{"Alice", 1000, kOrange}, {"Alice", 41000, kRed}, {"Bob", 0, kRed}}));
  TAReplay* replay = nullptr;
  std::int32_t value = 0;
  ASSERT_EQ(W3G(W3gGetIReplay)(&replay), 0);
  ASSERT_EQ(replay->_getRedAfk(&value), 0);
  EXPECT_EQ(value, 60000);
  ASSERT_EQ(replay->_getOrangeAfk(&value), 0);
  EXPECT_EQ(value, 30000);

  W3G(W3gSetAfk)(50000, 0);  // only the longer gap, and red
  EXPECT_EQ(idleEvents(), (Found{{"Alice", 41000, kRed}, {"Bob", 0, kRed}}));
  W3G(W3gSetAfk)(0, 0);
  EXPECT_EQ(idleEvents(), Found{});
  // The longest gaps are measured whatever the thresholds.
  TRPlayer alice{};
  ASSERT_EQ(W3G(W3gGetPlayerInfo)(1, &alice), 0);
  EXPECT_EQ(alice.AfkDuration1, 65000);
  EXPECT_EQ(alice.AfkDuration2, 40000);
  W3G(W3gCloseReplay)();
}

// The replay folder of W3gSetPaths is searched for a file whose own folder
// does not hold it; the name stays as the caller gave it.
TEST_F(ExportsTest, ReplayFolderOfLaterLoads) {
  ScratchFolder folder("tessa_exports_paths");
  twoPlayerGame("Maps\\Paths.w3x").timeSlot(100).save(folder.path() / "found.w3g");
  const std::string asGiven = (folder.path() / "elsewhere" / "found.w3g").string();

  EXPECT_EQ(W3G(W3gLoadReplay)(asGiven.c_str(), 0, 0), W3G_E_OPEN);
  W3G(W3gSetPaths)(folder.path().c_str(), "", "");
  ASSERT_EQ(W3G(W3gLoadReplay)(asGiven.c_str(), 0, 0), W3G_OK);
  TRGame game{};
  ASSERT_EQ(W3G(W3gGetReplayGameInfo)(&game), 0);
  EXPECT_EQ(std::string(game.replayName), asGiven);
  std::int32_t count = 0;
  ASSERT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 3);
  W3G(W3gSetPaths)(nullptr, nullptr, nullptr);  // back to none
  EXPECT_EQ(W3G(W3gLoadReplay)(asGiven.c_str(), 0, 0), W3G_E_OPEN);
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr);
}

}  // namespace
