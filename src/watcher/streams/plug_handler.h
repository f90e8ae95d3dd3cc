// The last link of the capture chain: it keeps the TCP connections of the
// captured traffic and answers each captured packet with the protocol
// packets it completes.
#ifndef TESSA_WATCHER_STREAMS_PLUG_HANDLER_H
#define TESSA_WATCHER_STREAMS_PLUG_HANDLER_H

#include <optional>
#include <string>
#include <string_view>

#include "watcher/framework/plug_base.h"
#include "watcher/streams/tcp_connections.h"

namespace tessa::watch {

class TPlugHandler final : public TPlugPacketCapturer {
 public:
  explicit TPlugHandler(TTcpLimits limits = {}) : connexions_(limits) {}

  [[nodiscard]] std::string_view className() const override { return "TPlugHandler"; }
  [[nodiscard]] std::string pluginName() override { return "Connexion Handler"; }
  void attach(TMcpEnv& env) override;

  /// The packets this record completes, in stream order; nothing when the
  /// handler is disabled.
  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override;

  [[nodiscard]] TTcpConnexionList& connexions() noexcept { return connexions_; }
  void setStreamTap(TStreamTap tap) { connexions_.setStreamTap(std::move(tap)); }
  /// True once a Battle.net server has been heard from.
  [[nodiscard]] bool bnetConnectionFound() const noexcept { return bnetFound_; }

 private:
  TTcpConnexionList connexions_;
  bool bnetFound_ = false;
  // "bnetconfound", looked up once: the environment keeps its elements in
  // place for as long as it lives, and a name look-up per cut packet would
  // cost more than the cutting.
  TPrimaryData* foundElement_ = nullptr;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_STREAMS_PLUG_HANDLER_H
