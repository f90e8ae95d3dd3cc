// The replay builder writes what the container reads back: every header
// version, both block header layouts, finished and unfinished zlib streams
// and content spread over several blocks. Its byte layouts are checked
// against real replays, which it rebuilds byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/replay/w3g_container.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using engine::expandReplay;
using engine::parseHeader;

Bytes patternBytes(std::size_t n, std::uint32_t seed) {
  // Compressible but not trivial: runs of a slowly changing byte.
  Bytes out(n);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 13 == 0) {
      state = state * 1103515245U + 12345U;
    }
    out[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

Bytes withPadding(Bytes content, std::size_t blockSize) {
  const std::size_t blocks = std::max<std::size_t>(1, (content.size() + blockSize - 1) / blockSize);
  content.resize(blocks * blockSize, 0);
  return content;
}

std::uint32_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) { return u16At(b, at) | u16At(b, at + 2) << 16; }

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (!out.empty()) {
      out += ' ';
    }
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// ---- round trips through the container ---------------------------------------------

struct RoundTripCase {
  const char* name;
  std::uint32_t headerVersion;
  std::uint16_t build;
  BlockHeaderLayout layout;
  ZlibEnding ending;
  std::size_t contentSize;
  bool pad;
  std::size_t blockSize;
  bool expectWide;
};

class BuilderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BuilderRoundTrip, ContainerReadsBackExactlyWhatWasPutIn) {
  const RoundTripCase& c = GetParam();
  const Bytes content = patternBytes(c.contentSize, static_cast<std::uint32_t>(c.contentSize));
  ReplayBuilder builder;
  builder.headerVersion(c.headerVersion)
      .version(c.headerVersion == 0 ? 1 : 10100)
      .build(c.build)
      .flags(0x8000)
      .length(123456)
      .blockHeaders(c.layout)
      .zlibEnding(c.ending)
      .blockSize(c.blockSize)
      .padLastBlock(c.pad)
      .rawContent(content);
  ASSERT_EQ(builder.wideBlockHeaders(), c.expectWide);
  const Bytes file = builder.file();

  const engine::THeader h = parseHeader(file);
  EXPECT_TRUE(engine::isReplayHeaderOk(h));
  EXPECT_EQ(h.header_v, c.headerVersion);
  EXPECT_EQ(h.header_size, builder.headerSize());
  EXPECT_EQ(h.c_size, file.size());
  EXPECT_EQ(h.u_size, content.size());
  EXPECT_EQ(h.build_v, c.build);
  EXPECT_EQ(h.flags, 0x8000);
  EXPECT_EQ(h.length, 123456U);
  EXPECT_EQ(h.major_v, c.headerVersion == 0 ? 1 : 10100);
  EXPECT_EQ(h.ident, c.headerVersion == 0 ? "WAR3" : "PX3W");
  EXPECT_EQ(engine::usesWideBlockHeaders(h), c.expectWide);
  const std::size_t expectedBlocks = c.pad ? std::max<std::size_t>(1, (c.contentSize + c.blockSize - 1) / c.blockSize)
                                           : (c.contentSize + c.blockSize - 1) / c.blockSize;
  EXPECT_EQ(h.blocks, expectedBlocks);

  std::vector<std::uint32_t> warned;
  const engine::ExpandResult r =
      expandReplay(file, h, [&](std::uint32_t index, std::string_view) { warned.push_back(index); });
  EXPECT_TRUE(warned.empty());
  EXPECT_EQ(r.damagedBlocks, 0U);
  EXPECT_EQ(r.blocksRead, h.blocks);
  if (c.pad) {
    EXPECT_EQ(r.stream, withPadding(content, c.blockSize));
  } else {
    EXPECT_EQ(r.stream, content);
  }
}

