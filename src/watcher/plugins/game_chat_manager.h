// The in-game chat commands: "echo" writes into the chat log, "say" types
// into the game, "latall" puts every player's latency on the clipboard (the
// clipboard manager copies the element "clipboard").
#ifndef TESSA_WATCHER_PLUGINS_GAME_CHAT_MANAGER_H
#define TESSA_WATCHER_PLUGINS_GAME_CHAT_MANAGER_H

#include <string>
#include <string_view>

#include "watcher/framework/plug_base.h"
#include "watcher/plugins/game_keys.h"

namespace tessa::watch {

class TPlugOtherGameChatManager final : public TPlugOthers {
 public:
  static constexpr std::string_view kNotHostText = "Latency disabled, you are not the host.";

  /// `keys` types the "say" command; it must outlive the plug-in.
  explicit TPlugOtherGameChatManager(TGameKeys& keys) : keys_(keys) {}

  [[nodiscard]] std::string_view className() const override { return "TPlugOtherGameChatManager"; }
  [[nodiscard]] std::string pluginName() override { return "In game chat GUI manager"; }
  /// Joins the others chain and adds its three commands.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;

  /// The "latall" text: each in-game player's name and latency when this
  /// machine hosts, else the not-the-host text. Holds the state lock.
  [[nodiscard]] static std::string latencyText(TMcpEnv& env);

 private:
  TGameKeys& keys_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_PLUGINS_GAME_CHAT_MANAGER_H
