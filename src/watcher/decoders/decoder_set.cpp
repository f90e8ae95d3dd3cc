#include "watcher/decoders/decoder_set.h"

#include <memory>

#include "watcher/decoders/bnet_decoders.h"
#include "watcher/decoders/fallback_decoders.h"
#include "watcher/decoders/ingame_decoders.h"
#include "watcher/decoders/logon_decoder.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/realms/bnet_resolver.h"

namespace tessa::watch {

void installDecoders(TWatcherFramework& framework, const TBnetResolver* resolver) {
  framework.install(std::make_unique<TPlugBnetChatCommand>());
  framework.install(std::make_unique<TPlugBnetJoinChannel>());
  framework.install(std::make_unique<TPlugBnetChatEvent>());
  framework.install(std::make_unique<TPlugBnetGameLister>());
  framework.install(std::make_unique<TPlugBnetIdentifier>(resolver));
  framework.install(std::make_unique<TPlugBnetJoinGame>());
  framework.install(std::make_unique<TPlugInGameJoinGame>());
  framework.install(std::make_unique<TPlugInGameCheckDownload>());
  framework.install(std::make_unique<TPlugInGameStartDownload>());
  framework.install(std::make_unique<TPlugInGameSlotInfoJoin>());
  framework.install(std::make_unique<TPlugInGameSlotInfo>());
  framework.install(std::make_unique<TPlugBnetHostGame>());
  framework.install(std::make_unique<TPlugInGamePlayerInfo>());
  framework.install(std::make_unique<TPlugInGameLeaveGame>());
  framework.install(std::make_unique<TPlugInGameCoutdownStart>());
  framework.install(std::make_unique<TPlugInGameLoadGame>());
  framework.install(std::make_unique<TPlugInGameClientReady>());
  framework.install(std::make_unique<TPlugInGameClientReadyRelay>());
  framework.install(std::make_unique<TPlugInGameLeaveRequest>());
  framework.install(std::make_unique<TPlugInGameHostSync>(0x0C));
  framework.install(std::make_unique<TPlugInGameHostSync>(0x48));
  auto duplicates = std::make_shared<TPlugDuplicateInfo>();
  framework.install(std::make_unique<TPlugInGameChatEvent>(0x28, duplicates));
  framework.install(std::make_unique<TPlugInGameChatEvent>(0x0F, duplicates));
  framework.install(std::make_unique<TPlugInGameChatEvent>(0x34, duplicates));
  framework.install(std::make_unique<TPlugInGamePing>());
  framework.install(std::make_unique<TPlugInGamePingReply>());
  framework.install(std::make_unique<TPlugInGameUnknown>(0x05, "bbw", "Host answer when game is full"));
  framework.install(std::make_unique<TPlugInGameUnknown>(0x31, "bbwddS", "W3GS_CREATEGAME"));
  framework.install(std::make_unique<TPlugInGameUnknown>(0x32, "bbwddd", "W3GS_REFRESHGAME - every 5s "));
  framework.install(std::make_unique<TPlugInGameUnknown>(
      0x33, "bbwd",
      "W3GS_REFRESHGAME - Decreates LAN Game (happens when decrates game or game starts loadding) "));
  // Beyond the classic set: the log-on tells the game version, so the live
  // replay cuts actions as that version lays them out.
  framework.install(std::make_unique<TPlugBnetLogon>());
  framework.install(std::make_unique<TPlugPacketIgnorer>(), kRegisterAsIgnore);
  framework.install(std::make_unique<TPlugDefault>(), kRegisterAsDefault);
}

}  // namespace tessa::watch
