#include "watcher/gui/plugins/utility_plugins.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTabWidget>
#include <QWidget>
#include <memory>

#include "foundation/lang.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/gui/main/main_window.h"
#include "watcher/model/mcp_env.h"
#include "watcher/plugins/game_chat_manager.h"

namespace tessa::watch::gui {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

/// The widget the default-group element `name` holds, when it holds one of
/// that class.
template <typename Widget>
Widget* heldWidget(TMcpEnv& env, std::string_view name) {
  const TPrimaryData* element = env.findElement(TDataContainer::kDefaultGroup, name);
  if (element == nullptr || element->kind() != TDataKind::Object) return nullptr;
  const auto* held = dynamic_cast<const TWidgetElement*>(element->objectValue());
  return held != nullptr ? qobject_cast<Widget*>(held->widget()) : nullptr;
}

bool named(const TPrimaryData& element, std::string_view group, std::string_view name) {
  return sameTextIgnoringCase(element.group(), group) && sameTextIgnoringCase(element.name(), name);
}

void setClipboardText(std::string_view text) {
  // Without an application there is no desktop clipboard to reach.
  if (QGuiApplication::instance() == nullptr) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(qtext(text));
}

}  // namespace

// ---- clipboard ----------------------------------------------------------------------------

void TPlugOtherClipboard::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  const auto lock = framework.env().lockState();
  subscribe("clipboard");
  addCommand("clipboard", "Copy the line to the clipboard").addAlias("cp");
}

void TPlugOtherClipboard::onElement(TPrimaryData& element) {
  if (env() == nullptr || !enabled()) return;
  const auto lock = env()->lockState();
  std::string text;
  if (named(element, TDataContainer::kDefaultGroup, "clipboard")) {
    // Plug-ins that found nothing to copy leave what the user copied.
    if (element.getText(text) && !text.empty()) setClipboardText(text);
  } else if (named(element, TDataContainer::kCommandGroup, "clipboard")) {
    // A typed "/cp" with nothing after it empties the clipboard on purpose.
    setClipboardText(element.textValue());
  }
}

// ---- LainEth XML memo ----------------------------------------------------------------------

void TPlugOtherLainXml::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  const auto lock = framework.env().lockState();
  framework.env().element("laineth", "xml").subscribe(&TPlugBase::queueRoutine, *this);
}

void TPlugOtherLainXml::onElement(TPrimaryData& element) {
  if (env() == nullptr || !enabled()) return;
  const auto lock = env()->lockState();
  if (!named(element, "laineth", "xml")) return;
  if (auto* memo = heldWidget<QPlainTextEdit>(*env(), "lainxmlmemo")) {
    memo->setPlainText(qtext(element.textValue()));
  }
}

// ---- Battle.net check box ------------------------------------------------------------------

void TPlugOtherCkBnet::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  const auto lock = framework.env().lockState();
  subscribe("bnetconfound");
}

void TPlugOtherCkBnet::onElement(TPrimaryData& element) {
  if (env() == nullptr || !enabled()) return;
  const auto lock = env()->lockState();
  bool confirmed = false;
  if (!named(element, TDataContainer::kDefaultGroup, "bnetconfound") || !element.getBoolean(confirmed)) return;
  if (auto* box = heldWidget<QCheckBox>(*env(), "ckbnet")) box->setChecked(confirmed);
}

// ---- focus ---------------------------------------------------------------------------------

void TPlugOtherFocuser::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  const auto lock = framework.env().lockState();
  subscribe("focuselement");
  setCoalesce(true);
}

std::string_view TPlugOtherFocuser::tabObjectName(std::string_view text) noexcept {
  struct Tab {
    std::string_view text;
    std::string_view objectName;
  };
  static constexpr Tab kTabs[] = {{"war3snooping", "War3Snooping"}, {"gamelisting", "GameListing"},
                                  {"lain", "LainEth"},              {"plugin", "Plugins"},
                                  {"messages", "MessageSheet"},     {"log", "LogSheet"}};
  for (const Tab& tab : kTabs) {
    if (tab.text == text) return tab.objectName;
  }
  return {};
}

void TPlugOtherFocuser::onElement(TPrimaryData& element) {
  if (env() == nullptr || !enabled()) return;
  const auto lock = env()->lockState();
  std::string text;
  if (!named(element, TDataContainer::kDefaultGroup, "focuselement") || !element.getText(text)) return;
  const std::string_view wanted = tabObjectName(text);
  if (wanted.empty()) return;
  QWidget* window = heldWidget<QWidget>(*env(), "mainform");
  if (window == nullptr) return;
  auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
  if (pages == nullptr) return;
  const QString objectName = qtext(wanted);
  for (int i = 0; i < pages->count(); ++i) {
    if (pages->widget(i)->objectName() == objectName) {
      pages->setCurrentIndex(i);
      return;
    }
  }
}

// ---- installation --------------------------------------------------------------------------

void installDesktopPlugins(TWatcherFramework& framework) {
  framework.install(std::make_unique<TPlugOtherClipboard>());
  framework.install(std::make_unique<TPlugOtherLainXml>());
  framework.install(std::make_unique<TPlugOtherCkBnet>());
}

void installWindowPlugins(TWatcherFramework& framework, TGameKeys& keys) {
  framework.install(std::make_unique<TPlugOtherFocuser>());
  framework.install(std::make_unique<TPlugOtherGameChatManager>(keys));
}

}  // namespace tessa::watch::gui
