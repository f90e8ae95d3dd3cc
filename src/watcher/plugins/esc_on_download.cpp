#include "watcher/plugins/esc_on_download.h"

#include <memory>
#include <utility>

#include "foundation/lang.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {

TPlugEscOnDL::TPlugEscOnDL(TGameKeys& keys, TClock clock) : keys_(keys), clock_(std::move(clock)) {
  if (!clock_) clock_ = &TDateTime::now;
}

void TPlugEscOnDL::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  subscribe("downloadstarted");
  subscribe("timetick");
  addCommand("esc", "press Escape key");
}

bool TPlugEscOnDL::downloadingAsClient(TMcpEnv& environment) const {
  // A host sends maps to joining players itself: its downloads are never
  // this machine's.
  if (environment.hosting || !environment.inGame || environment.loading || !environment.downloadStarted) {
    return false;
  }
  // Only a setting the user switched on counts; a missing or non-boolean
  // element means off.
  const TPrimaryData* setting = environment.findElement(TDataContainer::kDefaultGroup, kSettingName);
  bool on = false;
  return setting != nullptr && setting->getBoolean(on) && on;
}

void TPlugEscOnDL::onElement(TPrimaryData& element) {
  TMcpEnv* environment = env();
  if (environment == nullptr) return;
  const std::string& name = element.name();
  if (sameTextIgnoringCase(element.group(), TDataContainer::kCommandGroup)) {
    if (sameTextIgnoringCase(name, "esc")) (void)keys_.pressEscape();
    return;
  }
  // The download itself is acted on at the next clock tick: the tick
  // re-reads the whole state, so Escape keeps being pressed until the
  // lobby is left.
  if (!sameTextIgnoringCase(name, "timetick")) return;
  {
    const auto state = environment->lockState();
    if (!downloadingAsClient(*environment)) return;
    const TDateTime now = clock_();
    environment->addInGameChatLine(kDetectedText, now);
    environment->addChatLine(kDetectedText, now);
    environment->addEvent(-1, kDetectedText, 1, now);
  }
  (void)keys_.pressEscape();
}

TPlugEscOnDL& installEscOnDownload(TWatcherFramework& framework, TGameKeys& keys) {
  return framework.install(std::make_unique<TPlugEscOnDL>(keys));
}

}  // namespace tessa::watch