const RoundTripCase kRoundTrips[] = {
    {"V0ClassicFlushed", 0, 4482, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 5000, true, 8192, false},
    {"V0ClassicFinished", 0, 4482, BlockHeaderLayout::Auto, ZlibEnding::Finish, 5000, true, 8192, false},
    {"V1ClassicFlushed", 1, 6059, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 8192, true, 8192, false},
    {"V1ClassicFinished", 1, 6059, BlockHeaderLayout::Auto, ZlibEnding::Finish, 100, false, 8192, false},
    {"V1LastClassicBuild", 1, 6088, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 3000, true, 8192, false},
    {"V1FirstWideBuild", 1, 6089, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 3000, true, 8192, true},
    {"V1WideFinished", 1, 6117, BlockHeaderLayout::Auto, ZlibEnding::Finish, 3000, false, 8192, true},
    {"V1MultiBlockFlushed", 1, 6059, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 70000, true, 8192, false},
    {"V1MultiBlockExactFit", 1, 6059, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 3 * 8192, false, 8192, false},
    {"V1MultiBlockWideFinished", 1, 6110, BlockHeaderLayout::Auto, ZlibEnding::Finish, 50000, false, 8192, true},
    {"V0MultiBlockSmallBlocks", 0, 4482, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 2000, false, 97, false},
    {"V1ForcedClassicHeaders", 1, 6059, BlockHeaderLayout::Classic, ZlibEnding::SyncFlush, 20000, true, 8192, false},
    {"EmptyContentPadded", 1, 6059, BlockHeaderLayout::Auto, ZlibEnding::SyncFlush, 0, true, 8192, false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, BuilderRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& p) { return p.param.name; });

TEST(ReplayBuilder, BlocksEndAsToldAndCarryTheirSizes) {
  for (const ZlibEnding ending : {ZlibEnding::SyncFlush, ZlibEnding::Finish}) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(std::string(ending == ZlibEnding::Finish ? "finished" : "flushed") + (wide ? ", wide" : ""));
      const Bytes file =
          ReplayBuilder{}.build(wide ? 6117 : 6059).zlibEnding(ending).rawContent(patternBytes(20000, 7)).file();
      const std::size_t headerBytes = wide ? 12 : 8;
      std::size_t pos = kHeaderSizeV1;
      for (int block = 0; block < 3; ++block) {
        ASSERT_LE(pos + headerBytes, file.size());
        const std::uint32_t compressed = wide ? u32At(file, pos) : u16At(file, pos);
        const std::uint32_t inflated = wide ? u32At(file, pos + 4) : u16At(file, pos + 2);
        EXPECT_EQ(inflated, kGameBlockSize);
        const std::span<const std::uint8_t> data(file.data() + pos + headerBytes, compressed);
        // A flushed stream ends with an empty stored block; a finished one
        // with the Adler-32 of its data, and inflates to its end.
        const bool flushedTail = data.size() >= 4 && data[data.size() - 4] == 0x00 && data[data.size() - 3] == 0x00 &&
                                 data[data.size() - 2] == 0xFF && data[data.size() - 1] == 0xFF;
        EXPECT_EQ(flushedTail, ending == ZlibEnding::SyncFlush);
        z_stream zs{};
        ASSERT_EQ(inflateInit(&zs), Z_OK);
        Bytes out(kGameBlockSize + 16);
        zs.next_in = const_cast<Bytef*>(data.data());
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&zs, Z_SYNC_FLUSH);
        EXPECT_EQ(rc, ending == ZlibEnding::Finish ? Z_STREAM_END : Z_OK);
        EXPECT_EQ(zs.total_out, kGameBlockSize);
        inflateEnd(&zs);
        pos += headerBytes + compressed;
      }
      EXPECT_EQ(pos, file.size());
    }
  }
}

// ---- decoded content ---------------------------------------------------------------------

TEST(ReplayBuilder, GameRecordReadsBackThroughTheContainer) {
  ReplayBuilder b = meleeDemoGame(3);
  const Bytes file = b.file();
  const engine::THeader h = parseHeader(file);
  EXPECT_EQ(h.major_v, 26);
  EXPECT_EQ(h.build_v, 6059);
  EXPECT_EQ(h.length, 3000U);  // the sum of the slot increments
  const engine::ExpandResult r = expandReplay(file, h);
  const Bytes content = b.content();
  ASSERT_GE(r.stream.size(), content.size());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), r.stream.begin()));
  EXPECT_EQ(h.u_size, content.size());
}

