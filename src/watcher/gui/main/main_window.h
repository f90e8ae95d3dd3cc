// The main window of tessawatch: the watched game, the listed games, the
// Battle.net channel and its chat, the in-game chat, the LainEth XML, the
// plug-in and command lists, the preferences and the log. It owns the
// watcher's framework, the capture logic and the settings menus.
#ifndef TESSA_WATCHER_GUI_MAIN_MAIN_WINDOW_H
#define TESSA_WATCHER_GUI_MAIN_MAIN_WINDOW_H

#include <QMainWindow>
#include <chrono>
#include <filesystem>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "watcher/capture/capture_controller.h"
#include "watcher/framework/plug_base.h"
#include "watcher/gui/qt_dispatcher.h"
#include "watcher/league/plug_dl.h"
#include "watcher/model/live_replay.h"
#include "watcher/plugins/game_keys.h"
#include "watcher/model/primary_data.h"
#include "watcher/realms/bnet_resolver.h"
#include "watcher/recording/plug_packet_loader.h"
#include "watcher/settings/menu_settings.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;

namespace tessa::watch {
class TWatcherFramework;
class TOfflineSource;
}  // namespace tessa::watch

namespace tessa::watch::gui {

class TPLugOthersHandlingPlayerList;
class TCcapPlayer;
class TFormLog;
class TFormLookoutUser;
class TFormPCAP;
class TSettingsMenuView;
class TQtValueAsker;

inline constexpr std::string_view kMainCaptionPrefix = "tessawatch - ";
inline constexpr std::string_view kVersionText = "v 0.4 - svn revision: 1277";

/// A window part handed to plug-ins through an element (they find the
/// widget behind it).
class TWidgetElement final : public TElementObject {
 public:
  explicit TWidgetElement(QWidget* widget) : widget_(widget) {}
  [[nodiscard]] QWidget* widget() const noexcept { return widget_; }

 private:
  QWidget* widget_;
};

struct TMainWindowOptions {
  /// Where the settings files ("ini/...") and tessacore live ("/"-ended or
  /// not); empty: the running program's folder.
  std::filesystem::path programFolder;
  /// The capture sources; none: this machine's.
  TCaptureSourceFactory* captureSources = nullptr;
  /// Makes the live replay at game start; none: tessacore's.
  std::unique_ptr<TLiveReplayMaker> liveReplays;
  /// Load tessacore from the program folder at start (and unload it at the end).
  bool loadTessacore = true;
  /// Keeps the league password out of the settings file; none: the
  /// password is neither written nor read (only kept in memory).
  TValueProtector* valueProtector = nullptr;
  std::chrono::milliseconds eventInterval{250};
  /// Name the Battle.net realms by asking DNS for their servers' addresses
  /// (on a thread of its own, from start-up on); off: every realm is
  /// "Unknown Realm".
  bool resolveRealms = false;
  TBnetResolverOptions realmOptions;
  /// Where typed lines and Escape go; none: the game's window on this X
  /// display.
  TGameKeys* gameKeys = nullptr;
  /// The league's web site (its plug-in's requests go there).
  TLeagueSite leagueSite;
  /// The capture-file recorder of the capture chain; none: the one with its
  /// own window (the plug-in list opens it).
  std::unique_ptr<TPlugPacketLoader> packetLoader;
};

class TformLookoutMain final : public QMainWindow {
  Q_OBJECT

 public:
  explicit TformLookoutMain(TMainWindowOptions options = {});
  ~TformLookoutMain() override;
  TformLookoutMain(const TformLookoutMain&) = delete;
  TformLookoutMain& operator=(const TformLookoutMain&) = delete;

  // ---- the published handlers ------------------------------------------------------
  void FormResize();
  /// Releases the framework: capture and file reading stop first, then the
  /// event chain, the plug-ins and the environment. Answers that closing is
  /// allowed. Safe to run more than once.
  bool FormCloseQuery();
  void FormUnDock();
  void Button1Click();
  void Button2Click() {}
  void GameListBoxClick();
  void CheckBox1Click();
  void CheckBox2Click();
  void btnClearChatClick();
  void btnSendClick();
  /// Enter in EditWar3 (the only key it acts on).
  void EditWar3KeyDown();
  void copyClick();
  void doMonitorClick();
  void Lookoutusers1Click();
  void Capturesettings1Click();
  void SaveSettings1Click();
  void SearchwarcraftIIIpath1Click();
  void mnucallBackClick();
  void PluginListBoxDblClick();
  void Timer1Timer();
  /// Reads the game folder from the registry of the Windows installation;
  /// `interactive` tells the user what happened.
  void loadW3xPath(bool interactive);

