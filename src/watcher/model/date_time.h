// Wall-clock moments of the watcher: capture times, lobby, start and end
// times of a game.
//
// A moment is counted in milliseconds on the local wall clock since
// 1970-01-01 00:00 local, so that its time of day is plain arithmetic and
// the same in every test, whatever the machine's time zone.
#ifndef TESSA_WATCHER_MODEL_DATE_TIME_H
#define TESSA_WATCHER_MODEL_DATE_TIME_H

#include <cstdint>
#include <string>

namespace tessa::watch {

struct TDateTime {
  std::int64_t ms = 0;

  static constexpr std::int64_t kMsPerDay = 86'400'000;

  /// The local wall clock now.
  [[nodiscard]] static TDateTime now();
  /// A local wall-clock moment from its calendar parts.
  [[nodiscard]] static TDateTime fromLocal(std::int32_t year, std::uint32_t month, std::uint32_t day,
                                           std::uint32_t hour = 0, std::uint32_t minute = 0,
                                           std::uint32_t second = 0, std::uint32_t millisecond = 0);

  /// Milliseconds since midnight of this moment's day.
  [[nodiscard]] std::int64_t msOfDay() const noexcept;
  /// The time of day as "hh:mm:ss".
  [[nodiscard]] std::string clockText() const;

  friend constexpr bool operator==(TDateTime, TDateTime) = default;
  friend constexpr auto operator<=>(TDateTime, TDateTime) = default;
};

/// Milliseconds from `from` to `to`, held within 0 and the 32-bit range: a
/// clock that went backwards, or a span of weeks, never wraps round.
[[nodiscard]] std::uint32_t elapsedMs(TDateTime from, TDateTime to) noexcept;

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_MODEL_DATE_TIME_H