TEST(ReplayBuilder, GameRecordLayout) {
  GameSettings s;
  s.speed = 1;
  s.options1 = 0x42;
  s.lockTeams = 0;
  s.options3 = 0x05;
  s.unknown4to8 = {0, 0, 0, 0, 0};
  s.mapChecksum = {0xAA, 0xBB, 0xCC, 0xDD};
  ReplayBuilder b;
  b.version(26)
      .leadingBytes({1, 2, 3, 4})
      .host(3, "Ho", {0x07})
      .gameName("G")
      .settings(s)
      .mapPath("M")
      .hostName("H")
      .settingsTrailer({})
      .gameType(0x01)
      .privateFlag(0x01)
      .languageId(0x11223344)
      .player(PlayerRecord{5, "P", {0x08, 0x09}, {0xA1, 0xA2, 0xA3, 0xA4}})
      .slot({.playerId = 3,
             .downloadPercent = 0x64,
             .status = 2,
             .computer = 0,
             .team = 1,
             .colour = 2,
             .raceFlags = 0x44,
             .aiStrength = 2,
             .handicap = 90})
      .randomSeed(0x01020304)
      .selectMode(4)
      .startSpots(6);
  const Bytes decodedSettings{1, 0x42, 0, 0x05, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 'M', 0, 'H', 0};
  Bytes expected{1, 2, 3, 4, 0x00, 3, 'H', 'o', 0, 1, 0x07, 'G', 0, 0};
  const Bytes encoded = encodeSettingsString(decodedSettings);
  expected.insert(expected.end(), encoded.begin(), encoded.end());
  const Bytes tail{2,    0,    0,   0, 0x01, 0x01, 0,    0,    0x44, 0x33, 0x22, 0x11,  // counts, type, language
                   0x16, 5,    'P', 0, 2,    0x08, 0x09, 0xA1, 0xA2, 0xA3, 0xA4,        // further player
                   0x19, 16,   0,   1,                                                  // game start, 1 slot
                   3,    0x64, 2,   0, 1,    2,    0x44, 2,    90,                      // slot
                   4,    3,    2,   1, 4,    6};                                        // seed, mode, spots
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(hex(b.content()), hex(expected));
  EXPECT_EQ(b.commandBlocksOffset(), expected.size());
}

TEST(ReplayBuilder, SlotRecordsShrinkForOldVersions) {
  // The AI strength byte exists from version 3 on, the handicap from 7 on.
  struct Case {
    std::uint32_t version;
    std::size_t slotSize;
  };
  for (const Case c : {Case{1, 7}, Case{2, 7}, Case{3, 8}, Case{6, 8}, Case{7, 9}, Case{26, 9}, Case{10100, 9}}) {
    SCOPED_TRACE(c.version);
    ReplayBuilder b;
    b.version(c.version).slot({}).slot({}).slot({});
    const Bytes content = b.content();
    const std::size_t end = b.commandBlocksOffset();
    const std::size_t recordSize = 1 + 3 * c.slotSize + 4 + 1 + 1;
    ASSERT_GE(end, recordSize + 3);
    const std::size_t start = end - recordSize - 3;
    EXPECT_EQ(content[start], 0x19);
    EXPECT_EQ(u16At(content, start + 1), recordSize);
    EXPECT_EQ(content[start + 3], 3);
  }
}