  // ---- start-up parts, also used when plug-ins change ----------------------------------
  /// FormCreate step 10: the plug-in list.
  void fillPluginList();
  /// FormCreate step 15: the command list.
  void fillCommandList();

  // ---- beyond the handlers -----------------------------------------------------------
  /// Plays a capture file (pcap, pcapng or ".ccap") through the watcher on
  /// a thread of its own, as fast as it goes (or paced by its time stamps).
  /// False, logged, when it cannot be opened.
  bool playCaptureFile(const std::filesystem::path& file, bool paced = false);
  /// True while a played capture file is still being read.
  [[nodiscard]] bool playingCaptureFile() const;
  void stopCaptureFile();

  /// What the program does once the window is made, before capture
  /// starts: shows the log window and this one, the log window the size of
  /// the "Log" tab just below this one, then moves the log into that tab.
  void showAtStart();
  /// The windows this one made: the log window (its panel sits in the "Log"
  /// tab), the users window and the capture window. The last two go when
  /// the window closes (they show parts of the framework): none then.
  [[nodiscard]] TFormLog* logWindow() const noexcept { return FormLog; }
  [[nodiscard]] TFormLookoutUser* usersWindow() const noexcept { return usersWindow_.get(); }
  [[nodiscard]] TFormPCAP* captureWindow() const noexcept { return captureWindow_.get(); }

  /// Where typed lines go (none: nowhere).
  void setGameKeys(TGameKeys* keys) noexcept { gameKeys_.setTarget(keys); }
  void setValueAsker(TValueAsker* asker) noexcept;
  /// Later saves protect the password with `protector` (reading it at
  /// start needs TMainWindowOptions::valueProtector).
  void setValueProtector(TValueProtector* protector) noexcept { settings_.protector = protector; }
  /// Where loadW3xPath reads the game folder (none: not found) and how it
  /// tells the user; by default the game's installation under Wine is read
  /// and a message box tells.
  void setGameFolderReader(std::function<std::optional<std::string>()> reader) { readGameFolder_ = std::move(reader); }
  void setMessageShower(std::function<void(const std::string&)> show) { showMessage_ = std::move(show); }

  [[nodiscard]] TWatcherFramework* framework() noexcept { return framework_.get(); }
  [[nodiscard]] TCaptureController* captureController() noexcept { return capture_.get(); }
  [[nodiscard]] TSettingsWindow& settings() noexcept { return settings_; }
  [[nodiscard]] std::mutex& guiUpdateLock() noexcept { return guiLock_; }
  [[nodiscard]] const std::filesystem::path& programFolder() const noexcept { return programFolder_; }
  [[nodiscard]] const std::filesystem::path& usersFile() const noexcept { return usersFile_; }
  [[nodiscard]] const std::filesystem::path& settingsFile() const noexcept { return settingsFile_; }
  [[nodiscard]] const std::filesystem::path& captureSettingsFile() const noexcept { return captureSettingsFile_; }
  [[nodiscard]] const std::string& gamePath() const noexcept { return gamePath_; }
  /// The menu action mirroring the settings item `name` (none when absent).
  [[nodiscard]] QAction* menuAction(std::string_view name) const;
  /// Runs what a click on the settings item `name` runs.
  void clickMenuItem(std::string_view name);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  /// The tabs are sized by the page control after the window: their own
  /// resizing places their controls.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:

  void FormCreate();
  void FormDestroy();
  void buildControls();
  void buildMenus();
  [[nodiscard]] static TMenuItem settingsMenuModel();
  /// Shows the model's captions, check marks and states on the actions.
  void syncMenu();
  /// The menu items that are commands of this window; true when `item` was
  /// one (or is disabled), false leaves the click to the settings store.
  bool runMenuCommand(TMenuItem& item);
  bool saveUsers();
  /// A log line, written under the state lock as the capture thread's are.
  void log(std::string_view text);
  void sendText();
  void showFriends();
  void loadTessacore();

