// Every shared real replay through the container: those with a classic
// header expand whole, whatever their block header layout, and so does the
// classic replay a file in the newest container ("GRBN") carries.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "engine/replay/w3g_container.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using engine::expandReplay;
using engine::parseHeader;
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

  // A "GRBN" file is held to the same standard through the classic replay
  // it carries; the list records no classic header fields for it.
  const std::span<const std::uint8_t> classic = engine::classicReplayOf(file);
  EXPECT_EQ(classic.size() != file.size(), s.isGrbn());
  const THeader h = parseHeader(classic);
  ASSERT_TRUE(engine::isReplayHeaderOk(h));
  if (!s.isGrbn()) {
    EXPECT_EQ(h.header_v, s.header_v);
    EXPECT_EQ(h.ident, s.header_v == 0 ? "WAR3" : s.ident);
    EXPECT_EQ(h.major_v, s.major_version);
    EXPECT_EQ(h.build_v, s.build);
    EXPECT_EQ(h.length, s.length_ms);
  }
  // Classic block headers up to build 6088; the container reads the wide
  // ones of later builds as well, so they are held to the same standard.
  if (!s.isGrbn()) {
    EXPECT_EQ(engine::usesWideBlockHeaders(h), s.build.value_or(0) >= kWideBlockBuild);
  }

  std::string warnings;
  const engine::ExpandResult r = expandReplay(classic, h, [&](std::uint32_t index, std::string_view reason) {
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