TEST(ReplayBuilder, CommandBlockLayouts) {
  struct Case {
    const char* name;
    ReplayBuilder builder;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"start markers", ReplayBuilder{}.startBlocks(), {0x1A, 1, 0, 0, 0, 0x1B, 1, 0, 0, 0, 0x1C, 1, 0, 0, 0}},
      {"empty time slot", ReplayBuilder{}.timeSlot(100), {0x1F, 0x02, 0x00, 0x64, 0x00}},
      {"old time slot id", ReplayBuilder{}.timeSlot(250, {}, 0x1E), {0x1E, 0x02, 0x00, 0xFA, 0x00}},
      {"time slot with actions",
       ReplayBuilder{}.timeSlot(50, {{1, {0x01}}, {2, {0x18, 0x06, 0x03}}}),
       {0x1F, 0x0C, 0x00, 0x32, 0x00, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0x00, 0x18, 0x06, 0x03}},
      // As the game wrote them in a recorded 1.26 game.
      {"chat to observers",
       ReplayBuilder{}.chat(7, 2, "."),
       {0x20, 0x07, 0x07, 0x00, 0x20, 0x02, 0x00, 0x00, 0x00, 0x2E, 0x00}},
      {"lobby chat", ReplayBuilder{}.lobbyChat(3, "hi"), {0x20, 0x03, 0x04, 0x00, 0x10, 'h', 'i', 0x00}},
      {"leave",
       ReplayBuilder{}.leave(0x0C, 12, 0x0B, 0x12),
       {0x17, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0x0B, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00}},
      {"checksum", ReplayBuilder{}.checksum(0xBCCE42FA), {0x22, 0x04, 0xFA, 0x42, 0xCE, 0xBC}},
      {"raw", ReplayBuilder{}.rawBlock(Bytes{0x23, 1, 2}), {0x23, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = c.builder.content();
    const Bytes commands(content.begin() + static_cast<std::ptrdiff_t>(c.builder.commandBlocksOffset()), content.end());
    EXPECT_EQ(hex(commands), hex(c.expected));
  }
}

TEST(ReplayBuilder, ActionHelpersMatchRecordedActions) {
  // Byte sequences taken from a recorded 1.26 game.
  const std::array<std::array<std::uint32_t, 2>, 1> unit{{{0x00003B0B, 0x00003B0E}}};
  EXPECT_EQ(hex(selectAction(1, unit)), "16 01 01 00 0b 3b 00 00 0e 3b 00 00");
  EXPECT_EQ(hex(abilityAction(0x0042, "ewsp")), "10 42 00 70 73 77 65 ff ff ff ff ff ff ff ff");
  EXPECT_EQ(hex(rightClickAction(-5632.0F, 3584.0F)),
            "12 00 00 03 00 0d 00 ff ff ff ff ff ff ff ff 00 00 b0 c5 00 00 60 45 ff ff ff ff ff ff ff ff");
}

TEST(ReplayBuilder, DefaultLengthIsTheSumOfIncrementsAndCanBeSet) {
  EXPECT_EQ(parseHeader(ReplayBuilder{}.timeSlot(100).timeSlot(250).file()).length, 350U);
  EXPECT_EQ(parseHeader(ReplayBuilder{}.timeSlot(100).length(9).file()).length, 9U);
}

// ---- settings string ------------------------------------------------------------------------

TEST(BuilderSettingsString, DecodesTheStoredExample) {
  // Mask 0x01, then two bytes: both bits clear, both bytes one lower.
  EXPECT_EQ(decodeSettingsString(Bytes{0x01, 0x02, 0x02, 0x00}), (Bytes{0x01, 0x01}));
}

TEST(BuilderSettingsString, EncodesWithoutZeroBytesAndDecodesBack) {
  Bytes all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
  }
  for (const std::size_t n : {0UL, 1UL, 6UL, 7UL, 8UL, 14UL, 15UL, 256UL}) {
    SCOPED_TRACE(n);
    const Bytes decoded(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes stored = encodeSettingsString(decoded);
    ASSERT_EQ(stored.size(), n + (n + 6) / 7 + 1);  // one mask per 7 bytes, the NUL
    EXPECT_EQ(stored.back(), 0);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), 0), 1);
    for (std::size_t i = 0; i + 1 < stored.size(); i += 8) {
      EXPECT_EQ(stored[i] & 1, 1) << "mask at " << i;
    }
    EXPECT_EQ(decodeSettingsString(stored), decoded);
  }
}

// ---- damage helpers ---------------------------------------------------------------------------

TEST(DamageHelpers, TruncateAndMutate) {
  const Bytes data = patternBytes(1000, 3);
  EXPECT_EQ(truncate(data, 10), Bytes(data.begin(), data.begin() + 10));
  EXPECT_EQ(truncate(data, 5000), data);
  EXPECT_TRUE(truncate(data, 0).empty());

  const Bytes a = mutate(data, 42, 5);
  EXPECT_EQ(a, mutate(data, 42, 5));
  EXPECT_NE(a, mutate(data, 43, 5));
  const auto changed = std::inner_product(a.begin(), a.end(), data.begin(), std::size_t{0}, std::plus<>(),
                                          [](std::uint8_t x, std::uint8_t y) { return x != y ? 1U : 0U; });
  EXPECT_GE(changed, 1U);
  EXPECT_LE(changed, 5U);
  EXPECT_EQ(mutate(data, 42, 0), data);
  EXPECT_TRUE(mutate(Bytes{}, 1, 10).empty());
}

// ---- against real replays -------------------------------------------------------------------

TEST(ReplayBuilderRealReplays, ChecksumsMatchRecordedOnes) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  for (const char* name : {"tofik-mamishov__w3bigdata-parser/altqq_hadzu.w3g", "efskap__warcrumb/2pLan.w3g",
                           "efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g"}) {
    SCOPED_TRACE(name);
    const ReplaySource* source = findReplay(name);
    ASSERT_NE(source, nullptr);
    const Bytes file = readFileBytes(source->path());
    const engine::THeader h = parseHeader(file);
    ASSERT_LE(h.header_size, file.size());
    Bytes header(file.begin(), file.begin() + h.header_size);
    putU32(header, header.size() - 4, 0);
    EXPECT_EQ(crc32(0L, header.data(), static_cast<uInt>(header.size())), h.checksum);

    const bool wide = engine::usesWideBlockHeaders(h);
    const std::size_t headerBytes = wide ? 12 : 8;
    Bytes blockHeader(file.begin() + h.header_size, file.begin() + h.header_size + headerBytes);
    const std::uint32_t stored = u32At(blockHeader, headerBytes - 4);
    const std::uint32_t compressed = wide ? u32At(blockHeader, 0) : u16At(blockHeader, 0);
    putU32(blockHeader, headerBytes - 4, 0);
    const std::span<const std::uint8_t> data(file.data() + h.header_size + headerBytes, compressed);
    EXPECT_EQ(blockChecksum(blockHeader, data), stored);
  }
}

