// The game version a replay was recorded with: the version number its
// actions are cut with, and the version as players name it ("1.26",
// "1.32", "2.0.2").
#ifndef TESSA_ENGINE_W3G_VERSION_H
#define TESSA_ENGINE_W3G_VERSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/replay/w3g_container.h"

namespace tessa::engine {

/// From patch 1.30.2 on the header's version field holds 10000 plus the
/// patch: 10032 for 1.32, 10100 for 2.0 (hundreds count the release above
/// 1, the rest the patch).
inline constexpr std::uint32_t kOffsetMajorVersion = 10000;
/// The first header build of the 2.0 release's action numbering question:
/// up to this build, a 2.0 replay may number its newest actions as 2.0.0
/// did or as 2.0.2 does; from the next build on only 2.0.2's numbering is
/// seen.
inline constexpr std::uint16_t kLastAmbiguousBuild = 6115;

/// The action definition versions a replay's actions may be cut with, the
/// likeliest first. Most headers name one; a 2.0 replay of an early build
/// names two (2.0.2 renumbered the actions from 0x77 on without changing
/// the header), and the command blocks decide between them.
[[nodiscard]] std::vector<std::int32_t> actionVersionCandidates(const THeader& header);

/// The version as players name it, from the header and the action version
/// the actions were cut with: "1.01" to "1.30", "1.30.2+" (the patches that
/// first wrote the offset, which do not tell 1.30.2 to 1.30.4 apart),
/// "1.31" to "1.36", "2.0.0" (2.0.0 and 2.0.1, which number their actions
/// alike), "2.0.2" and, where the header cannot say more, "2.0".
[[nodiscard]] std::string gameVersionText(const THeader& header, std::int32_t actionVersion);

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_VERSION_H
