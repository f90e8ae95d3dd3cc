#include "watcher/capture/capture_controller.h"

#include <charconv>
#include <exception>
#include <utility>

#include "foundation/log.h"
#include "foundation/str_util.h"
#include "watcher/settings/capture_settings.h"

namespace tessa::watch {
namespace {

std::optional<int> portNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

TCaptureController::TCaptureController(TWatcherFramework* framework, TCaptureSourceFactory& sources,
                                       std::filesystem::path programFolder)
    : framework_(framework),
      sources_(sources),
      programFolder_(std::move(programFolder)),
      settingsFile_(captureSettingsPath(programFolder_)),
      settings_(makeCaptureSettingsWindow()) {}

TCaptureController::~TCaptureController() {
  stopCapture();
  // A source that failed half way may still run its thread; stopping an
  // idle source is harmless.
  if (pcapSource_) {
    pcapSource_->stop();
  }
  if (socketSource_) {
    socketSource_->stop();
  }
}

void TCaptureController::log(std::string_view text) {
  if (framework_ != nullptr) {
    const auto lock = framework_->env().lockState();
    linked_log(text);
  } else {
    linked_log(text);
  }
}

// ---- the window's handlers --------------------------------------------------------

void TCaptureController::formCreate() {
  loadMenuSettings(settingsFile_, settings_);
  wireMenu(settings_.menu);
  socketSource_ = sources_.makeSocketSource();
  fillLocalAddresses();
  pcapSource_ = sources_.makePcapSource();
  if (pcapSource_) {
    adapters_ = sources_.listAdapters();
    adapterSelected_.assign(adapters_.size(), false);
    if (!adapters_.empty()) {
      selectAdapter(0);
      pcapControlsEnabled_ = true;
    }
  }
  running_ = false;
  selectPreferredInterface();
  // The saved choice holds from the start, not only once the window has
  // been shown; without a link-layer source only the socket can capture.
  const TMenuItem* useWinpcap = settings_.findItem(kUseWinpcapItem);
  useWinPCap_ = pcapControlsEnabled_ && useWinpcap != nullptr && useWinpcap->checked;
  readPortRange();
  created_ = true;
}

void TCaptureController::formShow() {
  const TMenuItem* useWinpcap = settings_.findItem(kUseWinpcapItem);
  useWinPCap_ = pcapControlsEnabled_ && useWinpcap != nullptr && useWinpcap->checked;
}

void TCaptureController::useWinpcap1Click() {
  if (TMenuItem* useWinpcap = settings_.findItem(kUseWinpcapItem); useWinpcap != nullptr && useWinpcap->autoCheck) {
    useWinpcap->checked = !useWinpcap->checked;
  }
  formShow();
}

void TCaptureController::useWinPCapClick(bool checked) {
  if (checked && !pcapControlsEnabled_) {
    return;  // the check box is disabled without a link-layer source
  }
  useWinPCap_ = checked;
  if (TMenuItem* useWinpcap = settings_.findItem(kUseWinpcapItem)) {
    useWinpcap->checked = checked;
  }
  if (checked) {
    adapterListClick();
  } else {
    fillLocalAddresses();
  }
}

void TCaptureController::adapterListClick() {
  if (!pcapSource_ || adapterIndex_ < 0 || static_cast<std::size_t>(adapterIndex_) >= adapters_.size()) {
    return;
  }
  auto& current = adapters_[static_cast<std::size_t>(adapterIndex_)];
  auto fresh = currentAdapter(current.name);
  if (!fresh || fresh->addresses.empty()) {
    return;
  }
  current.addresses = fresh->addresses;
  current.masks = fresh->masks;
  current.broadcasts = fresh->broadcasts;
  monIpList_ = current.addresses;
  monIpIndex_ = 0;
  if (!current.masks.empty()) {
    ipMask = current.masks.front();
  }
  if (TMenuItem* preferred = settings_.findItem(kPreferredInterfaceItem)) {
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
      if (adapterSelected_[i]) {
        preferred->caption = std::string(trimBlanks(withoutHotkey(adapters_[i].description)));
      }
    }
  }
}

void TCaptureController::doMonitorClick() {
  readPortRange();
  if (monIpIndex_ < 0 || static_cast<std::size_t>(monIpIndex_) >= monIpList_.size()) {
    return;
  }
  if (running_) {
    running_ = false;
    stopCapture();
    buttonCaption_ = std::string(kStartCaptureCaption);
  } else {
    try {
      if (!startCapture()) {
        return;  // logged; capture stays stopped and the captions as they were
      }
      running_ = true;
      buttonCaption_ = std::string(kStopCaptureCaption);
      log("\r\n" + std::string(kCaptureLogHeading) + "\r\n");
    } catch (const std::exception& error) {
      log("Failed to Start Monitor - " + std::string(error.what()));
    } catch (...) {
      log("Failed to Start Monitor - unknown error");
    }
  }
  readPortRange();
  if (onCaptionChanged) {
    onCaptionChanged(buttonCaption_);
  }
}

bool TCaptureController::save1Click() {
  std::string error;
  if (!saveCaptureSettings(programFolder_, settings_, error)) {
    log(error);
    return false;
  }
  return true;
}

void TCaptureController::exit1Click() {
  if (running_) {
    doMonitorClick();
  }
}

// ---- sources ------------------------------------------------------------------------

void TCaptureController::fillLocalAddresses() {
  monIpList_ = sources_.localAddresses();
  monIpIndex_ = monIpList_.empty() ? -1 : 0;
}

void TCaptureController::selectPreferredInterface() {
  const TMenuItem* preferred = settings_.findItem(kPreferredInterfaceItem);
  if (preferred == nullptr || adapters_.empty()) {
    return;
  }
  const std::string wanted = withoutHotkey(preferred->caption);
  int first = -1;
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    const bool match = withoutHotkey(adapters_[i].description) == wanted;
    adapterSelected_[i] = match;
    if (match && first < 0) {
      first = static_cast<int>(i);
    }
  }
  // The preferred adapter is the one captured from, not only the one shown
  // selected. With no match the current item stays as it was.
  if (first >= 0) {
    adapterIndex_ = first;
  }
}

