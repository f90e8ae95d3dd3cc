#include "engine/replay/w3g_version.h"

namespace tessa::engine {
namespace {

// Action versions are the patch times ten (a letter adds its digit); the
// later releases keep the header's offset so that lookups can tell them
// from the classic patches (see lookupVersion).
constexpr std::int32_t kRelease2 = 10100;
// 2.0.2's numbering, as the definition file writes it ("2.02").
constexpr std::int32_t kAction202 = kRelease2 * 10 + 20;
constexpr std::int32_t kAction200 = kRelease2 * 10;

std::string twoDigits(std::uint32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::vector<std::int32_t> actionVersionCandidates(const THeader& header) {
  const std::int32_t plain = static_cast<std::int32_t>(header.major_v) * 10;
  if (header.major_v != kRelease2) {
    return {plain};
  }
  if (header.build_v > kLastAmbiguousBuild) {
    return {kAction202};
  }
  return {kAction202, kAction200};
}

std::string gameVersionText(const THeader& header, std::int32_t actionVersion) {
  const std::uint32_t major = header.major_v;
  if (major < kOffsetMajorVersion) {
    return "1." + twoDigits(major);
  }
  const std::uint32_t rest = major - kOffsetMajorVersion;
  const std::uint32_t release = 1 + rest / 100;
  const std::uint32_t patch = rest % 100;
  if (release == 1) {
    return patch == 30 ? "1.30.2+" : "1." + twoDigits(patch);
  }
  std::string text = std::to_string(release) + "." + std::to_string(patch);
  if (major == kRelease2) {
    if (header.build_v > kLastAmbiguousBuild || actionVersion == kAction202) {
      // The numbering of 2.0.2; later builds carry it too.
      text += header.build_v > kLastAmbiguousBuild ? ".2+" : ".2";
    } else if (actionVersion == kAction200) {
      text += ".0";
    }
  }
  return text;
}

}  // namespace tessa::engine
