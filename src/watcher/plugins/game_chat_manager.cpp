#include "watcher/plugins/game_chat_manager.h"

#include "foundation/lang.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {

void TPlugOtherGameChatManager::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  const auto lock = framework.env().lockState();
  addCommand("echo", "display the parameters").addAlias("e");
  addCommand("say", "say the parameters to wc3").addAlias("s");
  addCommand("latall",
             "Will copy to clipboard the latency of all players of the game, will only work if you are the host");
}

std::string TPlugOtherGameChatManager::latencyText(TMcpEnv& env) {
  const auto lock = env.lockState();
  if (!env.hosting) {
    return std::string(kNotHostText);
  }
  std::string text;
  TInGamePlayerList& players = env.inGamePlayers();
  for (std::int32_t i = 0; i < players.count(); ++i) {
    const TPlayer* player = players.playerAt(i);
    if (player == nullptr) continue;
    // A player no ping answer was seen from yet shows an empty latency.
    const std::string& latency = env.playerInfo().get(player->name(), "latency").value;
    text += player->name();
    text += ": ";
    text += latency;
    text += "ms ";
  }
  return text;
}

void TPlugOtherGameChatManager::onElement(TPrimaryData& element) {
  TMcpEnv* environment = env();
  if (environment == nullptr || !enabled()) return;
  if (!sameTextIgnoringCase(element.group(), TDataContainer::kCommandGroup)) return;
  // The event chain delivers holding the state lock; taking it again (it is
  // recursive) keeps a direct call correct too.
  const auto lock = environment->lockState();
  const std::string& name = element.name();
  if (sameTextIgnoringCase(name, "echo")) {
    environment->addChatLine(element.textValue(), TDateTime::now());
  } else if (sameTextIgnoringCase(name, "say")) {
    // Once the game runs the text goes to every player, not the allies only.
    keys_.sayInGame(element.textValue(), environment->gameIsStarted, true);
  } else if (sameTextIgnoringCase(name, "latall")) {
    environment->element("clipboard").setText(latencyText(*environment));
  }
}

}  // namespace tessa::watch
