// The capture window's logic without its widgets: which source captures,
// from which adapter and address, the start and stop button, the port test
// and the hand-over of each captured packet to the watcher's capture chain.
// The window shows this state and forwards its clicks here.
//
// Threads: every operation but packetArrived (and what it calls) runs on
// the window's thread. packetArrived runs on the source's reading thread;
// it reads only the port bounds (atomic) and the framework, which guards
// its own state with the environment's state lock. Log lines are written
// under that lock too, since the capture thread's decoders log under it.
// Stopping waits for the reading thread, which may be waiting for that
// lock: never start or stop capture while holding it.
#ifndef TESSA_WATCHER_CAPTURE_CAPTURE_CONTROLLER_H
#define TESSA_WATCHER_CAPTURE_CAPTURE_CONTROLLER_H

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/capture/capture_source.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/settings/menu_settings.h"

namespace tessa::watch {

inline constexpr std::string_view kStartCaptureCaption = "Start Capture";
inline constexpr std::string_view kStopCaptureCaption = "Stop Capture";
/// The column heading written to the log when capture starts.
inline constexpr std::string_view kCaptureLogHeading =
    "Time         Prot Plen  Source IP:Port         Dest IP:Port         Service      Dlen Packet Data";
inline constexpr std::string_view kDefaultIpMask = "255.255.255.0";

/// Where the controller gets its sources and the machine's addresses.
class TCaptureSourceFactory {
 public:
  virtual ~TCaptureSourceFactory() = default;
  /// The link-layer source; none when the capture library is missing.
  [[nodiscard]] virtual std::unique_ptr<TCaptureSource> makePcapSource() = 0;
  /// The socket source bound to one local address.
  [[nodiscard]] virtual std::unique_ptr<TCaptureSource> makeSocketSource() = 0;
  /// The link-layer adapters with their addresses, masks and broadcasts.
  [[nodiscard]] virtual std::vector<TCaptureAdapter> listAdapters() = 0;
  /// The machine's IPv4 addresses, dotted.
  [[nodiscard]] virtual std::vector<std::string> localAddresses() = 0;
};

/// The machine's IPv4 addresses, dotted: those of the interfaces that are
/// up, loopback last.
[[nodiscard]] std::vector<std::string> systemLocalAddresses();

class TCaptureController {
 public:
  /// `framework` may be absent (no environment: packets go nowhere).
  TCaptureController(TWatcherFramework* framework, TCaptureSourceFactory& sources,
                     std::filesystem::path programFolder);
  /// Stops a running capture: no packet arrives after it.
  ~TCaptureController();
  TCaptureController(const TCaptureController&) = delete;
  TCaptureController& operator=(const TCaptureController&) = delete;

  // ---- the window's handlers ----------------------------------------------------

  /// Loads the settings, wires the menu, makes the sources, fills the
  /// address and adapter lists and selects the preferred adapter.
  void formCreate();
  /// True once formCreate ran: a window opened later on the same logic must
  /// not make the sources again under a running capture.
  [[nodiscard]] bool created() const noexcept { return created_; }
  /// Takes the source choice from the settings menu.
  void formShow();
  /// The "Use Winpcap" menu item was clicked.
  void useWinpcap1Click();
  /// The "Use WinPCap Driver" check box changed to `checked`.
  void useWinPCapClick(bool checked);
  /// The current adapter changed: show its addresses and remember it as
  /// the preferred one.
  void adapterListClick();
  /// Starts or stops capture.
  void doMonitorClick();
  /// Saves the settings menu; false (and a log line) when it cannot.
  bool save1Click();
  /// Stops a running capture (the window then closes).
  void exit1Click();

  // ---- packets ------------------------------------------------------------------

  /// One captured packet: when the environment exists and the port test
  /// passes, through the capture chain. An error raised there is logged and
  /// dropped, so the next packet goes on normally.
  void packetArrived(const TPacketInfo& packet);
  /// Hands one packet to the capture chain and dispatches what comes back.
  void processChainInfo(const TPacketInfo& packet);
  /// True when the source port is at least the minimum port or the
  /// destination port at most the maximum.
  [[nodiscard]] bool portTestPasses(const TPacketInfo& packet) const noexcept;
  /// Reads the port range from the settings menu into the bounds the port
  /// test uses.
  void readPortRange();