std::optional<TCaptureAdapter> TCaptureController::currentAdapter(const std::string& name) {
  for (TCaptureAdapter& adapter : sources_.listAdapters()) {
    if (adapter.name == name) {
      return std::move(adapter);
    }
  }
  return std::nullopt;
}

TCaptureOptions TCaptureController::baseOptions() const {
  TCaptureOptions options;
  options.localAddress = monIpList_[static_cast<std::size_t>(monIpIndex_)];
  options.mask = ipMask;
  options.promiscuous = promiscuous;
  options.ignoreNonIp = ignoreNonIp;
  for (const std::string& line : ignoreIPs) {
    const std::string_view address = trimBlanks(line);
    if (!address.empty()) {
      options.ignoreAddresses.emplace_back(address);
    }
  }
  return options;
}

bool TCaptureController::startCapture() {
  TCaptureOptions options = baseOptions();
  TPacketSink sink = [this](const TPacketInfo& packet) { packetArrived(packet); };
  if (useWinPCap_ && pcapSource_ && adapterIndex_ >= 0 && static_cast<std::size_t>(adapterIndex_) < adapters_.size()) {
    const TCaptureAdapter& adapter = adapters_[static_cast<std::size_t>(adapterIndex_)];
    options.adapter = adapter.name;
    if (const auto now = currentAdapter(adapter.name); now && !now->addresses.empty()) {
      options.localAddress = now->addresses.front();
      if (!now->masks.empty()) {
        options.mask = now->masks.front();
      }
    }
    if (!pcapSource_->start(options, std::move(sink)) || !pcapSource_->connected()) {
      const std::string why = pcapSource_->lastError();
      pcapSource_->stop();
      log(why);
      return false;
    }
    activeSource_ = pcapSource_.get();
    return true;
  }
  if (!socketSource_) {
    log("Failed to Start Monitor - no socket source");
    return false;
  }
  if (!socketSource_->start(options, std::move(sink))) {
    const std::string why = socketSource_->lastError();
    socketSource_->stop();
    log("Failed to Start Monitor - " + why);
    return false;
  }
  activeSource_ = socketSource_.get();
  return true;
}

void TCaptureController::stopCapture() {
  if (activeSource_ != nullptr) {
    activeSource_->stop();
    activeSource_ = nullptr;
  }
}

// ---- packets ------------------------------------------------------------------------

void TCaptureController::readPortRange() {
  const auto readPort = [this](std::string_view name, int current) {
    const TMenuItem* item = settings_.findItem(name);
    if (item == nullptr) {
      return current;
    }
    const std::string text = menuValue(*item);
    if (const auto port = portNumber(text)) {
      return *port;
    }
    log("Invalid port setting " + std::string(name) + "=" + text + ", keeping " + std::to_string(current));
    return current;
  };
  lowerBound_.store(readPort(kPortMinItem, minimumPort()) - 1);
  upperBound_.store(readPort(kPortMaxItem, maximumPort()) + 1);
}

bool TCaptureController::portTestPasses(const TPacketInfo& packet) const noexcept {
  const int lower = lowerBound_.load(std::memory_order_relaxed);
  const int upper = upperBound_.load(std::memory_order_relaxed);
  // A floor on the sending port or a ceiling on the receiving one, not a
  // window both must fit: games hosted on a port above the range, and the
  // clients' answers from their high ports, still come through.
  return packet.portSource > lower || packet.portDest < upper;
}

void TCaptureController::packetArrived(const TPacketInfo& packet) {
  if (framework_ == nullptr || !portTestPasses(packet)) {
    return;
  }
  try {
    processChainInfo(packet);
  } catch (...) {
    log("Exception triggered in ProcessChainInfo");
  }
}

void TCaptureController::processChainInfo(const TPacketInfo& packet) {
  if (framework_ != nullptr) {
    framework_->processCaptured(packet);
  }
}

// ---- selections ----------------------------------------------------------------------

void TCaptureController::selectMonIp(int index) noexcept {
  monIpIndex_ = index >= 0 && static_cast<std::size_t>(index) < monIpList_.size() ? index : -1;
}

bool TCaptureController::adapterSelected(std::size_t index) const noexcept {
  return index < adapterSelected_.size() && adapterSelected_[index];
}

void TCaptureController::selectAdapter(int index, bool add) {
  if (index < 0 || static_cast<std::size_t>(index) >= adapters_.size()) {
    return;
  }
  if (!add) {
    adapterSelected_.assign(adapters_.size(), false);
  }
  adapterSelected_[static_cast<std::size_t>(index)] = true;
  adapterIndex_ = index;
}

}  // namespace tessa::watch