// Compressed bytes are compared only where zlib is the classic library;
// other implementations may choose other (equally valid) encodings.
bool classicZlib() { return std::string_view(zlibVersion()).find("ng") == std::string_view::npos; }

void expectSameReplay(const Bytes& built, const Bytes& real) {
  const engine::THeader hb = parseHeader(built);
  const engine::THeader hr = parseHeader(real);
  EXPECT_EQ(hb.intro, hr.intro);
  EXPECT_EQ(hb.header_size, hr.header_size);
  EXPECT_EQ(hb.header_v, hr.header_v);
  EXPECT_EQ(hb.u_size, hr.u_size);
  EXPECT_EQ(hb.blocks, hr.blocks);
  EXPECT_EQ(hb.minor_v, hr.minor_v);
  EXPECT_EQ(hb.major_v, hr.major_v);
  EXPECT_EQ(hb.build_v, hr.build_v);
  EXPECT_EQ(hb.flags, hr.flags);
  EXPECT_EQ(hb.length, hr.length);
  EXPECT_EQ(hb.ident, hr.ident);
  EXPECT_EQ(expandReplay(built, hb).stream, expandReplay(real, hr).stream);
  if (classicZlib()) {
    EXPECT_EQ(built, real) << "same content, but not the same file";
  }
}

TEST(ReplayBuilderRealReplays, RebuildsASmallGameFromItsFields) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const ReplaySource* source = findReplay("tofik-mamishov__w3bigdata-parser/altqq_hadzu.w3g");
  ASSERT_NE(source, nullptr);
  const Bytes real = readFileBytes(source->path());

  GameSettings s;
  s.speed = 2;
  s.options1 = 0x48;
  s.lockTeams = 0x06;
  s.options3 = 0x00;
  s.unknown4to8 = {0x00, 0x48, 0x00, 0x48, 0x00};
  s.mapChecksum = {0x3B, 0xD1, 0x66, 0x6C};
  const Bytes mapHash{0x00, 0x17, 0x59, 0x83, 0x41, 0x57, 0x44, 0x8B, 0xDC, 0xAE, 0xE5,
                      0xF2, 0x76, 0x96, 0x58, 0x32, 0xCB, 0xE4, 0xC2, 0xB7, 0x54};
  ReplayBuilder b;
  b.version(26)
      .build(6059)
      .flags(0)
      .length(25)
      .host(1, "hadzu")
      .gameName("Local Game")
      .settings(s)
      .mapPath("Maps\\(2)HillsOfGlory.w3m")
      .settingsTrailer(mapHash)
      .playerCount(12)
      .gameType(0x09)
      .languageId(0x0019F8A8)
      .slot({.playerId = 1, .raceFlags = 0x60})
      .slot({.playerId = 0, .computer = 1, .team = 1, .colour = 1, .raceFlags = 0x60})
      .randomSeed(0x14FA25B0)
      .startBlocks()
      .timeSlot(0, {{1, {0x01}}})
      .checksum(0)
      .timeSlot(100)
      .checksum(0x43968EB0)
      .timeSlot(94)
      .checksum(0x430FF1F5)
      .leave(0x0C, 1, 0x07, 1);
  expectSameReplay(b.file(), real);
}

TEST(ReplayBuilderRealReplays, RebuildsAVersionZeroReplayFromItsContent) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const ReplaySource* source = findReplay("efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g");
  ASSERT_NE(source, nullptr);
  const Bytes real = readFileBytes(source->path());
  const engine::THeader h = parseHeader(real);
  const auto inflated = expandReplay(real, h).stream;
  Bytes content(inflated.begin(), inflated.end());
  ASSERT_GE(content.size(), h.u_size);
  content.resize(h.u_size);
  const Bytes built = ReplayBuilder{}
                          .headerVersion(0)
                          .version(1)
                          .minorVersion(0)
                          .build(4482)
                          .flags(0x8000)
                          .length(h.length)
                          .rawContent(content)
                          .file();
  expectSameReplay(built, real);
}

}  // namespace
}  // namespace tessa::test
