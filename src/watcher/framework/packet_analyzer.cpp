#include "watcher/framework/packet_analyzer.h"

namespace tessa::watch {

void TPlugPacketAnalyzerHelper::add(TPlugPacket& decoder) { decoders_.emplace_back(decoder.signature(), &decoder); }

void TPlugPacketAnalyzerHelper::clear() noexcept {
  decoders_.clear();
  default_ = nullptr;
  ignore_ = nullptr;
}

TPlugPacket* TPlugPacketAnalyzerHelper::registeredFor(const TpacketData& packet) const noexcept {
  if (packet.data.size() < 2) {
    return nullptr;
  }
  for (const auto& [signature, decoder] : decoders_) {
    if (signature[0] == packet.data[0] && signature[1] == packet.data[1]) {
      return decoder;
    }
  }
  return nullptr;
}

void TPlugPacketAnalyzerHelper::dispatch(const TpacketData& packet) {
  if (env_ == nullptr) {
    return;
  }
  const auto lock = env_->lockState();
  if (TPlugPacket* decoder = registeredFor(packet)) {
    // The registered decoder alone decides, also when it refuses the packet.
    decoder->analyse(packet);
    return;
  }
  if (ignore_ != nullptr && ignore_->matches(packet)) {
    ignore_->analyse(packet);
    return;
  }
  if (default_ != nullptr) {
    default_->analyse(packet);
  }
}

void TPlugPacketAnalyzerHelper::describeAll(TDescribedPlugins& lines) {
  for (const auto& entry : decoders_) {
    // One line each: a decoder is not linked to the next one registered.
    TDescribedPlugins own;
    entry.second->describe(own);
    if (!own.empty()) {
      lines.push_back(std::move(own.front()));
    }
  }
}

std::string TPlugPacketAnalyzerHelper::nameFor(const TpacketData& packet) {
  if (packet.data.size() <= 4) {
    return {};
  }
  if (TPlugPacket* decoder = registeredFor(packet)) {
    return decoder->pluginName();
  }
  if (ignore_ != nullptr && ignore_->matches(packet)) {
    return ignore_->pluginName();
  }
  return default_ != nullptr ? default_->pluginName() : std::string();
}

}  // namespace tessa::watch
