// The Battle.net decoders: the packets (class byte 0xFF) that tell which
// server this machine talks to, which channel it is in, what is said there,
// which games are listed and which game it hosts or joins.
//
// Each is a TPlugPacket: its constructor declares the signature, the field
// letters and the directions it takes; `process` works on the fields read.
#ifndef TESSA_WATCHER_DECODERS_BNET_DECODERS_H
#define TESSA_WATCHER_DECODERS_BNET_DECODERS_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "watcher/decoders/text_pattern.h"
#include "watcher/framework/plug_packet.h"

namespace tessa::watch {

class TBnetResolver;

/// FF 0E, sent: a line typed in the channel. A command line ("/name ...")
/// sets its command and is shown in the chat list.
class TPlugBnetChatCommand final : public TPlugPacket {
 public:
  TPlugBnetChatCommand();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetChatCommand"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Command."; }
  void process(TConInformation* sender) override;
};

/// FF 0C, sent: this machine enters a channel, so it left any game.
class TPlugBnetJoinChannel final : public TPlugPacket {
 public:
  TPlugBnetJoinChannel();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetJoinChannel"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Join Channel."; }
  void process(TConInformation* sender) override;
};

/// FF 0F, received: a channel event (users coming and going, talk,
/// whispers, server lines). Lines of watched users that name a game put the
/// game's name on the clipboard while the mode switch is on.
class TPlugBnetChatEvent final : public TPlugPacket {
 public:
  static constexpr std::string_view kDefaultExpression = "(gn\\:)(.*)";
  /// Longest game name put on the clipboard, in characters.
  static constexpr std::size_t kGameNameLength = 15;

  TPlugBnetChatEvent();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetChatEvent"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Message . "; }
  /// Attaches and follows the game-name expression of the settings
  /// (group "mcpsChatEvent", element "RegExprGn").
  void attach(TMcpEnv& env) override;
  void process(TConInformation* sender) override;

  [[nodiscard]] const TTextPattern& gameNamePattern() const noexcept { return gameName_; }
  /// The last game name put on the clipboard.
  [[nodiscard]] const std::string& lastGameName() const noexcept { return lastGameName_; }

 private:
  static void expressionChanged(TPlugBase& plugin, TPrimaryData& element);
  void friendLine(std::string_view text);

  TTextPattern gameName_{kDefaultExpression};
  std::string lastGameName_;
  bool subscribed_ = false;
};

/// FF 09, received: the games Battle.net lists. Those whose name matches
/// the wanted expression and not the unwanted one go to the game list.
class TPlugBnetGameLister final : public TPlugPacket {
 public:
  static constexpr std::string_view kDefaultWanted = "(dota)|(6\\.38b)|(\\-ar)|(\\-ap)|(\\x20ap)|(\\x20ar)";
  static constexpr std::string_view kDefaultUnwanted = "(foot)|(6\\.37)|(arem)|(apem)|(\\-em)|(\\x20em)";

  TPlugBnetGameLister();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetGameLister"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Game Lister."; }
  /// Attaches and follows the two expressions of the settings (group
  /// "mcpsGameEvent", elements "RegExprGnPos" and "RegExprGnNeg").
  void attach(TMcpEnv& env) override;
  void process(TConInformation* sender) override;

  [[nodiscard]] const TTextPattern& wanted() const noexcept { return wanted_; }
  [[nodiscard]] const TTextPattern& unwanted() const noexcept { return unwanted_; }

 private:
  static void expressionChanged(TPlugBase& plugin, TPrimaryData& element);

  TTextPattern wanted_{kDefaultWanted};
  TTextPattern unwanted_{kDefaultUnwanted};
  bool subscribed_ = false;
};

/// Names the realm of a Battle.net server address.
using TRealmLookup = std::function<std::string(std::string_view address)>;

/// FF 15, sent: names the Battle.net server this machine talks to. Each new
/// server address is published with its realm.
class TPlugBnetIdentifier final : public TPlugPacket {
 public:
  /// Realms from `resolver`; none: every realm is "Unknown Realm".
  explicit TPlugBnetIdentifier(const TBnetResolver* resolver);
  explicit TPlugBnetIdentifier(TRealmLookup lookup);
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetIdentifier"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Identifier."; }
  /// Also notes the server's side of the packet.
  bool matches(const TpacketData& packet) override;
  void process(TConInformation* sender) override;

  [[nodiscard]] const std::string& lastAddress() const noexcept { return lastAddress_; }

 private:
  TRealmLookup lookup_;
  std::string lastAddress_;
  // The server's side of the packet being decoded: the packet goes to it.
  bool serverKnown_ = false;
};

/// FF 22, sent: this machine joins the game named in the packet.
class TPlugBnetJoinGame final : public TPlugPacket {
 public:
  TPlugBnetJoinGame();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetJoinGame"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet JoinGame."; }
  void process(TConInformation* sender) override;
};

/// FF 1C, sent: this machine hosts a game. The client sends it twice per
/// announcement, so only the first and then every second one counts.
class TPlugBnetHostGame final : public TPlugPacket {
 public:
  TPlugBnetHostGame();
  [[nodiscard]] std::string_view className() const override { return "TPlugBnetHostGame"; }
  [[nodiscard]] std::string pluginName() override { return "Bnet Host game."; }
  void process(TConInformation* sender) override;

 private:
  bool actOnNext_ = true;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_DECODERS_BNET_DECODERS_H
