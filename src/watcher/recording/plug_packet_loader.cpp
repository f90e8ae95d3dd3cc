#include "watcher/recording/plug_packet_loader.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

#include "foundation/file_io.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"
#include "watcher/framework/plug_packet.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/recording/ccap_file.h"

namespace tessa::watch {

namespace {

constexpr std::string_view kFlagNames[] = {"FIN", "SYN", "RST", "PSH", "ACK", "URG", "ECH", "CWR"};

/// The bytes of a line's hex dump.
constexpr std::size_t kPacketLineBytes = 20;

std::string displayPath(const std::filesystem::path& path) { return path.string(); }

/// Sets a switch element to the flag it switches, unless it already shows
/// it: setting it notifies every subscriber again, and another subscriber
/// delivered in between would otherwise hand it back here without end.
void showFlag(TPrimaryData& element, bool isInteger, std::int32_t value, bool flag) {
  const std::int32_t shown = flag ? 1 : 0;
  if (!isInteger || value != shown) {
    element.setInteger(shown);
  }
}

}  // namespace

std::string tcpFlagNames(std::uint16_t flags) {
  std::string names;
  for (std::size_t bit = 0; bit < std::size(kFlagNames); ++bit) {
    if ((flags & (1U << bit)) != 0) {
      if (!names.empty()) {
        names += ' ';
      }
      names += kFlagNames[bit];
    }
  }
  return names;
}

TStepPlan planSingleStep(std::size_t lineCount, std::span<const std::size_t> selected,
                         const std::function<bool(std::size_t)>& goesAlong) {
  TStepPlan plan;
  if (lineCount == 0) {
    return plan;
  }
  std::vector<std::size_t> chosen;
  for (const std::size_t line : selected) {
    if (line < lineCount) {
      chosen.push_back(line);
    }
  }
  if (chosen.empty()) {
    chosen.push_back(0);
  }
  if (chosen.size() > 1) {
    plan.process.push_back(chosen.front());
    plan.selection.assign(chosen.begin() + 1, chosen.end());
    return plan;
  }
  std::size_t line = chosen.front();
  plan.process.push_back(line);
  ++line;
  while (line < lineCount && goesAlong && goesAlong(line)) {
    plan.process.push_back(line);
    ++line;
  }
  if (line < lineCount) {
    plan.selection.push_back(line);
  }
  return plan;
}

// ---- the plug-in ------------------------------------------------------------------------------------------

TPlugPacketLoader::~TPlugPacketLoader() = default;

void TPlugPacketLoader::subscribeInGroup(std::string_view name) {
  if (TMcpEnv* environment = env()) {
    environment->element(kGroup, name).subscribe(&TPlugBase::queueRoutine, *this);
  }
}

void TPlugPacketLoader::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugPacketCapturer::registerIn(framework, kind);
  framework_ = &framework;
  setCoalesce(true);
  const auto lock = framework.env().lockState();
  for (const std::string_view name : {kPacketList, kPacketDataList, kLoadFile, kSaveFile, kPacketMonitoring,
                                      kLoadPacket, kDisableCaptureState}) {
    subscribeInGroup(name);
  }
}

void TPlugPacketLoader::onElement(TPrimaryData& element) {
  if (!sameTextIgnoringCase(element.group(), kGroup)) {
    return;
  }
  const std::string& name = element.name();
  if (sameTextIgnoringCase(name, kPacketList)) {
    TElementObject* object = nullptr;
    if (element.getObject(object)) {
      if (auto* target = dynamic_cast<TRecordItems*>(object)) {
        target->records = records();
      }
    }
  } else if (sameTextIgnoringCase(name, kPacketDataList)) {
    TElementObject* object = nullptr;
    if (element.getObject(object)) {
      usePacketDataList(dynamic_cast<TPacketDataItems*>(object));
    }
  } else if (sameTextIgnoringCase(name, kLoadFile) || sameTextIgnoringCase(name, kSaveFile)) {
    std::string path;
    if (element.getText(path) && !path.empty()) {
      const std::filesystem::path file(nativePath(path));
      if (sameTextIgnoringCase(name, kLoadFile)) {
        (void)loadFile(file);
      } else {
        (void)saveFile(file);
      }
      element.setText("");
    }
  } else if (sameTextIgnoringCase(name, kPacketMonitoring)) {
    std::int32_t value = 0;
    const bool isInteger = element.getInteger(value);
    if (isInteger && value == -1) {
      (void)toggleRecording();
    }
    showFlag(element, isInteger, value, recording());
  } else if (sameTextIgnoringCase(name, kLoadPacket)) {
    bool load = false;
    if (element.getBoolean(load) && load) {
      element.setInteger(0);
      std::int32_t number = -1;
      if (element.container() != nullptr && element.container()->element(kGroup, kPacket).getInteger(number)) {
        replayPacket(number);
      }
    }
  } else if (sameTextIgnoringCase(name, kDisableCaptureState)) {
    std::int32_t value = 0;
    const bool isInteger = element.getInteger(value);
    if (isInteger && value == -1) {
      (void)toggleCaptureState();
    }
    showFlag(element, isInteger, value, captureState());
  }
}

