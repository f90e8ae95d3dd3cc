#include "watcher/model/date_time.h"

#include <chrono>
#include <ctime>

#include "foundation/str_util.h"

namespace tessa::watch {

TDateTime TDateTime::now() {
  const auto stamp = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(stamp);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time_since_epoch()).count() % 1000;
  return fromLocal(local.tm_year + 1900, static_cast<std::uint32_t>(local.tm_mon + 1),
                   static_cast<std::uint32_t>(local.tm_mday), static_cast<std::uint32_t>(local.tm_hour),
                   static_cast<std::uint32_t>(local.tm_min), static_cast<std::uint32_t>(local.tm_sec),
                   static_cast<std::uint32_t>(millis < 0 ? 0 : millis));
}

TDateTime TDateTime::fromLocal(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                               std::uint32_t minute, std::uint32_t second, std::uint32_t millisecond) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  const std::int64_t days = date.time_since_epoch().count();
  return TDateTime{days * kMsPerDay + static_cast<std::int64_t>(hour) * 3'600'000 +
                   static_cast<std::int64_t>(minute) * 60'000 + static_cast<std::int64_t>(second) * 1000 +
                   static_cast<std::int64_t>(millisecond)};
}

std::int64_t TDateTime::msOfDay() const noexcept {
  const std::int64_t rest = ms % kMsPerDay;
  return rest < 0 ? rest + kMsPerDay : rest;
}

std::string TDateTime::clockText() const { return TimeToStrHMS(static_cast<std::uint32_t>(msOfDay())); }

std::uint32_t elapsedMs(TDateTime from, TDateTime to) noexcept {
  const std::int64_t span = to.ms - from.ms;
  if (span <= 0) {
    return 0;
  }
  return span > 0xFFFFFFFFLL ? 0xFFFFFFFFU : static_cast<std::uint32_t>(span);
}

}  // namespace tessa::watch
