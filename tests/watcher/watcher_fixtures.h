// Small plug-ins, decoders and a fake live replay for the watcher tests.
#ifndef TESSA_TESTS_WATCHER_WATCHER_FIXTURES_H
#define TESSA_TESTS_WATCHER_WATCHER_FIXTURES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "watcher/framework/plug_packet.h"
#include "watcher/framework/watcher_framework.h"

namespace tessa::watch::test {

/// Counts deliveries and keeps nothing: for paths that must not allocate.
class CountingPlugin final : public TPlugOthers {
 public:
  [[nodiscard]] std::string_view className() const override { return "CountingPlugin"; }
  [[nodiscard]] std::string pluginName() override { return "Counter"; }
  void onElement(TPrimaryData& /*element*/) override { ++seen; }
  std::size_t seen = 0;
};

/// Records every delivery as "element=text".
class RecordingPlugin final : public TPlugOthers {
 public:
  explicit RecordingPlugin(std::string name = "Recorder") : name_(std::move(name)) {}
  [[nodiscard]] std::string_view className() const override { return "RecordingPlugin"; }
  [[nodiscard]] std::string pluginName() override { return name_; }
  void onElement(TPrimaryData& element) override {
    if (failOn == element.name()) {
      throw std::runtime_error("failing on purpose");
    }
    deliveries.push_back(element.name() + "=" + element.textValue());
    delivered.push_back(&element);
    groups.push_back(element.group());
    owned.push_back(element.container() != nullptr);
  }
  std::vector<std::string> deliveries;
  /// Only compared: a delivered copy is freed after its run.
  std::vector<const TPrimaryData*> delivered;
  std::vector<std::string> groups;
  std::vector<bool> owned;
  std::string failOn;

 private:
  std::string name_;
};

/// A decoder that records each packet it processes.
class RecordingDecoder final : public TPlugPacket {
 public:
  RecordingDecoder(std::uint8_t classByte, std::uint8_t id, std::string_view format, std::uint8_t mask,
                   std::string name = "Recording decoder.")
      : TPlugPacket(classByte, id, format, mask), name_(std::move(name)) {}
  [[nodiscard]] std::string_view className() const override { return "RecordingDecoder"; }
  [[nodiscard]] std::string pluginName() override { return name_; }
  void process(TConInformation* /*sender*/) override {
    ++processed;
    lastValues = valuesText();
  }
  int processed = 0;
  std::string lastValues;

 private:
  std::string name_;
};

/// Takes every packet and logs its signature, as the real default decoder
/// logs the packets nobody else takes.
class LoggingDefaultDecoder final : public TPlugPacket {
 public:
  LoggingDefaultDecoder() : TPlugPacket(0, 0, "bbWW", 3) {}
  [[nodiscard]] std::string_view className() const override { return "LoggingDefaultDecoder"; }
  [[nodiscard]] std::string pluginName() override { return "Default Packet Analyser."; }
  bool matches(const TpacketData& packet) override { return enabled() && packet.data.size() >= 4; }
  void process(TConInformation* /*sender*/) override {
    ++processed;
    linked_log("Unknown packet " + std::to_string(field(0).number()) + " " + std::to_string(field(1).number()));
  }
  int processed = 0;
};

/// Takes only packets of one signature, as the ignore decoder takes its lists.
class SelectiveIgnorer final : public TPlugPacket {
 public:
  SelectiveIgnorer(std::uint8_t classByte, std::uint8_t id) : TPlugPacket(classByte, id, "bbw", 3) {}
  [[nodiscard]] std::string_view className() const override { return "SelectiveIgnorer"; }
  [[nodiscard]] std::string pluginName() override { return "Packet Ignorer."; }
  void process(TConInformation* /*sender*/) override { ++processed; }
  int processed = 0;
};

class FakeEngineEvent final : public TAEvent {
 public:
  FakeEngineEvent(std::string text, std::int32_t type, std::uint32_t colour) : text_(std::move(text)), type_(type), colour_(colour) {}
  W3gStatus W3G_CALL _getEventText(const char** value) override { *value = text_.c_str(); return W3G_OK; }
  W3gStatus W3G_CALL _getPlayer(TAPlayer** value) override { *value = nullptr; return W3G_OK; }
  W3gStatus W3G_CALL _getPrimaryColor(std::uint32_t* value) override { *value = colour_; return W3G_OK; }
  W3gStatus W3G_CALL _getTime(std::int32_t* value) override { *value = 0; return W3G_OK; }
  W3gStatus W3G_CALL _getEventType(std::int32_t* value) override { *value = type_; return W3G_OK; }
  W3gStatus W3G_CALL _getX(const char** value) override { *value = ""; return W3G_OK; }
  W3gStatus W3G_CALL _getY(const char** value) override { *value = ""; return W3G_OK; }