std::optional<TPacketDatalist> TPlugPacketLoader::processCaptured(const TPacketInfo& packet) {
  if (enabled() && recording_.load()) {
    const std::lock_guard guard(recordsMutex_);
    records_.push_back(packet);
  }
  return TPlugPacketCapturer::processCaptured(packet);
}

bool TPlugPacketLoader::toggleRecording() noexcept {
  bool was = recording_.load();
  while (!recording_.compare_exchange_weak(was, !was)) {
  }
  return !was;
}

bool TPlugPacketLoader::toggleCaptureState() noexcept {
  bool was = captureState_.load();
  while (!captureState_.compare_exchange_weak(was, !was)) {
  }
  return !was;
}

std::size_t TPlugPacketLoader::packetCount() const {
  const std::lock_guard guard(recordsMutex_);
  return records_.size();
}

std::optional<TPacketInfo> TPlugPacketLoader::record(std::size_t index) const {
  const std::lock_guard guard(recordsMutex_);
  if (index >= records_.size()) {
    return std::nullopt;
  }
  return records_[index];
}

std::vector<TPacketInfo> TPlugPacketLoader::records() const {
  const std::lock_guard guard(recordsMutex_);
  return records_;
}

void TPlugPacketLoader::usePacketDataList(TPacketDataItems* list) {
  TPacketDataItems* target = list != nullptr ? list : &ownPacketData_;
  if (target == packetData_) {
    return;
  }
  target->packets = std::move(packetData_->packets);
  packetData_->packets.clear();
  packetData_ = target;
}

void TPlugPacketLoader::clearPackets() {
  {
    const std::lock_guard guard(recordsMutex_);
    records_.clear();
  }
  packetData_->packets.clear();
}

void TPlugPacketLoader::removeRecords(std::span<const std::size_t> indices) {
  const std::lock_guard guard(recordsMutex_);
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t index = 0; index < records_.size(); ++index) {
    while (next < indices.size() && indices[next] < index) ++next;
    if (next < indices.size() && indices[next] == index) continue;
    if (kept != index) records_[kept] = std::move(records_[index]);
    ++kept;
  }
  records_.resize(kept);
}

bool TPlugPacketLoader::saveFile(const std::filesystem::path& path) {
  std::string bytes;
  {
    const std::lock_guard guard(recordsMutex_);
    bytes = encodeCcap(records_);
  }
  try {
    writeWholeFile(path, bytes);
  } catch (const std::exception& e) {
    linked_log("Cannot save the capture file " + displayPath(path) + ": " + e.what());
    return false;
  }
  return true;
}

void TPlugPacketLoader::addPacketData(TpacketData packet) {
  std::vector<TpacketData>& list = packetData_->packets;
  if (list.size() % kPacketDataBlock == 0) {
    calcTimings(std::to_string(list.size() + kPacketDataBlock));
  }
  list.push_back(std::move(packet));
}

bool TPlugPacketLoader::loadFile(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    linked_log("Cannot open the capture file " + displayPath(path) + ": it is a folder");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    linked_log("Cannot open the capture file " + displayPath(path));
    return false;
  }
  clearPackets();
  TCcapReader reader(in);
  TPacketInfo loaded;
  for (;;) {
    const TCcapStep step = reader.next(loaded);
    if (step == TCcapStep::End) {
      return true;
    }
    if (step == TCcapStep::Stopped) {
      linked_log("Capture file " + displayPath(path) + ": " + reader.problem() + "; loading stops there");
      return false;
    }
    {
      const std::lock_guard guard(recordsMutex_);
      records_.push_back(loaded);
    }
    std::optional<TPacketDatalist> cut;
    if (TMcpEnv* environment = env()) {
      // The next link (the connection tracker) keeps state the capture
      // thread changes too.
      const auto lock = environment->lockState();
      cut = TPlugPacketCapturer::processCaptured(loaded);
    }
    if (cut) {
      for (TpacketData& packet : *cut) {
        if (!packet.data.empty()) {
          addPacketData(std::move(packet));
        }
      }
    }
  }
}

