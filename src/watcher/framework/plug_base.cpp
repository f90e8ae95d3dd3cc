#include "watcher/framework/plug_base.h"

#include "foundation/str_util.h"
#include "watcher/framework/watcher_framework.h"

namespace tessa::watch {

void TPlugBase::attach(TMcpEnv& env) {
  env_ = &env;
  coalesce_ = false;
  enabled_ = true;
}

std::string TPlugBase::describeLine() {
  std::string name = pluginName();
  description_ = name;
  return LeadChar(className(), 25, ' ') + " - " + LeadChar(name, 30, ' ');
}

void TPlugBase::describe(TDescribedPlugins& lines) {
  lines.push_back(TDescribedPlugin{describeLine(), this});
  if (next_ != nullptr) {
    next_->describe(lines);
  }
}

void TPlugBase::queue(TPrimaryData& element) {
  if (env_ != nullptr) {
    if (TElementQueue* target = env_->elementQueue()) {
      target->enqueue(*this, element);
    }
  }
}

void TPlugBase::queueRoutine(TPlugBase& plugin, TPrimaryData& element) { plugin.queue(element); }

void TPlugBase::subscribe(std::string_view name) {
  if (env_ != nullptr) {
    env_->element(name).subscribe(&TPlugBase::queueRoutine, *this);
  }
}

TPrimaryData& TPlugBase::addCommand(std::string_view name, std::string_view helpText) {
  TPrimaryData& command = env_->element(TDataContainer::kCommandGroup, name);
  command.subscribe(&TPlugBase::queueRoutine, *this);
  command.setHelpText(helpText);
  return command;
}

void TPlugPacketCapturer::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  attach(framework.env());
  if (kind == kRegisterInChain) {
    framework.captureChain().append(*this);
  }
}

std::optional<TPacketDatalist> TPlugPacketCapturer::processCaptured(const TPacketInfo& packet) {
  if (auto* following = dynamic_cast<TPlugPacketCapturer*>(next())) {
    return following->processCaptured(packet);
  }
  return std::nullopt;
}

void TPlugOthers::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  attach(framework.env());
  if (kind == kRegisterInChain) {
    framework.othersChain().append(*this);
  }
}

void TPlugHelper::append(TPlugBase& plugin) {
  if (first_ == nullptr) {
    first_ = &plugin;
    return;
  }
  TPlugBase* last = first_;
  while (last->next_ != nullptr) {
    if (last == &plugin) {
      return;  // already linked: a loop would never end
    }
    last = last->next_;
  }
  if (last != &plugin) {
    last->next_ = &plugin;
  }
}

void TPlugHelper::clear() noexcept {
  TPlugBase* link = first_;
  while (link != nullptr) {
    TPlugBase* following = link->next_;
    link->next_ = nullptr;
    link = following;
  }
  first_ = nullptr;
}

}  // namespace tessa::watch
