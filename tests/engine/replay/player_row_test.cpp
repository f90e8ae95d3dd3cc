// The players-table row of one player (TPlayer::toXMLComplete), written
// out in full so that a shifted column or a lost mark shows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/knowledge/w3g_knowledge.h"
#include "engine/replay/w3g_model.h"
#include "foundation/lang.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace {

// The end of a column: its alignment id, a grey rule, white again.
std::string mark(std::string_view id) {
  return "<align id=\"" + std::string(id) + "\"/><fill size=\"1\" bgcolor=\"#C0C0C0\" /><fill size=\"0\" bgcolor=\"#FFFFFF\" />";
}

std::string text(std::string_view s, std::string_view colour = "#000000") {
  return "<text color=\"" + std::string(colour) + "\">" + std::string(s) + "</text>";
}

std::string onColour(std::string_view s, std::string_view background) {
  return "<text color=\"#000000\" bgcolor=\"" + std::string(background) + "\">" + std::string(s) + "</text>";
}

constexpr std::int32_t kOrange = 30000;
constexpr std::int32_t kRed = 60000;

class PlayerRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.isDota = false;
    game.timeLength = 600000;
    alice.setName("Alice");
    alice.BanlistPlayerId = 1;
    alice.Slot_status = 2;
    alice.swearingScore = 3;
    alice.LeavingResult = 7;  // left, long before the end
    alice.LeavingTime = 90000;
    alice.AfkDuration1 = 70000;
    alice.AfkTime1 = 120000;
    alice.AfkDuration2 = 35000;
    alice.AfkTime2 = 300000;
    alice.APM = 45;
    alice.correctedAPM = 50;
  }

  TGame game;
  TplayerList players;
  TPlayer& alice = players.getItem(1);
};

TEST_F(PlayerRowTest, PlayerOfAPlainGame) {
  const std::string expected =
      "<text color=\"#C0C0C0\" bgcolor=\"#0000FF\">1  </text>" + mark("afterID") +  // slot, on the slot's colour
      text("Alice ", "#0000F8") + mark("afterPlayerName") +                       // in the log colour
      mark("afterHeroIcon") + mark("afterHero") +                                 // no hero
      text("    3") + mark("afterSwear") +                                        //
      onColour("Left the game       ", "#C0C0C0") + mark("afterLeavingReason") +  // the "Leave" colour
      text("01:30") + mark("afterLeavingtime") +                                  //
      onColour("   70 at 02:00", "#2A00FF") + mark("afterAFkD1") +                // past the red threshold
      onColour("   35 at 05:00", "#4A8AFF") + mark("beforeAPM") +                 // past the orange one
      text("  45( 50)") + mark("ending") + "<text color=\"#C0C0C0\"></text><br/>";
  EXPECT_EQ(alice.toXMLComplete(game, kOrange, kRed), expected);
  EXPECT_EQ(alice.StrLeavingColor, "red");
  EXPECT_EQ(alice.StrLeavingReason, "Left the game");

  // Thresholds of 0 colour nothing.
  const std::string plain = alice.toXMLComplete(game, 0, 0);
  EXPECT_NE(plain.find(onColour("   70 at 02:00", "#FFFFFF")), std::string::npos) << plain;
  EXPECT_NE(plain.find(onColour("   35 at 05:00", "#FFFFFF")), std::string::npos) << plain;
}

