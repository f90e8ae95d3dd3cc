#include "watcher/league/multipart_form.h"

#include <cstdint>
#include <cstdio>

namespace tessa::watch {

namespace {

constexpr std::string_view kCrLf = "\r\n";

struct CivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second, millisecond;
};

/// Calendar parts of a local moment (days since 1970-01-01 to a proleptic
/// Gregorian date).
CivilTime civilOf(TDateTime time) {
  std::int64_t days = time.ms / TDateTime::kMsPerDay;
  std::int64_t ofDay = time.ms % TDateTime::kMsPerDay;
  if (ofDay < 0) {
    ofDay += TDateTime::kMsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  const auto ms = static_cast<std::uint64_t>(ofDay);
  return CivilTime{year,
                   month,
                   day,
                   static_cast<unsigned>(ms / 3'600'000),
                   static_cast<unsigned>(ms / 60'000 % 60),
                   static_cast<unsigned>(ms / 1000 % 60),
                   static_cast<unsigned>(ms % 1000)};
}

}  // namespace

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(const TFormClock& clock)
    : boundary_(boundaryAt(clock ? clock() : TDateTime::now())),
      contentType_("multipart/form-data; boundary=" + boundary_) {}

std::string TMsMultiPartFormDataStream::boundaryAt(TDateTime time) {
  const CivilTime t = civilOf(time);
  const auto yy = static_cast<unsigned>(((t.year % 100) + 100) % 100);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02u%02u%02u%02u%02u%02u%03u", t.month, t.day, yy, t.hour, t.minute, t.second,
                t.millisecond);
  return std::string(27, '-') + stamp;
}

void TMsMultiPartFormDataStream::addField(std::string_view name, std::string_view value) {
  if (!firstField_) data_ += kCrLf;
  firstField_ = false;
  data_ += "--";
  data_ += boundary_;
  data_ += kCrLf;
  data_ += "Content-Disposition: form-data; name=\"";
  data_ += name;
  data_ += '"';
  data_ += kCrLf;
  data_ += kCrLf;
  data_ += value;
}

void TMsMultiPartFormDataStream::finish() {
  data_ += kCrLf;
  data_ += "--";
  data_ += boundary_;
  data_ += "--";
  data_ += kCrLf;
  firstField_ = true;
}

}  // namespace tessa::watch
