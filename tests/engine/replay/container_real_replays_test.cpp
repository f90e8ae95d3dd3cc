// Every shared real replay through the container: those with a classic
// header expand whole, whatever their block header layout; the newest
// container ("GRBN") ends with a result or a ReplayError.
#include <gtest/gtest.h>

#include <string>

#include "engine/replay/w3g_container.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using engine::expandReplay;
using engine::parseHeader;
using engine::ReplayError;
using engine::THeader;

TEST(RealReplays, ListIsPresent) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  EXPECT_GT(replaySources().size(), 100U);
}

class RealReplay : public ::testing::TestWithParam<ReplaySource> {};

TEST_P(RealReplay, Expands) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const ReplaySource& s = GetParam();
  const Bytes file = readFileBytes(s.path());
  ASSERT_EQ(file.size(), s.size) << "the file differs from the list";

  if (s.isGrbn()) {
    // No classic header: a reader stops at the signature test. Expanding
    // anyway must end with a result or a ReplayError, nothing else.
    try {
      const THeader h = parseHeader(file);
      EXPECT_FALSE(engine::isReplayHeaderOk(h));
      const engine::ExpandResult r = expandReplay(file, h);
      RecordProperty("inflated_bytes", static_cast<int>(r.stream.size()));
    } catch (const ReplayError& e) {
      RecordProperty("replay_error", e.what());
    }
    return;
  }

  const THeader h = parseHeader(file);
  ASSERT_TRUE(engine::isReplayHeaderOk(h));
  EXPECT_EQ(h.header_v, s.header_v);
  EXPECT_EQ(h.ident, s.header_v == 0 ? "WAR3" : s.ident);
  EXPECT_EQ(h.major_v, s.major_version);
  EXPECT_EQ(h.build_v, s.build);
  EXPECT_EQ(h.length, s.length_ms);
  // Classic block headers up to build 6088; the container reads the wide
  // ones of later builds as well, so they are held to the same standard.
  EXPECT_EQ(engine::usesWideBlockHeaders(h), s.build.value_or(0) >= kWideBlockBuild);

  std::string warnings;
  const engine::ExpandResult r = expandReplay(file, h, [&](std::uint32_t index, std::string_view reason) {
    warnings += "block " + std::to_string(index) + ": " + std::string(reason) + "; ";
  });
  EXPECT_EQ(r.damagedBlocks, 0U) << warnings;
  EXPECT_EQ(r.blocksRead, h.blocks);
  EXPECT_GE(r.stream.size(), h.u_size);
  // The game fills every block to 8192 inflated bytes.
  EXPECT_EQ(r.stream.size(), std::size_t{h.blocks} * kGameBlockSize);
}

INSTANTIATE_TEST_SUITE_P(Shared, RealReplay, ::testing::ValuesIn(replaySources()),
                         [](const ::testing::TestParamInfo<ReplaySource>& p) {
                           return std::to_string(p.index) + "_" + testNameFor(p.param.file);
                         });
// Without the shared folder the list is empty; RealReplays.ListIsPresent
// then reports the skip.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealReplay);

}  // namespace
}  // namespace tessa::test
