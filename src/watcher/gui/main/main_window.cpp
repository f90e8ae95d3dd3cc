#include "watcher/gui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/library_binding.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/offline_source.h"
#include "watcher/capture/system_sources.h"
#include "watcher/decoders/decoder_set.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/gui/main/command_list.h"
#include "watcher/gui/main/display_plugin.h"
#include "watcher/gui/lang/qt_language.h"
#include "watcher/gui/log/form_log.h"
#include "watcher/gui/markup/markup_delegate.h"
#include "watcher/gui/plugins/utility_plugins.h"
#include "watcher/gui/windows/form_pcap.h"
#include "watcher/gui/windows/lookout_users.h"
#include "watcher/gui/windows/packet_loader_window.h"
#include "watcher/gui/windows/settings_menu.h"
#include "watcher/model/mcp_env.h"
#include "watcher/platform/wine_registry.h"
#include "watcher/platform/x11_game_keys.h"
#include "watcher/plugins/esc_on_download.h"
#include "watcher/recording/ccap_file.h"

namespace tessa::watch::gui {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString res(std::string_view text) { return qtext(loadResString(text)); }
std::string stdText(const QString& text) { return text.toUtf8().toStdString(); }

template <typename Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QWidget* addTab(QTabWidget& pages, const char* name, std::string_view caption) {
  auto* page = named(new QWidget(&pages), name);
  pages.addTab(page, res(caption));
  return page;
}

void setEmptyLines(QListWidget& box, int count) {
  box.clear();
  for (int i = 0; i < count; ++i) box.addItem(QString());
}

bool isCcapFile(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".ccap";
}

std::filesystem::path runningFolder() {
  const std::string program = runningProgramPath("tessawatch");
  return std::filesystem::path(program).parent_path();
}

/// The game folder as the game's installer left it in the registry of the
/// Wine prefix it runs in, mapped onto that prefix's drive folders.
std::optional<std::string> readWineGameFolder() {
  const std::optional<std::filesystem::path> prefix = winePrefix();
  if (!prefix) return std::nullopt;
  const std::optional<std::string> windowsPath =
      readRegistryString(*prefix / "user.reg", kW3xRegistryKey, kW3xRegistryValue);
  if (!windowsPath) return std::nullopt;
  const std::optional<std::filesystem::path> mapped = mapWindowsPath(*prefix, *windowsPath);
  return mapped ? mapped->string() : *windowsPath;
}

}  // namespace

// ---- helpers owned by the window --------------------------------------------------------------

/// Plays a ".ccap" file through the watcher on its own thread.
class TCcapPlayer {
 public:
  TCcapPlayer(std::filesystem::path file, TWatcherFramework& framework)
      : file_(std::move(file)), framework_(framework) {}
  ~TCcapPlayer() { stop(); }
  TCcapPlayer(const TCcapPlayer&) = delete;
  TCcapPlayer& operator=(const TCcapPlayer&) = delete;

