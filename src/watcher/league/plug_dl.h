// The league plug-in: fetches the list of players booked for the user's
// league game from the league site, checks it against the players in the
// lobby, marks each player's league side, posts comments about the game and
// fetches the site's clock. It reports in the in-game chat list, on the
// clipboard and, where this watcher speaks for the game, typed into the game.
//
// Everything runs on the owner thread as the event chain delivers; site
// requests block it until they end or time out.
#ifndef TESSA_WATCHER_LEAGUE_PLUG_DL_H
#define TESSA_WATCHER_LEAGUE_PLUG_DL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/framework/plug_base.h"
#include "watcher/league/server_dialer.h"
#include "watcher/plugins/game_keys.h"

namespace tessa::watch {

/// Where the league site is. The default host is a reserved name that never
/// resolves, so nothing is contacted until the user names a site.
struct TLeagueSite {
  /// None: no site; every request fails at once with a message.
  std::string host;
  std::uint16_t port = 80;
  TDialerLimits limits{};
};

/// One booked player.
struct TDlPlayerRecord {
  std::string name;
  std::string side;
  std::string info;
};

/// One line of the fetched list; a failed fetch keeps the lines without
/// records.
struct TVipLine {
  std::string line;
  TDlPlayerRecord record;
};

class TPlugDL final : public TPlugOthers {
 public:
  static constexpr std::string_view kSubscriptions[] = {"gamehosted", "gamestarted", "DLAccountPass", "DLAccountId",
                                                        "playerjoin", "ingamechat",  "focuselement"};

  /// `keys` types into the game; it must outlive the plug-in.
  TPlugDL(TGameKeys& keys, const TLeagueSite& site = {});

  [[nodiscard]] std::string_view className() const override { return "TPlugDL"; }
  [[nodiscard]] std::string pluginName() override { return "Dota League Plugin"; }
  /// Joins the others chain, subscribes and adds the commands.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;

  /// Fetches the booked players unless the current game's list is held.
  /// False when the fetch failed; `failure()` then says why.
  bool retrieveVipList();
  /// The text after "dl.single." in the game id; empty when it has none.
  [[nodiscard]] std::string sectionId() const;
  /// Why the last fetch failed: the transfer's reason, or the answer's
  /// lines joined with CR LF.
  [[nodiscard]] const std::string& failure() const noexcept { return failure_; }

  [[nodiscard]] TDLserverDialer& dialer() noexcept { return dialer_; }
  [[nodiscard]] const std::vector<TVipLine>& vipList() const noexcept { return vipList_; }
  [[nodiscard]] const std::string& vipGameId() const noexcept { return vipGameId_; }
  [[nodiscard]] const std::string& vipMode() const noexcept { return vipMode_; }
  [[nodiscard]] std::int32_t referencePlayerId() const noexcept { return referencePlayerId_; }
  [[nodiscard]] const std::string& hostCommentTime() const noexcept { return hostCommentTime_; }

 private:
  void check(std::string_view trigger);
  void onChat(std::string_view line);
  void onJoin(std::string_view name);
  void timeText(bool paste);
  void comment(std::string_view text);

  void note(std::string_view text);
  void copy(std::string_view text);
  void say(std::string_view text);
  [[nodiscard]] bool maySpeak() const;
  [[nodiscard]] std::string gameName() const;
  [[nodiscard]] const TDlPlayerRecord* recordNamed(std::string_view name) const;

  TGameKeys& keys_;
  TDLserverDialer dialer_;
  std::vector<TVipLine> vipList_;
  std::string vipGameId_;
  std::string vipMode_;
  std::int32_t referencePlayerId_ = 255;
  std::string hostCommentTime_;
  /// Whether vipList_ holds the records of a successful fetch.
  bool listHeld_ = false;
  std::string failure_;
};

/// Makes the league plug-in and installs it in the framework's others chain.
TPlugDL& installLeaguePlugin(TWatcherFramework& framework, TGameKeys& keys, const TLeagueSite& site = {});

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_LEAGUE_PLUG_DL_H