 private:
  std::string text_;
  std::int32_t type_;
  std::uint32_t colour_;
};

/// What the fake engine was told.
struct FakeLiveLog {
  std::string mapName;
  int made = 0;
  int version = 0;  // the game version the last replay was asked for
  struct Player {
    int id;
    std::string name;
    int banlistId;
    int team;
    int colour;
  };
  std::vector<Player> players;
  std::vector<std::unique_ptr<FakeEngineEvent>> events;  // the engine's event list
  int blocks = 0;
};

class FakeLiveReplay final : public TLiveReplay {
 public:
  explicit FakeLiveReplay(FakeLiveLog& log) : log_(log) {}
  void setPlayer(std::uint8_t id, std::string_view name, std::uint16_t banlistId, std::uint8_t team,
                 std::uint8_t colour) override {
    log_.players.push_back({id, std::string(name), banlistId, team, colour});
  }
  void parseAction(std::span<const std::uint8_t> /*data*/, std::int32_t /*time*/) override {
    ++log_.blocks;
    log_.events.push_back(std::make_unique<FakeEngineEvent>("Paused the game", 1, 0x123456));
  }
  std::int32_t eventCount() override { return static_cast<std::int32_t>(log_.events.size()); }
  TAEvent* event(std::int32_t position) override {
    return position >= 0 && position < eventCount() ? log_.events[static_cast<std::size_t>(position)].get()
                                                    : nullptr;
  }

 private:
  FakeLiveLog& log_;
};

class FakeLiveMaker final : public TLiveReplayMaker {
 public:
  explicit FakeLiveMaker(FakeLiveLog& log) : log_(log) {}
  std::unique_ptr<TLiveReplay> make(std::uint8_t majorVersion, std::string_view mapName) override {
    log_.mapName = mapName;
    log_.version = majorVersion;
    ++log_.made;
    return std::make_unique<FakeLiveReplay>(log_);
  }

 private:
  FakeLiveLog& log_;
};

/// No live replay at all.
inline std::unique_ptr<TLiveReplayMaker> noLiveReplays() { return nullptr; }

inline TpacketData packetOf(std::initializer_list<std::uint8_t> bytes, std::uint8_t direction = kDirectionReceived) {
  TpacketData packet;
  packet.data.assign(bytes);
  packet.direction = direction;
  return packet;
}

/// A packet with the 4-byte header (its length field counting the whole
/// packet) around `body`.
inline TpacketData framed(std::uint8_t classByte, std::uint8_t id, const std::vector<std::uint8_t>& body,
                          std::uint8_t direction = kDirectionReceived) {
  TpacketData packet;
  const auto length = static_cast<std::uint16_t>(body.size() + 4);
  // Sized once and copied into: GCC 12 takes an insert after a 4-byte
  // start for an overrun (-Warray-bounds) where it inlines a known body.
  packet.data.resize(body.size() + 4);
  packet.data[0] = classByte;
  packet.data[1] = id;
  packet.data[2] = static_cast<std::uint8_t>(length & 0xFF);
  packet.data[3] = static_cast<std::uint8_t>(length >> 8);
  std::copy(body.begin(), body.end(), packet.data.begin() + 4);
  packet.direction = direction;
  return packet;
}

inline void appendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  }
}

inline void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_WATCHER_FIXTURES_H
