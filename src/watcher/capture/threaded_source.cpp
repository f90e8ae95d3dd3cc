#include "watcher/capture/threaded_source.h"

#include <utility>

#include "foundation/str_util.h"

namespace tessa::watch {

TThreadedSource::~TThreadedSource() { TThreadedSource::stop(); }

void TThreadedSource::stop() {
  {
    std::lock_guard lock{mutex_};
    stop_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
    reader_.join();
    setConnected(false);
  }
}

std::string TThreadedSource::lastError() const {
  std::lock_guard lock{mutex_};
  return error_;
}

bool TThreadedSource::prepareStart(const char* alreadyRunning) {
  if (running()) {
    if (connected()) {
      setError(alreadyRunning);
      return false;
    }
    stop();
  }
  setError({});
  return true;
}

void TThreadedSource::launch(std::function<void()> reader) {
  stop_.store(false, std::memory_order_release);
  setConnected(true);
  reader_ = std::thread{[this, body = std::move(reader)] {
    body();
    setConnected(false);
  }};
}

bool TThreadedSource::pause(std::chrono::steady_clock::duration span) {
  std::unique_lock lock{mutex_};
  return !wake_.wait_for(lock, span, [this] { return stop_.load(std::memory_order_acquire); });
}

void TThreadedSource::setError(std::string text) {
  std::lock_guard lock{mutex_};
  error_ = std::move(text);
}

void deliver(const TPacketSink& sink, const TPacketInfo& packet) noexcept {
  try {
    sink(packet);
  } catch (...) {
    // The sink owns its failures (it logs them); the capture goes on.
  }
}

TFrameDecoderSettings decoderSettingsFor(const TCaptureOptions& options, TLinkType linkType,
                                         std::optional<std::uint32_t> localAddress) {
  TFrameDecoderSettings settings;
  settings.linkType = linkType;
  settings.ignoreNonIp = options.ignoreNonIp;
  settings.localAddress = localAddress ? localAddress : parseIpv4(trimBlanks(options.localAddress));
  for (const std::string& line : options.ignoreAddresses) {
    if (const auto address = parseIpv4(trimBlanks(line))) {
      settings.ignoreAddresses.push_back(*address);
    }
  }
  return settings;
}

}  // namespace tessa::watch
