// The display plug-in: copies the watcher's lists and names into the main
// window's controls whenever they change. It runs on the GUI thread (the
// event chain delivers it there, holding the state lock) and holds the GUI
// update lock while it fills the controls.
#ifndef TESSA_WATCHER_GUI_MAIN_DISPLAY_PLUGIN_H
#define TESSA_WATCHER_GUI_MAIN_DISPLAY_PLUGIN_H

#include <mutex>
#include <string>
#include <string_view>

#include "watcher/framework/plug_base.h"
#include "watcher/model/lists.h"

class QListWidget;
class QPlainTextEdit;
class QLineEdit;

namespace tessa::watch::gui {

/// The controls the plug-in fills; each may be absent (then left alone).
struct TDisplayControls {
  QListWidget* playerBox = nullptr;
  QListWidget* eventBox = nullptr;
  QListWidget* gameListBox = nullptr;
  QListWidget* channelPlayerbox = nullptr;
  QPlainTextEdit* memoChatLog = nullptr;
  QPlainTextEdit* memoInGameChat = nullptr;
  QLineEdit* edMap = nullptr;
  QLineEdit* edRealm = nullptr;
  QLineEdit* edGameName = nullptr;
  QLineEdit* edHost = nullptr;
};

/// The item roles under which an event line keeps its event. They hold
/// copies: the list's events are freed on the capture thread when a game is
/// reset, while the box may still be drawn.
inline constexpr int kEventPlayerRole = 0x0100 + 1;  // Qt::UserRole + 1: player id, -1 none
inline constexpr int kEventTypeRole = 0x0100 + 2;
inline constexpr int kEventColourRole = 0x0100 + 3;  // 0x00BBGGRR
inline constexpr int kEventTimeRole = 0x0100 + 4;    // ms

class TPLugOthersHandlingPlayerList final : public TPlugOthers {
 public:
  /// The names the plug-in follows.
  static constexpr std::string_view kSubscriptions[] = {"slotlist", "channelplayerlist", "eventlist", "mapname",
                                                        "gamename", "hostname",          "chatlist",  "ingamechatlist",
                                                        "gamelist", "realm"};

  /// `guiLock` is the GUI update lock; it must outlive the plug-in.
  TPLugOthersHandlingPlayerList(TDisplayControls controls, std::mutex& guiLock);

  [[nodiscard]] std::string_view className() const override { return "TPLugOthersHandlingPlayerList"; }
  [[nodiscard]] std::string pluginName() override { return "Player/Event list Manager."; }
  /// Joins the others chain, subscribes and coalesces: only the newest
  /// state of a list matters to the window.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;

 private:
  void showList(TBaseList& list, QListWidget& box);
  void showEvents(TEventList& events);
  void showChat(TChatList& chat, QPlainTextEdit& memo);
  void showInGameChat(TChatList& chat, QPlainTextEdit& memo);

  TDisplayControls controls_;
  std::mutex& guiLock_;
  /// Reused between updates: the lines a list shows.
  TShownLines lines_;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_MAIN_DISPLAY_PLUGIN_H
