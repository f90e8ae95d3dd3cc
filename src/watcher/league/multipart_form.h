// A multipart form body as the league site reads its comment form: fields
// written one after another between boundary lines, and a closing boundary.
// The boundary carries the local time it was made at, to the millisecond.
#ifndef TESSA_WATCHER_LEAGUE_MULTIPART_FORM_H
#define TESSA_WATCHER_LEAGUE_MULTIPART_FORM_H

#include <functional>
#include <string>
#include <string_view>

#include "watcher/model/date_time.h"

namespace tessa::watch {

/// Where a form takes its time from (the local wall clock unless a test
/// hands in its own).
using TFormClock = std::function<TDateTime()>;

class TMsMultiPartFormDataStream {
 public:
  /// Makes the boundary from `clock` (the wall clock when empty).
  explicit TMsMultiPartFormDataStream(const TFormClock& clock = {});

  /// Writes one field; its value goes out byte for byte, unencoded.
  void addField(std::string_view name, std::string_view value);
  /// Writes the closing boundary; the next field starts a new body.
  void finish();

  /// 27 hyphens and the local time as "mmddyyhhnnsszzz".
  [[nodiscard]] static std::string boundaryAt(TDateTime time);

  [[nodiscard]] const std::string& boundary() const noexcept { return boundary_; }
  [[nodiscard]] const std::string& contentType() const noexcept { return contentType_; }
  /// The body written so far.
  [[nodiscard]] const std::string& data() const noexcept { return data_; }

 private:
  bool firstField_ = true;
  std::string boundary_;
  std::string contentType_;
  std::string data_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_LEAGUE_MULTIPART_FORM_H
