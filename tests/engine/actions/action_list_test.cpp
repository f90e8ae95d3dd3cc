#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/actions/w3g_action.h"
#include "engine/replay/w3g_model.h"

namespace {

using tessa::engine::TAction;
using tessa::engine::TActionlist;
using tessa::engine::TplayerList;

std::string handedOut(TAction& action) {
  const char* text = nullptr;
  EXPECT_EQ(action._getActionDef(&text), W3G_OK);
  return text == nullptr ? std::string("<null>") : std::string(text);
}

// Texts handed out for actions stay valid and apart, whoever holds them:
// the player for plain actions, the action itself for chats, player-less
// actions and actions that own their bytes. Releasing the list frees them
// all (the sanitizer build checks for leaks and stale reads).
TEST(ActionList, HandedOutTextsStayValidUntilTheListGoes) {
  TplayerList players;
  auto& player = players.getItem(1);
  const std::string bytes1 = "\x11" "abc";
  const std::string bytes2 = "\x12" "xyz";
  const std::string bytes3 = "\x13" "nobody";
  auto list = std::make_unique<TActionlist>();
  TAction& first = list->addAction(1000, bytes1, &player);
  TAction& second = list->addAction(2000, bytes2, &player);
  TAction& orphan = list->addAction(3000, bytes3, nullptr);
  TAction& chat = list->addChat(4000, "All", "hello", &player);

  const char* firstText = nullptr;
  ASSERT_EQ(first._getActionDef(&firstText), W3G_OK);
  EXPECT_EQ(handedOut(second), bytes2);
  EXPECT_EQ(handedOut(orphan), bytes3);
  EXPECT_EQ(handedOut(chat), "hello");
  EXPECT_EQ(std::string(firstText), bytes1) << "a later call must not disturb an earlier text";
  // Asking again reuses the action's own copy.
  const char* again = nullptr;
  ASSERT_EQ(first._getActionDef(&again), W3G_OK);
  EXPECT_EQ(again, firstText);
  EXPECT_EQ(player.actionTexts.size(), 2U);

  std::unique_ptr<TAction> standalone = TAction::createAction(5000, bytes1, &player);
  EXPECT_EQ(handedOut(*standalone), bytes1);
  EXPECT_EQ(player.actionTexts.size(), 2U) << "an action owning its bytes keeps its own copy";
  list.reset();
  EXPECT_EQ(handedOut(*standalone), bytes1);
}

}  // namespace