void TPlugPacketLoader::replayRecord(std::int32_t number) {
  if (number < 0) {
    return;
  }
  std::optional<TPacketInfo> copy = record(static_cast<std::size_t>(number));
  if (!copy || framework_ == nullptr) {
    return;
  }
  // Recording stays off afterwards: the replayed packet passes this link
  // again and must not be recorded twice.
  setRecording(false);
  framework_->processCaptured(*copy);
}

void TPlugPacketLoader::replayPacket(std::int32_t number) {
  if (number < 0 || framework_ == nullptr) {
    return;
  }
  const auto index = static_cast<std::size_t>(number);
  if (index >= packetData().size()) {
    return;
  }
  // Decoders reach the list only through elements, delivered later: the
  // packet stays where it is while they work on it.
  framework_->analyzer().dispatch(packetData()[index]);
}

std::string TPlugPacketLoader::decoderNameFor(const TpacketData& packet) const {
  if (framework_ == nullptr) {
    return {};
  }
  const auto lock = framework_->env().lockState();
  return framework_->analyzer().nameFor(packet);
}

std::string TPlugPacketLoader::recordLine(std::size_t index) const {
  const std::optional<TPacketInfo> shown = record(index);
  if (!shown) {
    return {};
  }
  TpacketData asPacket;
  asPacket.data.assign(shown->data.begin(), shown->data.begin() + static_cast<std::ptrdiff_t>(ccapDataLength(*shown)));
  asPacket.direction = shown->outgoing ? kDirectionSent : kDirectionReceived;
  asPacket.captureTime = shown->captureTime;
  return PadChar(std::to_string(index), ' ', 5) + " : " + "Len: " + PadChar(std::to_string(shown->frameLength), ' ', 5) +
         " - " + LeadChar(dottedAddress(shown->ipSource), 16, ' ') + ":" +
         LeadChar(std::to_string(shown->portSource), 5, ' ') + " => " + LeadChar(dottedAddress(shown->ipDest), 16, ' ') +
         ":" + LeadChar(std::to_string(shown->portDest), 5, ' ') + "[" + tcpFlagNames(shown->tcpFlags) + "]" + " " +
         decoderNameFor(asPacket);
}

std::string TPlugPacketLoader::packetLine(std::size_t index) const {
  if (index >= packetData().size()) {
    return {};
  }
  const TpacketData& packet = packetData()[index];
  const std::span<const std::uint8_t> bytes(packet.data);
  return PadChar(std::to_string(index), ' ', 5) + " : " + LeadChar(decoderNameFor(packet), 30, ' ') + " " +
         hexDump(bytes.first(std::min(bytes.size(), kPacketLineBytes)));
}

bool TPlugPacketLoader::goesAlongInStep(bool packetDataList, std::size_t index) const {
  if (packetDataList) {
    if (index >= packetData().size()) {
      return false;
    }
    const std::string name = decoderNameFor(packetData()[index]);
    return std::find(std::begin(kStepAlongNames), std::end(kStepAlongNames), name) != std::end(kStepAlongNames);
  }
  const std::optional<TPacketInfo> shown = record(index);
  return shown && shown->dataLength == 0;
}

void TPlugPacketLoader::processLine(bool packetDataList, std::size_t index) {
  if (index > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return;
  }
  if (packetDataList) {
    replayPacket(static_cast<std::int32_t>(index));
  } else {
    replayRecord(static_cast<std::int32_t>(index));
  }
}

std::vector<std::size_t> TPlugPacketLoader::step(bool packetDataList, std::span<const std::size_t> selected) {
  const std::size_t lines = packetDataList ? packetData().size() : packetCount();
  const TStepPlan plan =
      planSingleStep(lines, selected, [&](std::size_t line) { return goesAlongInStep(packetDataList, line); });
  for (const std::size_t line : plan.process) {
    processLine(packetDataList, line);
  }
  return plan.selection;
}

}  // namespace tessa::watch