  bool start() {
    in_.open(file_, std::ios::binary);
    if (!in_) return false;
    running_ = true;
    thread_ = std::thread([this] { body(); });
    return true;
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool running() const noexcept { return running_.load(); }

 private:
  void body() {
    TCcapReader reader(in_);
    TPacketInfo record;
    while (!stopping_.load()) {
      const TCcapStep step = reader.next(record);
      if (step == TCcapStep::End) break;
      if (step == TCcapStep::Stopped) {
        const auto lock = framework_.env().lockState();
        linked_log(loadResString("the capture file stopped early: ") + reader.problem());
        break;
      }
      try {
        framework_.processCaptured(record);
      } catch (const std::exception& error) {
        const auto lock = framework_.env().lockState();
        linked_log(error.what());
      }
    }
    running_ = false;
  }

  std::filesystem::path file_;
  TWatcherFramework& framework_;
  std::ifstream in_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
};

// ---- construction ------------------------------------------------------------------------------

TformLookoutMain::TformLookoutMain(TMainWindowOptions options)
    : options_(std::move(options)), dispatcher_(*this) {
  if (options_.gameKeys == nullptr) {
    ownKeys_ = std::make_unique<TX11GameKeys>();
    options_.gameKeys = ownKeys_.get();
  }
  gameKeys_.setTarget(options_.gameKeys);
  framework_ = std::make_unique<TWatcherFramework>(
      dispatcher_, options_.liveReplays ? std::move(options_.liveReplays) : makeTessacoreLiveReplayMaker(),
      options_.eventInterval);
  std::unique_ptr<TPlugPacketLoader> loader = std::move(options_.packetLoader);
  if (!loader) {
    auto windowed = std::make_unique<TPlugPacketLoaderGui>();
    windowed->setMainWindow(this);
    loader = std::move(windowed);
  }
  installCaptureChain(*framework_, std::move(loader));
  if (options_.resolveRealms) {
    resolver_ = std::make_unique<TBnetResolver>(options_.realmOptions);
    // The names come in while the window opens; until then realms are unknown.
    resolver_->startFilling();
  }
  installDecoders(*framework_, resolver_.get());
  buildControls();
  dialogAsker_ = std::make_unique<TQtValueAsker>(this);
  asker_ = dialogAsker_.get();
  buildMenus();
  // Captions from the window's language file, where there is one.
  applyLanguage(*this, "TformLookoutMain");
  TDisplayControls controls;
  controls.playerBox = PlayerBox;
  controls.eventBox = EventBox;
  controls.gameListBox = GameListBox;
  controls.channelPlayerbox = channelPlayerbox;
  controls.memoChatLog = MemoChatLog;
  controls.memoInGameChat = MemoInGameChat;
  controls.edMap = EdMap;
  controls.edRealm = EdRealm;
  controls.edGameName = EdGameName;
  controls.edHost = EdHost;
  // The others chain: the desktop managers, the lists' display, then the
  // window's own managers.
  installDesktopPlugins(*framework_);
  display_ = &framework_->install(std::make_unique<TPLugOthersHandlingPlayerList>(controls, guiLock_));
  installWindowPlugins(*framework_, gameKeys_);
  installLeaguePlugin(*framework_, gameKeys_, options_.leagueSite);
  installEscOnDownload(*framework_, gameKeys_);
  showMessage_ = [this](const std::string& text) { QMessageBox::information(this, windowTitle(), qtext(text)); };
  readGameFolder_ = readWineGameFolder;
  setWindowTitle(qtext(std::string(kMainCaptionPrefix) + std::string(kVersionText)));
  FormCreate();
}

TformLookoutMain::~TformLookoutMain() {
  FormCloseQuery();
  FormDestroy();
}

void TformLookoutMain::buildControls() {
  // The page control takes the client area less 5 on every side.
  auto* client = new QWidget(this);
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(5, 5, 5, 5);
  PageControl = named(new QTabWidget(client), "PageControl");
  clientLayout->addWidget(PageControl);
  setCentralWidget(client);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  War3Snooping = addTab(*PageControl, "War3Snooping", "Warcraft III Snooping");
  EdTime = named(new QLineEdit(War3Snooping), "EdTime");
  EdRealm = named(new QLineEdit(War3Snooping), "EdRealm");
  EdGameName = named(new QLineEdit(War3Snooping), "EdGameName");
  EdHost = named(new QLineEdit(War3Snooping), "EdHost");
  EdMap = named(new QLineEdit(War3Snooping), "EdMap");
  EventBox = named(new QListWidget(War3Snooping), "EventBox");
  EventBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  PlayerBox = named(new QListWidget(War3Snooping), "PlayerBox");
  MemoInGameChat = named(new QPlainTextEdit(War3Snooping), "MemoInGameChat");
  Button2 = named(new QPushButton(res("Button2"), War3Snooping), "Button2");

  GameListing = addTab(*PageControl, "GameListing", "Game Listing");
  GameListBox = named(new QListWidget(GameListing), "GameListBox");
  Button1 = named(new QPushButton(res("Clear"), GameListing), "Button1");
  FriendList = named(new QListWidget(GameListing), "FriendList");
  GameListBox->setGeometry(5, 5, 420, 380);
  Button1->setGeometry(430, 5, 80, 25);
  FriendList->setGeometry(520, 5, 180, 380);

  LainEth = addTab(*PageControl, "LainEth", "LainEth");
  LainEthXMLMemo = named(new QPlainTextEdit(LainEth), "LainEthXMLMemo");
  copy = named(new QPushButton(res("Copy to clipboard"), LainEth), "copy");
  LainEthXMLMemo->setGeometry(5, 5, 600, 360);
  copy->setGeometry(5, 370, 140, 25);

  TabSheet1 = addTab(*PageControl, "TabSheet1", "Commands");
  CommandListMemo = named(new QPlainTextEdit(TabSheet1), "CommandListMemo");
  CommandListMemo->setFont(fixed);
  CommandListMemo->setReadOnly(true);
  CommandListMemo->setLineWrapMode(QPlainTextEdit::NoWrap);

  PrefSheet = addTab(*PageControl, "PrefSheet", "Preferences");
  doMonitor = named(new QPushButton(res(kStartCaptureCaption), PrefSheet), "doMonitor");
  ckbnet = named(new QCheckBox(res("ckbnet"), PrefSheet), "ckbnet");
  ckbnet->setEnabled(false);
  CheckBox1 = named(new QCheckBox(res("Mode Activated"), PrefSheet), "CheckBox1");
  CheckBox2 = named(new QCheckBox(res("Send Escape when map download is detected as client"), PrefSheet), "CheckBox2");
  CheckBox2->setChecked(true);
  doMonitor->setGeometry(10, 10, 120, 25);
  ckbnet->setGeometry(10, 45, 300, 20);
  CheckBox1->setGeometry(10, 70, 300, 20);
  CheckBox2->setGeometry(10, 95, 400, 20);

  Plugins = addTab(*PageControl, "Plugins", "Plugins");
  PluginListBox = named(new QListWidget(Plugins), "PluginListBox");
  PluginListBox->setFont(fixed);

  MessageSheet = addTab(*PageControl, "MessageSheet", "Messages");
  MemoChatLog = named(new QPlainTextEdit(MessageSheet), "MemoChatLog");
  MemoChatLog->setFont(fixed);
  MemoChatLog->setReadOnly(true);
  MemoChatLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoChatLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  channelPlayerbox = named(new QListWidget(MessageSheet), "channelPlayerbox");
  btnClearChat = named(new QPushButton(res("Clear"), MessageSheet), "btnClearChat");
  EditWar3 = named(new QLineEdit(MessageSheet), "EditWar3");
  btnSend = named(new QPushButton(res("Send text"), MessageSheet), "btnSend");

  LogSheet = addTab(*PageControl, "LogSheet", "Log");
  auto* logLayout = new QVBoxLayout(LogSheet);
  logLayout->setContentsMargins(3, 3, 3, 3);

  Timer1 = named(new QTimer(this), "Timer1");
  Timer1->setInterval(1000);
  Label1 = named(new QLabel(this), "Label1");
  Label1->hide();

  for (int i = 0; i < PageControl->count(); ++i) PageControl->widget(i)->installEventFilter(this);

  // Slot and event lines are markup: drawn with their colours, fills and
  // columns, each list aligning its own columns.
  installMarkupDelegate(*PlayerBox);
  installMarkupDelegate(*EventBox);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(GameListBox, &QListWidget::itemClicked, this, [this] { GameListBoxClick(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(btnClearChat, &QPushButton::clicked, this, [this] { btnClearChatClick(); });
  connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
  connect(EditWar3, &QLineEdit::returnPressed, this, [this] { EditWar3KeyDown(); });
  connect(copy, &QPushButton::clicked, this, [this] { copyClick(); });
  connect(doMonitor, &QPushButton::clicked, this, [this] { doMonitorClick(); });
  connect(PluginListBox, &QListWidget::itemDoubleClicked, this, [this] { PluginListBoxDblClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  resize(800, 560);
}

TMenuItem TformLookoutMain::settingsMenuModel() {
  TMenuItem root;
  TMenuItem settings = menuCommand("mnuSettings", "Settings");
  settings.items.push_back(menuCommand("Lookoutusers1", "Lookout users..."));
  settings.items.push_back(menuSeparator());
  TMenuItem expressions = menuCommand("", "Regular Expression");
  expressions.items.push_back(menuLabel("gn: trigger syntax"));
  expressions.items.push_back(menuValueItem("mnuRegExprGn", "(gn\\:)(.*)"));
  expressions.items.push_back(menuLabel("Wanted Game name"));
  expressions.items.push_back(menuValueItem("mnuRegExprGnPos", "(dota)|(6\\.38b)|(\\-ar)|(\\-ap)|(\\x20ap)|(\\x20ar)"));
  expressions.items.push_back(menuLabel("Not Wanted Game name"));
  expressions.items.push_back(menuValueItem("mnuRegExprGnNeg", "(foot)|(6\\.37)|(arem)|(apem)|(\\-em)|(\\x20em)"));
  settings.items.push_back(std::move(expressions));
  settings.items.push_back(menuSeparator());
  settings.items.push_back(menuCommand("SearchwarcraftIIIpath1", "Search warcraft III path"));
  settings.items.push_back(menuLabel("w3xPath"));
  settings.items.push_back(menuFileItem("w3xPath", ""));
  settings.items.push_back(menuSeparator());
  settings.items.push_back(menuCommand("Capturesettings1", "Capture settings..."));
  settings.items.push_back(menuSeparator());
  const auto hidden = [](TMenuItem item) {
    item.visible = false;
    return item;
  };
  settings.items.push_back(hidden(menuLabel("DL Login")));
  settings.items.push_back(hidden(menuValueItem("DLaccountItem", "")));
  settings.items.push_back(hidden(menuSeparator()));
  settings.items.push_back(hidden(menuLabel("Dl Password")));
  TMenuItem password = hidden(menuValueItem("DlPasswordItem", ""));
  password.isProtected = true;
  settings.items.push_back(std::move(password));
  settings.items.push_back(menuSeparator());
  settings.items.push_back(menuLabel("Dl ID"));
  settings.items.push_back(menuValueItem("DlID", ""));
  root.items.push_back(std::move(settings));

  TMenuItem callBackHolder = menuCommand("", "");
  // Only clicked by the program, never by the user.
  callBackHolder.visible = false;
  callBackHolder.items.push_back(hidden(menuCommand("mnucallBack", "mnucallBack")));
  root.items.push_back(std::move(callBackHolder));
  return root;
}

void TformLookoutMain::buildMenus() {
  QMenu* file = menuBar()->addMenu(res("File"));
  file->setObjectName(QStringLiteral("File1"));
  SaveSettings1 = named(file->addAction(res("Save Settings")), "SaveSettings1");
  file->addSeparator();
  OpenCaptureFile1 = named(file->addAction(res("Open capture file...")), "OpenCaptureFile1");
  file->addSeparator();
  Exit1 = named(file->addAction(res("Exit")), "Exit1");
  connect(SaveSettings1, &QAction::triggered, this, [this] { SaveSettings1Click(); });
  connect(OpenCaptureFile1, &QAction::triggered, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(this, res("Open capture file..."), QString(),
                                                        res("Capture files (*.pcap *.pcapng *.ccap);;All files (*)"));
    if (!chosen.isEmpty()) playCaptureFile(std::filesystem::path(stdText(chosen)));
  });

  settings_.menu = settingsMenuModel();
  settings_.prompt = std::string(kEnterValuePrompt);
  settings_.callBack = [this] { mnucallBackClick(); };
  settings_.protector = options_.valueProtector;
  // The model is complete: its items no longer move, so the actions may
  // point at them.
  menuView_ = new TSettingsMenuView(*menuBar(), settings_, *asker_);
  menuView_->onCommand = [this](TMenuItem& item) { return runMenuCommand(item); };
}

void TformLookoutMain::syncMenu() { menuView_->refresh(); }

QAction* TformLookoutMain::menuAction(std::string_view name) const {
  return name.empty() ? nullptr : menuView_->action(name);
}

void TformLookoutMain::clickMenuItem(std::string_view name) {
  if (TMenuItem* item = settings_.findItem(name)) menuView_->click(*item);
}

bool TformLookoutMain::runMenuCommand(TMenuItem& item) {
  if (sameTextIgnoringCase(item.name, "Lookoutusers1")) {
    Lookoutusers1Click();
  } else if (sameTextIgnoringCase(item.name, "SearchwarcraftIIIpath1")) {
    SearchwarcraftIIIpath1Click();
  } else if (sameTextIgnoringCase(item.name, "Capturesettings1")) {
    Capturesettings1Click();
  } else if (sameTextIgnoringCase(item.name, "mnucallBack")) {
    mnucallBackClick();
  } else {
    // A disabled item does nothing, also when clicked from code.
    return !item.enabled;
  }
  return true;
}

void TformLookoutMain::setValueAsker(TValueAsker* asker) noexcept {
  asker_ = asker != nullptr ? asker : dialogAsker_.get();
  if (menuView_ != nullptr) menuView_->setAsker(*asker_);
}

// ---- start-up -------------------------------------------------------------------------------------

void TformLookoutMain::FormCreate() {
  // 1. The log goes to the log window from now on.
  FormLog = new TFormLog(this);
  FormLog->attach();
  // 2. The files beside the program.
  programFolder_ = options_.programFolder.empty() ? runningFolder() : options_.programFolder;
  usersFile_ = settingsPath(programFolder_, "ini\\users.ini");
  settingsFile_ = settingsPath(programFolder_, "ini\\settings.ini");
  captureSettingsFile_ = settingsPath(programFolder_, "ini\\PCAP.ini");
  // 3. The users window, filled from the users file.
  usersWindow_ = std::make_unique<TFormLookoutUser>(&framework_->env());
  if (std::error_code error; std::filesystem::exists(usersFile_, error)) {
    if (!usersWindow_->loadFromFile(usersFile_)) log(loadResString("cannot read the users file ") + usersFile_.string());
  }
  // 4. The capture logic (its window shows it).
  TCaptureSourceFactory* sources = options_.captureSources;
  if (sources == nullptr) {
    ownSources_ = std::make_unique<TSystemCaptureSources>();
    sources = ownSources_.get();
  }
  capture_ = std::make_unique<TCaptureController>(framework_.get(), *sources, programFolder_);
  // One name for the capture settings file: the one the capture logic reads.
  captureSettingsFile_ = capture_->settingsFile();
  // Both windows' buttons follow the capture's state, whichever starts it.
  capture_->onCaptionChanged = [this](const std::string& caption) {
    doMonitor->setText(qtext(caption));
    if (captureWindow_) captureWindow_->refresh();
  };
  capture_->formCreate();
  capture_->formShow();
  captureWindow_ = std::make_unique<TFormPCAP>(*capture_);
  // 5. The settings.
  loadMenuSettings(settingsFile_, settings_);
  // 6. Empty lines to draw into.
  setEmptyLines(*FriendList, 25);
  setEmptyLines(*GameListBox, 25);
  setEmptyLines(*channelPlayerbox, 25);
  setEmptyLines(*PlayerBox, 13);
  TMcpEnv& env = framework_->env();
  {
    const auto lock = env.lockState();
    // 9. What plug-ins reach through elements.
    mainFormElement_ = std::make_unique<TWidgetElement>(this);
    lainXmlElement_ = std::make_unique<TWidgetElement>(LainEthXMLMemo);
    ckbnetElement_ = std::make_unique<TWidgetElement>(ckbnet);
    chatLogElement_ = std::make_unique<TWidgetElement>(MemoChatLog);
    env.element("destroyenv").setBoolean(false);
    env.element("mainform").setObject(mainFormElement_.get());
    env.element("lainxmlmemo").setObject(lainXmlElement_.get());
    env.element("ckbnet").setObject(ckbnetElement_.get());
    env.element("chatlogmemo").setObject(chatLogElement_.get());
  }
  // 8. The settings menu reacts to clicks; the chat is shown first.
  wireMenu(settings_.menu);
  syncMenu();
  PageControl->setCurrentWidget(MessageSheet);
  // 10. The plug-in list.
  fillPluginList();
  // 11. Sizes and fonts.
  FormResize();
  EventBox->setFont(MemoChatLog->font());
  PlayerBox->setFont(MemoChatLog->font());
  channelPlayerbox->setFont(MemoChatLog->font());
  // 12. The replay engine.
  if (options_.loadTessacore) loadTessacore();
  // 13. Publish the settings (and save them).
  mnucallBackClick();
  {
    const auto lock = env.lockState();
    // 14. Addresses of players are not shown.
    env.playerInfo().hideInfo("ip");
    env.playerInfo().hideInfo("port");
  }
  // 15. The command list.
  fillCommandList();
  // 16.
  CheckBox2Click();
  // 17. Deliveries start.
  framework_->eventChain().resume();
  Timer1->start();
}

void TformLookoutMain::loadTessacore() {
  std::string folder = programFolder_.string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  LoadLibraryDll(folder);
  tessacoreLoaded_ = true;
  const TessacoreEntryPoints& core = tessacore();
  const std::string gamePath = withoutHotkey(settings_.findItem("w3xPath")->caption);
  core.W3gSetPaths(gamePath.c_str(), gamePath.c_str(), folder.c_str());
  (void)core.W3gGetImagePoolHandler();
  if (TItemDetectorListHandlerDef* items = core.W3gGetItemDetectorListHandler()) {
    const std::string maps = folder + "map/";
    items->SetC3gFolder(maps.c_str());
  }
  if (TActionDetectorListDef* actions = core.W3gGetActionDetectorList()) {
    const std::string definitions = settingsPath(programFolder_, "ini\\w3g_actions.txt").string();
    actions->parseW3g_actionsTextFile(definitions.c_str(), nullptr);
  }
}

void TformLookoutMain::fillPluginList() {
  pluginLines_.clear();
  const auto heading = [&](std::string_view text) {
    pluginLines_.push_back(TDescribedPlugin{std::string{}, nullptr});
    pluginLines_.push_back(TDescribedPlugin{std::string(text), nullptr});
  };
  {
    const auto lock = framework_->env().lockState();
    heading("Packet Capture plugins");
    if (TPlugBase* first = framework_->captureChain().first()) first->describe(pluginLines_);
    heading("Packet Analyzer plugins");
    framework_->analyzer().describeAll(pluginLines_);
    heading("Other plugins");
    if (TPlugBase* first = framework_->othersChain().first()) first->describe(pluginLines_);
  }
  PluginListBox->clear();
  for (const TDescribedPlugin& line : pluginLines_) {
    PluginListBox->addItem(line.plugin == nullptr && !line.text.empty() ? res(line.text) : qtext(line.text));
  }
}

void TformLookoutMain::fillCommandList() {
  std::vector<std::string> lines;
  {
    TMcpEnv& env = framework_->env();
    const auto lock = env.lockState();
    lines = commandListLines(env.commands());
  }
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += qtext(lines[i]);
  }
  CommandListMemo->setPlainText(text);
}

// ---- users --------------------------------------------------------------------------------------------

bool TformLookoutMain::saveUsers() {
  std::string text;
  {
    TMcpEnv& env = framework_->env();
    const auto lock = env.lockState();
    for (const std::string& line : env.usersList.lines) {
      text += line;
      text += "\r\n";
    }
  }
  std::string error;
  if (!writeSettingsFile(usersFile_, text, error)) {
    log(error);
    return false;
  }
  return true;
}

void TformLookoutMain::log(std::string_view text) {
  if (framework_) {
    const auto lock = framework_->env().lockState();
    linked_log(text);
  } else {
    linked_log(text);
  }
}

// ---- handlers ----------------------------------------------------------------------------------------

void TformLookoutMain::mnucallBackClick() {
  if (!framework_) return;
  const auto value = [&](std::string_view name) {
    const TMenuItem* item = settings_.findItem(name);
    return item != nullptr ? withoutHotkey(item->caption) : std::string{};
  };
  {
    TMcpEnv& env = framework_->env();
    const auto lock = env.lockState();
    env.element("mcpsChatEvent", "RegExprGn").setText(value("mnuRegExprGn"));
    env.element("mcpsGameEvent", "RegExprGnPos").setText(value("mnuRegExprGnPos"));
    env.element("mcpsGameEvent", "RegExprGnNeg").setText(value("mnuRegExprGnNeg"));
    env.element("DLAccountLogin").setText(value("DLaccountItem"));
    env.element("DLAccountPass").setText(value("DlPasswordItem"));
    env.element("DLAccountId").setText(value("DlID"));
  }
  SaveSettings1Click();
}

void TformLookoutMain::SaveSettings1Click() {
  saveUsers();
  std::string error;
  if (capture_ && !saveMenuSettings(captureSettingsFile_, capture_->settings(), kSettingsHeader, error)) {
    log(error);
  }
  if (!saveMenuSettings(settingsFile_, settings_, kSettingsHeader, error, "mnuSettings")) {
    log(error);
  }
}

void TformLookoutMain::loadW3xPath(bool interactive) {
  const std::optional<std::string> found = readGameFolder_ ? readGameFolder_() : std::nullopt;
  const auto tell = [&](const std::string& text) {
    if (interactive && showMessage_) showMessage_(text);
  };
  if (!found) {
    gamePath_.clear();
    tell(loadResString("The Warcraft III key containing the w3x path could not be located"));
  } else {
    gamePath_ = *found;
  }
  std::error_code error;
  if (gamePath_.empty() || !std::filesystem::exists(gamePath_, error)) {
    gamePath_ = programFolder_.string();
    tell(loadResString("The w3x path does not exists, settings it to Tessaly path"));
  } else {
    tell(loadResString("The w3x path was sets to ") + gamePath_);
  }
  if (TMenuItem* item = settings_.findItem("w3xPath")) item->caption = gamePath_;
  syncMenu();
}

void TformLookoutMain::SearchwarcraftIIIpath1Click() {
  loadW3xPath(true);
  SaveSettings1Click();
}

namespace {

void bringUp(QWidget* window) {
  if (window == nullptr) return;
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

void TformLookoutMain::Lookoutusers1Click() { bringUp(usersWindow_.get()); }

void TformLookoutMain::Capturesettings1Click() { bringUp(captureWindow_.get()); }

void TformLookoutMain::Button1Click() {
  if (!framework_) return;
  TMcpEnv& env = framework_->env();
  const auto lock = env.lockState();
  env.gameList().clear();
}

void TformLookoutMain::btnClearChatClick() {
  if (!framework_) return;
  TMcpEnv& env = framework_->env();
  const auto lock = env.lockState();
  env.chatList().clear();
}

void TformLookoutMain::GameListBoxClick() {
  const QList<QListWidgetItem*> selected = GameListBox->selectedItems();
  if (selected.isEmpty()) return;
  // The first selected line in list order, not in the order of selecting.
  QListWidgetItem* first = selected.front();
  for (QListWidgetItem* item : selected) {
    if (GameListBox->row(item) < GameListBox->row(first)) first = item;
  }
  QApplication::clipboard()->setText(first->text());
}

void TformLookoutMain::CheckBox1Click() {
  if (!framework_) return;
  TMcpEnv& env = framework_->env();
  const auto lock = env.lockState();
  env.modeActivated = CheckBox1->isChecked();
}

void TformLookoutMain::CheckBox2Click() {
  if (!framework_) return;
  TMcpEnv& env = framework_->env();
  const auto lock = env.lockState();
  env.element("SendEscOnClientDownload").setBoolean(CheckBox2->isChecked());
}

void TformLookoutMain::btnSendClick() { sendText(); }

void TformLookoutMain::EditWar3KeyDown() { sendText(); }

void TformLookoutMain::sendText() {
  const std::string text = stdText(EditWar3->text());
  if (text.empty() || !framework_) return;
  bool command = false;
  bool started = false;
  {
    TMcpEnv& env = framework_->env();
    const auto lock = env.lockState();
    command = env.parseCommandLine(text);
    started = env.gameIsStarted;
  }
  if (!command) gameKeys_.sayInGame(text, started, true);
  EditWar3->clear();
}

void TformLookoutMain::copyClick() {
  const QString text = LainEthXMLMemo->toPlainText();
  if (framework_) {
    const auto lock = framework_->env().lockState();
    linked_log(stdText(text));
  }
  QApplication::clipboard()->setText(text);
}

void TformLookoutMain::doMonitorClick() {
  if (!capture_) return;
  // The capture window's handler: it hands its edited fields on first.
  if (captureWindow_) {
    captureWindow_->doMonitorClick();
  } else {
    capture_->doMonitorClick();
  }
  doMonitor->setText(qtext(capture_->buttonCaption()));
}

void TformLookoutMain::PluginListBoxDblClick() {
  const int row = PluginListBox->currentRow();
  if (PluginListBox->count() <= 1 || row < 0 || static_cast<std::size_t>(row) >= pluginLines_.size()) return;
  if (TPlugBase* plugin = pluginLines_[static_cast<std::size_t>(row)].plugin) plugin->configure();
}

void TformLookoutMain::Timer1Timer() {
  if (!framework_) return;
  std::string clock;
  {
    TMcpEnv& env = framework_->env();
    const auto lock = env.lockState();
    clock = env.currentClockText();
    env.element("timetick").setText(clock);
  }
  EdTime->setText(qtext(clock));
  showFriends();
}

void TformLookoutMain::showFriends() {
  {
    TMcpEnv& env = framework_->env();
    const auto lock = env.lockState();
    if (env.friendList.lines == shownFriends_) return;
    shownFriends_ = env.friendList.lines;
  }
  const std::lock_guard<std::mutex> gui(guiLock_);
  // The box keeps its empty lines beyond the list.
  while (FriendList->count() < static_cast<int>(shownFriends_.size())) FriendList->addItem(QString());
  for (int i = 0; i < FriendList->count(); ++i) {
    const std::size_t line = static_cast<std::size_t>(i);
    const QString text = line < shownFriends_.size() ? qtext(shownFriends_[line]) : QString();
    if (FriendList->item(i)->text() != text) FriendList->item(i)->setText(text);
  }
}

void TformLookoutMain::showAtStart() {
  FormLog->show();
  show();
  // The tabs take their sizes when the layout runs, which a shown window
  // would only do later.
  if (QLayout* own = layout()) own->activate();
  const QRect frame = frameGeometry();
  // Every tab has the size of the one shown (only that one is laid out).
  FormLog->resize(PageControl->currentWidget()->size());
  FormLog->move(frame.left(), frame.bottom() + 1 + 2);
  FormLog->setLogParent(LogSheet);
}

void TformLookoutMain::FormUnDock() {
  // The undocked log window sits below this window, as wide as it.
  if (FormLog == nullptr) return;
  const QRect frame = frameGeometry();
  FormLog->resize(width(), FormLog->height());
  FormLog->move(frame.left(), frame.bottom() + 1 + 2);
}

// ---- capture files -------------------------------------------------------------------------------------

bool TformLookoutMain::playCaptureFile(const std::filesystem::path& file, bool paced) {
  if (!framework_) return false;
  stopCaptureFile();
  const auto fail = [&](const std::string& why) {
    const auto lock = framework_->env().lockState();
    linked_log(loadResString("cannot read the capture file ") + file.string() + ": " + why);
    return false;
  };
  if (isCcapFile(file)) {
    ccapPlayer_ = std::make_unique<TCcapPlayer>(file, *framework_);
    if (!ccapPlayer_->start()) {
      ccapPlayer_.reset();
      return fail(loadResString("it cannot be opened"));
    }
    return true;
  }
  fileSource_ = std::make_unique<TOfflineSource>(file, paced);
  TWatcherFramework* target = framework_.get();
  const bool started = fileSource_->start(TCaptureOptions{}, [target](const TPacketInfo& packet) {
    try {
      target->processCaptured(packet);
    } catch (const std::exception& error) {
      const auto lock = target->env().lockState();
      linked_log(error.what());
    }
  });
  if (!started) {
    const std::string why = fileSource_->lastError();
    fileSource_.reset();
    return fail(why);
  }
  return true;
}

bool TformLookoutMain::playingCaptureFile() const {
  return (fileSource_ && fileSource_->connected()) || (ccapPlayer_ && ccapPlayer_->running());
}

void TformLookoutMain::stopCaptureFile() {
  if (fileSource_) {
    fileSource_->stop();
    fileSource_.reset();
  }
  ccapPlayer_.reset();
}

// ---- closing --------------------------------------------------------------------------------------------

bool TformLookoutMain::FormCloseQuery() {
  Timer1->stop();
  // Nothing may feed the watcher while it goes: capture and file reading
  // stop first (they wait for their threads), then the framework stops its
  // event chain and frees the plug-ins and the environment.
  stopCaptureFile();
  // The windows showing parts of the capture logic and of the environment
  // go before them.
  captureWindow_.reset();
  capture_.reset();
  usersWindow_.reset();
  display_ = nullptr;
  pluginLines_.clear();
  framework_.reset();
  if (resolver_) resolver_->stop();
  return true;
}

void TformLookoutMain::FormDestroy() {
  if (tessacoreLoaded_) {
    UnloadLibraryDll();
    tessacoreLoaded_ = false;
  }
}

void TformLookoutMain::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// ---- layout -----------------------------------------------------------------------------------------------

void TformLookoutMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

bool TformLookoutMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && PageControl != nullptr && watched == PageControl->currentWidget()) {
    FormResize();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TformLookoutMain::FormResize() {
  if (PageControl == nullptr || PageControl->currentWidget() == nullptr) return;
  // Every tab has the size of the shown one.
  const QSize tab = PageControl->currentWidget()->size();
  const int tabWidth = std::max(tab.width(), 200);
  const int tabHeight = std::max(tab.height(), 150);

  // Messages: the chat memo and the channel list side by side, the text
  // line and its button below. The clear button keeps clear of the memo's
  // scroll bar.
  const int channelWidth = 160;
  const int editHeight = 24;
  const int memoWidth = std::max(tabWidth - channelWidth - 35, 50);
  const int memoHeight = std::max(tabHeight - editHeight - 10, 30);
  MemoChatLog->setGeometry(5, 5, memoWidth, memoHeight);
  channelPlayerbox->setGeometry(tabWidth - 15 - channelWidth, 5, channelWidth, memoHeight);
  EditWar3->setGeometry(5, 5 + memoHeight + 5, memoWidth, editHeight);
  btnSend->setGeometry(channelPlayerbox->x(), EditWar3->y(), 90, editHeight);
  btnClearChat->setGeometry(MemoChatLog->geometry().right() - 2 - 60 - 16, 7, 60, 22);

  // Plugins and commands.
  PluginListBox->setGeometry(6, 6, std::max(tabWidth - 12, 50), std::max(tabHeight - 12, 50));
  CommandListMemo->setGeometry(PluginListBox->geometry());

  // The watched game: names on top, events and slots, the in-game chat below.
  const int listWidth = PluginListBox->width();
  const int eventWidth = std::max(listWidth * 40 / 100 - 12, 20);
  const int playerWidth = std::max(listWidth * 60 / 100 - 12, 20);
  const int top = 35;
  const int boxHeight = 13 * 18;
  EdTime->setGeometry(6, 6, 80, 22);
  EdRealm->setGeometry(92, 6, std::max(eventWidth + 6 - 92, 40), 22);
  EventBox->setGeometry(6, top, eventWidth, boxHeight);
  PlayerBox->setGeometry(6 + eventWidth + 12, top, playerWidth, boxHeight);
  EdMap->setGeometry(PlayerBox->x(), 6, playerWidth, 22);
  const int nameWidth = std::max(playerWidth / 2 - 20, 20);
  EdGameName->setGeometry(PlayerBox->x(), top + boxHeight + 4, nameWidth, 22);
  EdHost->setGeometry(EdGameName->x() + EdGameName->width() + 40, top + boxHeight + 4, nameWidth, 22);
  Button2->setGeometry(PlayerBox->x() + PlayerBox->width() - 75, PlayerBox->y() + PlayerBox->height() - 23, 75, 23);
  const int chatTop = top + boxHeight + 32;
  MemoInGameChat->setGeometry(6, chatTop, std::max(listWidth - 12, 20), std::max(tabHeight - 5 - chatTop, 30));
}

}  // namespace tessa::watch::gui