  // ---- state the window shows and edits ---------------------------------------------

  [[nodiscard]] bool running() const noexcept { return running_; }
  [[nodiscard]] const std::string& buttonCaption() const noexcept { return buttonCaption_; }
  /// Lowest and highest port of the range (bounds included).
  [[nodiscard]] int minimumPort() const noexcept { return lowerBound_.load() + 1; }
  [[nodiscard]] int maximumPort() const noexcept { return upperBound_.load() - 1; }

  [[nodiscard]] TSettingsWindow& settings() noexcept { return settings_; }
  [[nodiscard]] const std::filesystem::path& settingsFile() const noexcept { return settingsFile_; }

  /// The local address list and its selection (-1: none).
  [[nodiscard]] const std::vector<std::string>& monIpList() const noexcept { return monIpList_; }
  [[nodiscard]] int monIpIndex() const noexcept { return monIpIndex_; }
  void selectMonIp(int index) noexcept;

  /// The adapter list: the current item (-1: none) and the multi-selection.
  [[nodiscard]] const std::vector<TCaptureAdapter>& adapters() const noexcept { return adapters_; }
  [[nodiscard]] int adapterIndex() const noexcept { return adapterIndex_; }
  [[nodiscard]] bool adapterSelected(std::size_t index) const noexcept;
  /// Makes `index` the current item and selects it (alone unless `add`).
  void selectAdapter(int index, bool add = false);

  /// True when a link-layer source exists and lists at least one adapter:
  /// only then are the adapter list and the three check boxes enabled.
  [[nodiscard]] bool pcapControlsEnabled() const noexcept { return pcapControlsEnabled_; }
  [[nodiscard]] bool hasPcapSource() const noexcept { return pcapSource_ != nullptr; }
  [[nodiscard]] bool useWinPCap() const noexcept { return useWinPCap_; }

  std::string ipMask{kDefaultIpMask};
  bool promiscuous = true;
  bool ignoreNonIp = true;
  /// Addresses whose traffic is never delivered, one a line.
  std::vector<std::string> ignoreIPs{"192.168.1.4", "192.168.1.255"};

  /// Told the button caption after every start or stop (the main window
  /// shows it on its own button).
  std::function<void(const std::string&)> onCaptionChanged;

 private:
  void log(std::string_view text);
  void fillLocalAddresses();
  void selectPreferredInterface();
  /// The named adapter as the system lists it now (its addresses may have
  /// changed since the list was filled); none when it is gone.
  [[nodiscard]] std::optional<TCaptureAdapter> currentAdapter(const std::string& name);
  [[nodiscard]] TCaptureOptions baseOptions() const;
  /// Starts the chosen source; false when it will not start (logged).
  bool startCapture();
  void stopCapture();

  TWatcherFramework* framework_;
  TCaptureSourceFactory& sources_;
  std::filesystem::path programFolder_;
  std::filesystem::path settingsFile_;
  TSettingsWindow settings_;

  std::unique_ptr<TCaptureSource> pcapSource_;
  std::unique_ptr<TCaptureSource> socketSource_;
  /// The source that runs, so that stopping stops that one even when the
  /// choice changed meanwhile.
  TCaptureSource* activeSource_ = nullptr;

  bool running_ = false;
  bool created_ = false;
  std::string buttonCaption_{kStartCaptureCaption};
  std::atomic<int> lowerBound_{6111};
  std::atomic<int> upperBound_{6113};

  std::vector<std::string> monIpList_;
  int monIpIndex_ = -1;
  std::vector<TCaptureAdapter> adapters_;
  std::vector<bool> adapterSelected_;
  int adapterIndex_ = -1;
  bool pcapControlsEnabled_ = false;
  bool useWinPCap_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_CAPTURE_CONTROLLER_H
