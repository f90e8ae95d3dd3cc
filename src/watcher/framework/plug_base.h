// Plug-ins: everything in the watcher that reacts to traffic or to other
// parts. Three families: capture plug-ins (one chain that every captured
// packet runs down), packet decoders (registered with the packet analyzer
// under a two-byte signature) and other plug-ins (a second chain, reacting to
// named elements and commands).
//
// Plug-ins are made while the program loads and installed into the
// framework, which owns them until it ends; chains link them without owning.
#ifndef TESSA_WATCHER_FRAMEWORK_PLUG_BASE_H
#define TESSA_WATCHER_FRAMEWORK_PLUG_BASE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/framework/packet_records.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {

class TWatcherFramework;
class TPlugBase;

/// One describe line and the plug-in it describes.
struct TDescribedPlugin {
  std::string text;
  TPlugBase* plugin = nullptr;
};
using TDescribedPlugins = std::vector<TDescribedPlugin>;

/// Kinds of registration: into a chain (or under a signature), as the
/// default decoder, as the ignore decoder.
inline constexpr std::int32_t kRegisterInChain = 0;
inline constexpr std::int32_t kRegisterAsDefault = 1;
inline constexpr std::int32_t kRegisterAsIgnore = 2;

class TPlugBase {
 public:
  virtual ~TPlugBase() = default;
  TPlugBase(const TPlugBase&) = delete;
  TPlugBase& operator=(const TPlugBase&) = delete;

  /// The class's own name (describe lines, log lines, queue keys).
  [[nodiscard]] virtual std::string_view className() const = 0;

  [[nodiscard]] virtual std::string valuesText() { return {}; }
  [[nodiscard]] virtual bool isAvailable() { return true; }
  [[nodiscard]] virtual std::string pluginName() = 0;
  /// Remembers the environment, clears the coalesce flag, enables.
  virtual void attach(TMcpEnv& env);
  virtual void registerIn(TWatcherFramework& framework, std::int32_t kind) = 0;
  virtual void configure() {}
  virtual void onElement(TPrimaryData& element) { (void)element; }
  /// Adds this plug-in's line, then the rest of its chain's.
  virtual void describe(TDescribedPlugins& lines);

  /// Hands (this, element) to the event chain.
  void queue(TPrimaryData& element);
  /// Subscribes to the default-group element `name`, delivered through queue.
  void subscribe(std::string_view name);
  /// Subscribes to the command `name`, sets its help text and returns it (so
  /// that an alias can be added).
  TPrimaryData& addCommand(std::string_view name, std::string_view helpText);

  /// The delivery routine of queued subscriptions.
  static void queueRoutine(TPlugBase& plugin, TPrimaryData& element);

  [[nodiscard]] TMcpEnv* env() const noexcept { return env_; }
  [[nodiscard]] TPlugBase* next() const noexcept { return next_; }
  [[nodiscard]] bool enabled() const noexcept { return enabled_; }
  void setEnabled(bool on) noexcept { enabled_ = on; }
  [[nodiscard]] bool coalesce() const noexcept { return coalesce_; }
  void setCoalesce(bool on) noexcept { coalesce_ = on; }
  [[nodiscard]] const std::string& description() const noexcept { return description_; }

 protected:
  TPlugBase() = default;
  /// The describe line's first part: class name and name text, padded.
  [[nodiscard]] std::string describeLine();
  std::string description_;

 private:
  friend class TPlugHelper;
  TPlugBase* next_ = nullptr;
  TMcpEnv* env_ = nullptr;
  bool enabled_ = false;
  bool coalesce_ = false;
};

/// Capture plug-ins: each takes a captured packet and answers with the
/// protocol packets found in it.
class TPlugPacketCapturer : public TPlugBase {
 public:
  [[nodiscard]] std::string_view className() const override { return "TPlugPacketCapturer"; }
  [[nodiscard]] std::string pluginName() override { return "TPlugPacketCapturer"; }
  /// Attaches; kind 0 appends to the capture chain.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  /// Base: the next plug-in's answer, nothing at the chain's end.
  virtual std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet);
};

/// Other plug-ins: they react to elements and commands.
class TPlugOthers : public TPlugBase {
 public:
  [[nodiscard]] std::string_view className() const override { return "TPlugOthers"; }
  [[nodiscard]] std::string pluginName() override { return "TPlugOthers"; }
  /// Attaches; kind 0 appends to the others chain.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override = 0;
};

/// The anchor of a chain: its first plug-in.
class TPlugHelper {
 public:
  [[nodiscard]] TPlugBase* first() const noexcept { return first_; }
  void append(TPlugBase& plugin);
  /// Unlinks every plug-in (they stay owned by the framework).
  void clear() noexcept;

 private:
  TPlugBase* first_ = nullptr;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_FRAMEWORK_PLUG_BASE_H