// Lag and surrender columns appear only when someone lagged or voted; DotA
// figures only with statistics (and inventory data); an observer has blank
// figures and "(obs/ref)" in the hero column.
TEST_F(PlayerRowTest, OptionalColumnsAndObservers) {
  kb::TItemDetector hero("Hpal", kb::kTypeHero);
  hero.Name = "Paladin";
  hero.art = "x\\BTNHeroPaladin.blp";
  TPlayer& bob = players.getItem(2);
  bob.setName("Bob");
  bob.BanlistPlayerId = 2;
  bob.BanlistSwappedId = 7;
  bob.Fcolor = 1;
  bob.Slot_status = 2;
  bob.Team = 12;
  alice.heroList = {&hero};
  alice.CheckMaxLengthFirstHero();
  alice.didLag = true;
  alice.kills = 12;
  alice.deaths = 3;
  alice.creepKills = 140;
  alice.denies = 9;
  alice.gold = 250;
  alice.assist = 7;
  alice.neutrals = 20;
  game.isDota = true;
  game.isLag = true;
  game.nbFFSent = 1;
  game.isDotaStat = true;
  game.isDotaExtendedStat = true;

  const std::string aliceRow = alice.toXMLComplete(game, kOrange, kRed);
  const std::string aliceExpected =
      "<text color=\"#C0C0C0\" bgcolor=\"#0000FF\">1  </text>" + mark("afterID") + text("Alice ", "#0000F8") +
      mark("afterPlayerName") + "<img>x\\BTNHeroPaladin.blp</img>" + mark("afterHeroIcon") +
      text("Paladin ", "#0000F8") + mark("afterHero") + text("    3") + mark("afterSwear") + text("lag ") +
      mark("afterLag") + text("   ") + mark("afterFF") + onColour("Left the game       ", "#C0C0C0") +
      mark("afterLeavingReason") + text("01:30") + mark("afterLeavingtime") + onColour("   70 at 02:00", "#2A00FF") +
      mark("afterAFkD1") + onColour("   35 at 05:00", "#4A8AFF") + mark("beforeAPM") + text("  45( 50)") +
      mark("beforeK") + text(" 12") + mark("beforeD") + text("  3") + mark("beforeCK") + text(" 140") +
      mark("beforeCD") + text("  9") + mark("beforeG") + text("250") + mark("beforeA") + text("  7") +
      mark("beforeN") + text(" 20") + mark("ending") + "<text color=\"#C0C0C0\"></text><br/>";
  EXPECT_EQ(aliceRow, aliceExpected);

  const std::string bobRow = bob.toXMLComplete(game, kOrange, kRed);
  const std::string bobExpected =
      "<text color=\"#C0C0C0\" bgcolor=\"#FF622D\">7  </text>" + mark("afterID") +  // the map's own number
      text("Bob   ", "#F84000") + mark("afterPlayerName") + mark("afterHeroIcon") +
      text("(obs/ref)", "#F84000") + mark("afterHero") + text("    0") + mark("afterSwear") + text("    ") +
      mark("afterLag") + text("   ") + mark("afterFF") + onColour("Finished (0x00)     ", "#FFFFFF") +
      mark("afterLeavingReason") + text("00:00") + mark("afterLeavingtime") + onColour("              ", "#FFFFFF") +
      mark("afterAFkD1") + onColour("              ", "#FFFFFF") + mark("beforeAPM") + text("         ") +
      mark("beforeK") + text("   ") + mark("beforeD") + text("   ") + mark("beforeCK") + text("    ") +
      mark("beforeCD") + text("   ") + mark("beforeG") + text("   ") + mark("beforeA") + text("   ") +
      mark("beforeN") + text("   ") + mark("ending") + "<text color=\"#C0C0C0\"></text><br/>";
  EXPECT_EQ(bobRow, bobExpected);
}

TEST_F(PlayerRowTest, PlayerWithoutSlotGivesTheColumnTitles) {
  TPlayer& titles = players.getItem(0);
  // Titles that are words go through the interface language.
  const auto title = [](std::string_view english, std::size_t width) {
    return text(LeadChar(loadResString(english), width, ' '));
  };
  const std::string plain = titles.toXMLComplete(game, kOrange, kRed);
  const std::string plainExpected =
      text("#  ") + mark("afterID") + title("Nick", 6) + mark("afterPlayerName") +
      "<fill size=\"18\" bgcolor=\"#FFFFFF\" />" + mark("afterHeroIcon") + title("Hero", 1) + mark("afterHero") +
      text(PadChar(loadResString("Flame."), ' ', 5)) + mark("afterSwear") + title("Reason", 20) +
      mark("afterLeavingReason") + title("Time", 5) + mark("afterLeavingtime") + text("AFK1          ") +
      mark("afterAFkD1") +
      text("AFK2          ") + mark("beforeAPM") + text("APM      ") + mark("ending") +
      "<text color=\"#000000\"></text><br/>";
  EXPECT_EQ(plain, plainExpected);

  game.isDota = true;
  game.isDotaStat = true;
  game.isLag = true;
  game.nbFFScourge = 2;
  const std::string dota = titles.toXMLComplete(game, kOrange, kRed);
  for (const std::string& part : {mark("afterSwear") + title("lag", 4) + mark("afterLag") + text("ff ") + mark("afterFF"),
                                  text("APM      ") + mark("beforeK") + text("  K") + mark("beforeD") + text("  D") +
                                      mark("beforeCK") + text("   C") + mark("beforeCD") + text("  D") +
                                      mark("ending")}) {
    EXPECT_NE(dota.find(part), std::string::npos) << dota;
  }
  EXPECT_EQ(dota.find("beforeG"), std::string::npos) << "no inventory columns without inventory data";
}

}  // namespace
}  // namespace tessa::engine
