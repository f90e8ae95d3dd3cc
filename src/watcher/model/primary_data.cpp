#include "watcher/model/primary_data.h"

#include "foundation/lang.h"

namespace tessa::watch {

TPrimaryData::TPrimaryData(std::string name, std::string group, TDataContainer* owner)
    : name_(std::move(name)), group_(std::move(group)), container_(owner) {}

void TPrimaryData::setInteger(std::int32_t value) {
  integer_ = value;
  kind_ = TDataKind::Integer;
  notify();
}

void TPrimaryData::setBoolean(bool value) {
  boolean_ = value;
  kind_ = TDataKind::Boolean;
  notify();
}

void TPrimaryData::setText(std::string_view value) {
  text_.assign(value);
  kind_ = TDataKind::Text;
  notify();
}

void TPrimaryData::setObject(TElementObject* value) {
  object_ = value;
  kind_ = TDataKind::Object;
  notify();
}

bool TPrimaryData::getInteger(std::int32_t& value) const {
  value = integer_;
  return kind_ == TDataKind::Integer;
}

bool TPrimaryData::getBoolean(bool& value) const {
  value = boolean_;
  return kind_ == TDataKind::Boolean;
}

bool TPrimaryData::getText(std::string& value) const {
  value = text_;
  return kind_ == TDataKind::Text;
}

bool TPrimaryData::getObject(TElementObject*& value) const {
  value = object_;
  return kind_ == TDataKind::Object;
}

void TPrimaryData::setHelpText(std::string_view text) { helpText_.assign(text); }

void TPrimaryData::addAlias(std::string_view name) {
  if (container_ != nullptr) {
    container_->addAlias(*this, name);
  }
}

std::unique_ptr<TPrimaryData> TPrimaryData::makeCopy() const {
  auto copy = std::make_unique<TPrimaryData>(name_, group_, nullptr);
  copy->kind_ = kind_;
  copy->integer_ = integer_;
  copy->boolean_ = boolean_;
  copy->text_ = text_;
  copy->object_ = object_;
  copy->helpText_ = helpText_;
  return copy;
}

void TPrimaryData::notify() {
  if (subscriptions_.empty()) {
    return;
  }
  TPrimaryData* delivered = this;
  if (copyOnNotify_ && container_ != nullptr) {
    // The container keeps the copy from the start, so that a subscriber that
    // fails cannot leak it; it lives until the delivery run after this one.
    auto copy = makeCopy();
    delivered = copy.get();
    container_->keepPendingCopy(std::move(copy));
  }
  // By index: a routine may subscribe more plug-ins to this element.
  for (std::size_t i = 0; i < subscriptions_.size(); ++i) {
    const TCallBackContainer subscription = subscriptions_[i];
    subscription.routine(*subscription.plugin, *delivered);
  }
}

void TPrimaryData::subscribe(TDeliveryRoutine routine, TPlugBase& plugin) {
  subscriptions_.push_back(TCallBackContainer{routine, &plugin});
}

TPrimaryData* TDataGroup::find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (sameTextIgnoringCase(entry.name, name)) {
      return entry.element;
    }
  }
  return nullptr;
}

TDataContainer::TDataContainer() = default;

TDataContainer::~TDataContainer() = default;

TDataGroup& TDataContainer::group(std::string_view name) {
  for (auto& existing : groups_) {
    if (sameTextIgnoringCase(existing->name(), name)) {
      return *existing;
    }
  }
  groups_.push_back(std::make_unique<TDataGroup>(std::string(name)));
  return *groups_.back();
}

const TDataGroup* TDataContainer::findGroup(std::string_view name) const {
  for (const auto& existing : groups_) {
    if (sameTextIgnoringCase(existing->name(), name)) {
      return existing.get();
    }
  }
  return nullptr;
}

TPrimaryData& TDataContainer::element(std::string_view groupName, std::string_view name) {
  TDataGroup& target = group(groupName);
  if (TPrimaryData* found = target.find(name)) {
    return *found;
  }
  target.owned_.push_back(std::make_unique<TPrimaryData>(std::string(name), target.name(), this));
  TPrimaryData& made = *target.owned_.back();
  target.entries_.push_back(TDataGroup::Entry{std::string(name), &made});
  return made;
}

TPrimaryData& TDataContainer::element(std::string_view name) { return element(kDefaultGroup, name); }

TPrimaryData* TDataContainer::findElement(std::string_view groupName, std::string_view name) const {
  const TDataGroup* found = findGroup(groupName);
  return found == nullptr ? nullptr : found->find(name);
}

const TDataGroup& TDataContainer::commands() { return group(kCommandGroup); }

void TDataContainer::addAlias(TPrimaryData& element, std::string_view alias) {
  TDataGroup& target = group(element.group());
  if (target.find(alias) == nullptr) {
    target.entries_.push_back(TDataGroup::Entry{std::string(alias), &element});
  }
}

void TDataContainer::keepPendingCopy(std::unique_ptr<TPrimaryData> copy) { pendingCopies_.push_back(std::move(copy)); }

void TDataContainer::freePendingCopies() noexcept { pendingCopies_.clear(); }

}  // namespace tessa::watch
