// Named elements: the one way plug-ins talk to each other. A plug-in sets an
// element; the element calls each of its subscriptions in order, and most
// subscriptions queue (plug-in, element) for delivery on the owner thread.
//
// Names and groups match without regard to letter case, so a typed command
// "CP" finds the command "cp". An element may be listed under a second name
// in its group (an alias); its container owns it once.
//
// Threads: every element, container and list is touched only while the
// container's state lock is held (lockState). The capture thread holds it
// for one packet, the owner thread for one delivery run.
#ifndef TESSA_WATCHER_MODEL_PRIMARY_DATA_H
#define TESSA_WATCHER_MODEL_PRIMARY_DATA_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::watch {

class TPlugBase;
class TPrimaryData;
class TDataContainer;

/// Base of every object an element can refer to (the lists, and whatever the
/// window publishes). Elements never own it.
class TElementObject {
 public:
  virtual ~TElementObject() = default;
};

enum class TDataKind : std::int32_t { None = 0, Integer = 1, Boolean = 3, Text = 4, Object = 5 };

/// How a subscription is delivered: with its plug-in and the notified element
/// (the element itself, or its copy for copy-on-notify elements).
using TDeliveryRoutine = void (*)(TPlugBase& plugin, TPrimaryData& element);

/// One subscription.
struct TCallBackContainer {
  TDeliveryRoutine routine = nullptr;
  TPlugBase* plugin = nullptr;
};

/// Where queued subscriptions go (the event chain).
class TElementQueue {
 public:
  virtual ~TElementQueue() = default;
  virtual void enqueue(TPlugBase& plugin, TPrimaryData& element) = 0;
};

class TPrimaryData {
 public:
  TPrimaryData(std::string name, std::string group, TDataContainer* owner);
  TPrimaryData(const TPrimaryData&) = delete;
  TPrimaryData& operator=(const TPrimaryData&) = delete;

  // Each setter stores the value, sets the kind and notifies, also when the
  // value is unchanged.
  void setInteger(std::int32_t value);
  void setBoolean(bool value);
  void setText(std::string_view value);
  void setObject(TElementObject* value);

  // Each getter gives the stored value and answers whether the kind matches.
  bool getInteger(std::int32_t& value) const;
  bool getBoolean(bool& value) const;
  bool getText(std::string& value) const;
  bool getObject(TElementObject*& value) const;

  [[nodiscard]] TDataKind kind() const noexcept { return kind_; }
  /// The text, whatever the kind.
  [[nodiscard]] const std::string& textValue() const noexcept { return text_; }
  [[nodiscard]] std::int32_t integerValue() const noexcept { return integer_; }
  [[nodiscard]] bool booleanValue() const noexcept { return boolean_; }
  [[nodiscard]] TElementObject* objectValue() const noexcept { return object_; }

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const std::string& group() const noexcept { return group_; }
  [[nodiscard]] const std::string& helpText() const noexcept { return helpText_; }
  void setHelpText(std::string_view text);
  /// Lists this element under `name` in its own group too. A name already
  /// taken there keeps its element.
  void addAlias(std::string_view name);

  /// Calls every subscription in order. A copy-on-notify element hands its
  /// subscribers one copy per notification, kept by the container until the
  /// delivery run after it.
  void notify();
  void setCopyOnNotify(bool on) noexcept { copyOnNotify_ = on; }
  [[nodiscard]] bool copyOnNotify() const noexcept { return copyOnNotify_; }

  /// Appends a subscription.
  void subscribe(TDeliveryRoutine routine, TPlugBase& plugin);
  [[nodiscard]] const std::vector<TCallBackContainer>& subscriptions() const noexcept { return subscriptions_; }

  /// The owning container; none for a copy.
  [[nodiscard]] TDataContainer* container() const noexcept { return container_; }

 private:
  [[nodiscard]] std::unique_ptr<TPrimaryData> makeCopy() const;

  TDataKind kind_ = TDataKind::None;
  std::int32_t integer_ = 0;
  bool boolean_ = false;
  std::string text_;
  TElementObject* object_ = nullptr;
  std::string helpText_;
  std::string name_;
  std::string group_;
  std::vector<TCallBackContainer> subscriptions_;
  TDataContainer* container_ = nullptr;
  bool copyOnNotify_ = false;
};

/// One group: names (aliases included) to elements, in insertion order.
class TDataGroup {
 public:
  struct Entry {
    std::string name;
    TPrimaryData* element = nullptr;
  };

  explicit TDataGroup(std::string name) : name_(std::move(name)) {}

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
  [[nodiscard]] TPrimaryData* find(std::string_view name) const;
  [[nodiscard]] std::size_t count() const noexcept { return entries_.size(); }

 private:
  friend class TDataContainer;
  std::string name_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<TPrimaryData>> owned_;
};

class TDataContainer {
 public:
  static constexpr std::string_view kDefaultGroup = "NOT_NAMED";
  static constexpr std::string_view kCommandGroup = "COMMAND";

  TDataContainer();
  virtual ~TDataContainer();
  TDataContainer(const TDataContainer&) = delete;
  TDataContainer& operator=(const TDataContainer&) = delete;

  /// The element of that group and name, created empty when missing.
  TPrimaryData& element(std::string_view group, std::string_view name);
  /// The element of that name in the default group.
  TPrimaryData& element(std::string_view name);
  /// The element, or none; never creates one.
  [[nodiscard]] TPrimaryData* findElement(std::string_view group, std::string_view name) const;
  /// The group "COMMAND", created when missing.
  const TDataGroup& commands();
  [[nodiscard]] const TDataGroup* findGroup(std::string_view name) const;

  /// The state lock (see the unit comment). It is recursive: a delivery may
  /// set elements, which queue more deliveries.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lockState() const {
    return std::unique_lock<std::recursive_mutex>(stateMutex_);
  }
  [[nodiscard]] std::recursive_mutex& stateMutex() const noexcept { return stateMutex_; }

  /// Where subscriptions that queue go; none before the event chain exists
  /// and after it ends.
  void setElementQueue(TElementQueue* queue) noexcept { queue_ = queue; }
  [[nodiscard]] TElementQueue* elementQueue() const noexcept { return queue_; }

  /// Copies made by copy-on-notify elements, kept until delivered.
  void keepPendingCopy(std::unique_ptr<TPrimaryData> copy);
  void freePendingCopies() noexcept;
  [[nodiscard]] std::size_t pendingCopyCount() const noexcept { return pendingCopies_.size(); }

 private:
  friend class TPrimaryData;
  TDataGroup& group(std::string_view name);
  void addAlias(TPrimaryData& element, std::string_view alias);

  std::vector<std::unique_ptr<TDataGroup>> groups_;
  std::vector<std::unique_ptr<TPrimaryData>> pendingCopies_;
  TElementQueue* queue_ = nullptr;
  mutable std::recursive_mutex stateMutex_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_MODEL_PRIMARY_DATA_H