  TMainWindowOptions options_;
  std::filesystem::path programFolder_;
  std::filesystem::path usersFile_;
  std::filesystem::path settingsFile_;
  std::filesystem::path captureSettingsFile_;
  std::string gamePath_;
  bool tessacoreLoaded_ = false;

  /// The GUI update lock: held by the display plug-in while it fills controls.
  std::mutex guiLock_;
  TQtDispatcher dispatcher_;
  /// Outlives the framework, whose decoders ask it.
  std::unique_ptr<TBnetResolver> resolver_;
  /// The send box and the plug-ins type through this; it outlives the
  /// framework.
  TGameKeysRelay gameKeys_;
  std::unique_ptr<TGameKeys> ownKeys_;
  std::unique_ptr<TWatcherFramework> framework_;
  std::unique_ptr<TCaptureSourceFactory> ownSources_;
  std::unique_ptr<TCaptureController> capture_;
  std::unique_ptr<TOfflineSource> fileSource_;
  std::unique_ptr<TCcapPlayer> ccapPlayer_;
  TPLugOthersHandlingPlayerList* display_ = nullptr;
  TDescribedPlugins pluginLines_;
  /// The friend list as last shown (Battle.net's answers change it without
  /// a notification, so the timer looks for changes).
  std::vector<std::string> shownFriends_;

  TSettingsWindow settings_;
  TSettingsMenuView* menuView_ = nullptr;
  std::unique_ptr<TQtValueAsker> dialogAsker_;
  TValueAsker* asker_ = nullptr;
  std::unique_ptr<TFormLookoutUser> usersWindow_;
  std::unique_ptr<TFormPCAP> captureWindow_;
  std::function<std::optional<std::string>()> readGameFolder_;
  std::function<void(const std::string&)> showMessage_;

  std::unique_ptr<TWidgetElement> mainFormElement_;
  std::unique_ptr<TWidgetElement> lainXmlElement_;
  std::unique_ptr<TWidgetElement> ckbnetElement_;
  std::unique_ptr<TWidgetElement> chatLogElement_;

 public:
  // ---- controls, by their published names -------------------------------------------------
  /// Owned by this window (a window of its own that lives as long).
  TFormLog* FormLog = nullptr;
  QTabWidget* PageControl = nullptr;
  QWidget* War3Snooping = nullptr;
  QLineEdit* EdTime = nullptr;
  QLineEdit* EdRealm = nullptr;
  QLineEdit* EdGameName = nullptr;
  QLineEdit* EdHost = nullptr;
  QLineEdit* EdMap = nullptr;
  QListWidget* EventBox = nullptr;
  QListWidget* PlayerBox = nullptr;
  QPlainTextEdit* MemoInGameChat = nullptr;
  QPushButton* Button2 = nullptr;
  QWidget* GameListing = nullptr;
  QListWidget* GameListBox = nullptr;
  QPushButton* Button1 = nullptr;
  QListWidget* FriendList = nullptr;
  QWidget* LainEth = nullptr;
  QPlainTextEdit* LainEthXMLMemo = nullptr;
  QPushButton* copy = nullptr;
  QWidget* TabSheet1 = nullptr;
  QPlainTextEdit* CommandListMemo = nullptr;
  QWidget* PrefSheet = nullptr;
  QPushButton* doMonitor = nullptr;
  QCheckBox* ckbnet = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QWidget* Plugins = nullptr;
  QListWidget* PluginListBox = nullptr;
  QWidget* MessageSheet = nullptr;
  QPlainTextEdit* MemoChatLog = nullptr;
  QListWidget* channelPlayerbox = nullptr;
  QPushButton* btnClearChat = nullptr;
  QLineEdit* EditWar3 = nullptr;
  QPushButton* btnSend = nullptr;
  QWidget* LogSheet = nullptr;
  QTimer* Timer1 = nullptr;
  QLabel* Label1 = nullptr;
  QAction* SaveSettings1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* OpenCaptureFile1 = nullptr;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_MAIN_MAIN_WINDOW_H
