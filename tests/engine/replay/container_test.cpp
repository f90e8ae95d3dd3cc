// The replay container: header fields of both header versions, the values
// that end a load, and damaged blocks (cut short, corrupt) that only warn.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/replay/w3g_container.h"
#include "support/replay_builder.h"

namespace tessa::test {
namespace {

using engine::expandReplay;
using engine::ExpandResult;
using engine::parseHeader;
using engine::ReplayError;
using engine::THeader;

constexpr std::size_t kHeaderSizeAt = 28;
constexpr std::size_t kHeaderVersionAt = 36;
constexpr std::size_t kBlocksAt = 44;
constexpr std::size_t kV1VersionAt = 52;
constexpr std::size_t kV1LengthAt = 60;
constexpr std::size_t kV0LengthAt = 56;

/// The status of the ReplayError `action` throws, or none when it returns.
std::optional<W3gStatus> errorStatus(const std::function<void()>& action) {
  try {
    action();
  } catch (const ReplayError& e) {
    return e.status();
  }
  return std::nullopt;
}

Bytes someContent(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>((i * 7 + i / 100) & 0xFF);
  }
  return out;
}

/// A replay of three full blocks and one short one, unpadded.
ReplayBuilder fourBlocks(std::uint16_t build = 6059) {
  ReplayBuilder b;
  b.build(build).padLastBlock(false).rawContent(someContent(3 * kGameBlockSize + 1000));
  return b;
}

/// Offsets of the block headers in a file made by `b`.
std::vector<std::size_t> blockOffsets(const ReplayBuilder& b, const Bytes& file) {
  std::vector<std::size_t> offsets;
  const std::size_t headerBytes = b.wideBlockHeaders() ? 12 : 8;
  std::size_t pos = b.headerSize();
  while (pos + headerBytes <= file.size()) {
    offsets.push_back(pos);
    const std::size_t compressed = b.wideBlockHeaders()
                                       ? static_cast<std::size_t>(file[pos] | file[pos + 1] << 8 | file[pos + 2] << 16)
                                       : static_cast<std::size_t>(file[pos] | file[pos + 1] << 8);
    pos += headerBytes + compressed;
  }
  return offsets;
}

// ---- header fields --------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  std::function<Bytes()> file;
  bool signatureOk;
  std::uint32_t header_v;
  std::uint16_t minor_v;
  std::uint16_t major_v;
  std::uint16_t build_v;
  std::uint16_t flags;
  std::uint32_t length;
  std::string ident;
};

class HeaderFields : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFields, AreReadAsTheHeaderVersionSays) {
  const HeaderCase& c = GetParam();
  const THeader h = parseHeader(c.file());
  EXPECT_EQ(engine::isReplayHeaderOk(h), c.signatureOk);
  EXPECT_EQ(h.header_v, c.header_v);
  EXPECT_EQ(h.minor_v, c.minor_v);
  EXPECT_EQ(h.major_v, c.major_v);
  EXPECT_EQ(h.build_v, c.build_v);
  EXPECT_EQ(h.flags, c.flags);
  EXPECT_EQ(h.length, c.length);
  EXPECT_EQ(h.ident, c.ident);
}

const HeaderCase kHeaderCases[] = {
    {"Version1", [] { return ReplayBuilder{}.version(26).build(6059).flags(0x8000).length(4000).file(); }, true, 1, 0,
     26, 6059, 0x8000, 4000, "PX3W"},
    {"Version1KeepsTheLow16BitsOfTheVersion",
     [] { return ReplayBuilder{}.version(0x00010017).build(6031).flags(0).length(1).file(); }, true, 1, 0, 23, 6031, 0,
     1, "PX3W"},
    {"Version1KeepsTheProductTagInFileOrder",
     [] { return ReplayBuilder{}.ident("3RAW").version(10).build(6000).flags(0).length(2).file(); }, true, 1, 0, 10,
     6000, 0, 2, "3RAW"},
    {"Version0",
     [] { return ReplayBuilder{}.headerVersion(0).minorVersion(2).version(1).build(4482).length(77).file(); }, true, 0,
     2, 1, 4482, 0x8000, 77, "WAR3"},
    {"Version0IdentIsWar3WhateverOffset48Holds",
     [] {
       // Offset 48 holds the minor and major version: here "PX3W".
       return ReplayBuilder{}.headerVersion(0).minorVersion(0x5850).version(0x5733).build(4482).length(5).file();
     },
     true, 0, 0x5850, 0x5733, 4482, 0x8000, 5, "WAR3"},
    {"UnknownVersionPassesTheSignatureTestWithNothingElse",
     [] { return ReplayBuilder{}.headerVersion(2).version(26).build(6059).length(4000).file(); }, true, 2, 0, 0, 0, 0,
     0, ""},
    {"UnknownVersionIgnoresAnOutOfRangeLength",
     [] {
       Bytes f = ReplayBuilder{}.headerVersion(2).file();
       putU32(f, kV1LengthAt, 0xFFFFFFFFU);
       return f;
     },
     true, 2, 0, 0, 0, 0, 0, ""},
    {"LongestLength", [] { return ReplayBuilder{}.length(0x7FFFFFFFU).file(); }, true, 1, 0, 26, 6059, 0x8000,
     0x7FFFFFFFU, "PX3W"},
    {"SignatureOnlyNeedsItsFirst26Bytes",
     [] {
       Bytes f = ReplayBuilder{}.file();
       f[26] = 'x';
       f[27] = 'y';
       return f;
     },
     true, 1, 0, 26, 6059, 0x8000, 0, "PX3W"},
    {"WrongSignature",
     [] {
       Bytes f = ReplayBuilder{}.file();
       f[0] = 'w';
       return f;
     },
     false, 1, 0, 26, 6059, 0x8000, 0, "PX3W"},
    {"FileShorterThanTheSignature", [] { return truncate(ReplayBuilder{}.file(), 20); }, false, 0, 0, 0, 0, 0, 0,
     "WAR3"},
    {"EmptyFile", [] { return Bytes{}; }, false, 0, 0, 0, 0, 0, 0, "WAR3"},
    {"FileEndingInsideTheVersion1Fields",
     // The product tag is cut, and every field after it stays zero.
     [] { return truncate(ReplayBuilder{}.version(26).build(6059).length(4000).file(), 50); }, true, 1, 0, 0, 0, 0, 0,
     "PX"},
};

INSTANTIATE_TEST_SUITE_P(Container, HeaderFields, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& p) { return p.param.name; });

TEST(ContainerHeader, WideBlockHeadersFollowTheBuild) {
  struct Case {
    std::uint32_t headerVersion;
    std::uint16_t build;
    bool wide;
  };
  for (const Case c : {Case{1, 6059, false}, Case{1, 6088, false}, Case{1, 6089, true}, Case{1, 6117, true},
                       Case{0, 4482, false}, Case{2, 6117, false}}) {
    SCOPED_TRACE(std::to_string(c.headerVersion) + "/" + std::to_string(c.build));
    EXPECT_EQ(
        engine::usesWideBlockHeaders(parseHeader(ReplayBuilder{}.headerVersion(c.headerVersion).build(c.build).file())),
        c.wide);
  }
}

// ---- values that end the load ---------------------------------------------------------------

struct FatalCase {
  const char* name;
  std::function<Bytes()> file;
  W3gStatus status;
};

class FatalHeaderValues : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalHeaderValues, EndTheLoadWithTheirError) {
  const FatalCase& c = GetParam();
  const Bytes file = c.file();
  EXPECT_EQ(errorStatus([&] { (void)expandReplay(file, parseHeader(file)); }), c.status);
}

Bytes patched(std::size_t offset, std::uint32_t value, std::uint32_t headerVersion = 1) {
  Bytes f = ReplayBuilder{}.headerVersion(headerVersion).timeSlot(100).file();
  putU32(f, offset, value);
  return f;
}

const FatalCase kFatalCases[] = {
    {"LengthOf2Pow31", [] { return patched(kV1LengthAt, 0x80000000U); }, W3G_E_RANGE},
    {"LengthAllOnes", [] { return patched(kV1LengthAt, 0xFFFFFFFFU); }, W3G_E_RANGE},
    {"Version0LengthOf2Pow31", [] { return patched(kV0LengthAt, 0x80000000U, 0); }, W3G_E_RANGE},
    {"HeaderSizeOf2Pow31", [] { return patched(kHeaderSizeAt, 0x80000000U); }, W3G_E_RANGE},
    {"HeaderSizeAllOnes", [] { return patched(kHeaderSizeAt, 0xFFFFFFFFU); }, W3G_E_RANGE},
    {"HeaderSizeCheckedBeforeTheBlockCount",
     [] {
       Bytes f = patched(kHeaderSizeAt, 0x80000000U);
       putU32(f, kBlocksAt, 0);
       return f;
     },
     W3G_E_RANGE},
    {"NoBlock", [] { return patched(kBlocksAt, 0); }, W3G_E_OVERFLOW},
    {"NoBlockInAVersion0Header", [] { return patched(kBlocksAt, 0, 0); }, W3G_E_OVERFLOW},
    {"HeaderSizePastTheEnd", [] { return patched(kHeaderSizeAt, 0x7FFFFFFFU); }, W3G_E_READ},
    {"MoreBlocksDeclaredThanPresent", [] { return patched(kBlocksAt, 2); }, W3G_E_READ},
    {"HugeBlockCount", [] { return patched(kBlocksAt, 0xFFFFFFFFU); }, W3G_E_READ},
    {"HeaderOnly", [] { return truncate(ReplayBuilder{}.file(), kHeaderSizeV1); }, W3G_E_READ},
};

INSTANTIATE_TEST_SUITE_P(Container, FatalHeaderValues, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& p) { return p.param.name; });

TEST(ContainerBlocks, FileEndingInsideAnyBlockHeaderIsAReadError) {
  for (const std::uint16_t build : {std::uint16_t{6059}, std::uint16_t{6117}}) {
    const ReplayBuilder b = fourBlocks(build);
    const Bytes file = b.file();
    const std::size_t headerBytes = b.wideBlockHeaders() ? 12 : 8;
    for (const std::size_t blockAt : blockOffsets(b, file)) {
      for (std::size_t cut = blockAt; cut < blockAt + headerBytes; ++cut) {
        SCOPED_TRACE("build " + std::to_string(build) + ", cut at " + std::to_string(cut));
        const Bytes shortFile = truncate(file, cut);
        std::vector<std::uint32_t> warned;
        EXPECT_EQ(errorStatus([&] {
                    (void)expandReplay(shortFile, parseHeader(shortFile),
                                       [&](std::uint32_t index, std::string_view) { warned.push_back(index); });
                  }),
                  W3G_E_READ);
        EXPECT_TRUE(warned.empty());
      }
    }
  }
}

// ---- damaged blocks ----------------------------------------------------------------------------

TEST(ContainerBlocks, FileEndingInsideTheLastBlockWarnsAndKeepsTheRest) {
  const ReplayBuilder b = fourBlocks();
  const Bytes file = b.file();
  const Bytes content = b.content();
  const std::size_t lastAt = blockOffsets(b, file).back();
  for (std::size_t cut = lastAt + 8; cut < file.size(); cut += 7) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes shortFile = truncate(file, cut);
    std::vector<std::uint32_t> warned;
    const ExpandResult r = expandReplay(shortFile, parseHeader(shortFile),
                                        [&](std::uint32_t index, std::string_view) { warned.push_back(index); });
    EXPECT_EQ(warned, std::vector<std::uint32_t>{3});
    EXPECT_EQ(r.damagedBlocks, 1U);
    EXPECT_EQ(r.blocksRead, 4U);
    // The three whole blocks, then no more of the last than it really holds.
    ASSERT_GE(r.stream.size(), 3 * kGameBlockSize);
    ASSERT_LE(r.stream.size(), content.size());
    EXPECT_TRUE(std::equal(r.stream.begin(), r.stream.end(), content.begin()));
  }
}

TEST(ContainerBlocks, FileEndingInsideAnEarlierBlockWarnsThenCannotReadOn) {
  const ReplayBuilder b = fourBlocks();
  const Bytes file = b.file();
  const std::vector<std::size_t> offsets = blockOffsets(b, file);
  const Bytes shortFile = truncate(file, offsets[1] + 8 + 100);
  std::vector<std::uint32_t> warned;
  EXPECT_EQ(errorStatus([&] {
              (void)expandReplay(shortFile, parseHeader(shortFile),
                                 [&](std::uint32_t index, std::string_view) { warned.push_back(index); });
            }),
            W3G_E_READ);
  EXPECT_EQ(warned, std::vector<std::uint32_t>{1});
}

struct CorruptionCase {
  const char* name;
  std::function<void(Bytes& data)> damage;  // applied to a block's zlib data
};

class CorruptBlock : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(CorruptBlock, WarnsAddsNothingAndTheNextBlocksAreRead) {
  for (const std::uint16_t build : {std::uint16_t{6059}, std::uint16_t{6117}}) {
    for (const std::uint32_t damaged : {0U, 1U, 3U}) {
      SCOPED_TRACE("build " + std::to_string(build) + ", block " + std::to_string(damaged));
      const ReplayBuilder b = fourBlocks(build);
      Bytes file = b.file();
      const std::size_t headerBytes = b.wideBlockHeaders() ? 12 : 8;
      const std::size_t at = blockOffsets(b, file)[damaged] + headerBytes;
      const std::size_t size = b.wideBlockHeaders() ? static_cast<std::size_t>(file[at - 12] | file[at - 11] << 8)
                                                    : static_cast<std::size_t>(file[at - 8] | file[at - 7] << 8);
      Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
      GetParam().damage(data);
      ASSERT_EQ(data.size(), size);
      std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(at));

      std::vector<std::uint32_t> warned;
      const ExpandResult r = expandReplay(file, parseHeader(file),
                                          [&](std::uint32_t index, std::string_view) { warned.push_back(index); });
      EXPECT_EQ(warned, std::vector<std::uint32_t>{damaged});
      EXPECT_EQ(r.damagedBlocks, 1U);
      EXPECT_EQ(r.blocksRead, 4U);
      Bytes expected = b.content();
      const auto from = static_cast<std::ptrdiff_t>(damaged * kGameBlockSize);
      expected.erase(expected.begin() + from,
                     expected.begin() + std::min<std::ptrdiff_t>(from + static_cast<std::ptrdiff_t>(kGameBlockSize),
                                                                 static_cast<std::ptrdiff_t>(expected.size())));
      EXPECT_EQ(r.stream, expected);
    }
  }
}

const CorruptionCase kCorruptions[] = {
    {"BadZlibHeader", [](Bytes& d) { d[0] = 0xFF; }},
    {"ZlibHeaderAskingForADictionary", [](Bytes& d) { d[1] = 0x20; }},  // 0x78 0x20: valid check, FDICT set
    {"InvalidDeflateBlockType", [](Bytes& d) { d[2] = 0x07; }},         // final block of type 3
    {"AllBytesGarbage", [](Bytes& d) { std::fill(d.begin(), d.end(), 0xFF); }},
    {"StoredBlockWithBadLength",
     [](Bytes& d) {
       // A stored block whose length and its complement disagree.
       const Bytes stored{0x78, 0x01, 0x00, 0x10, 0x00, 0x10, 0x00};
       std::copy(stored.begin(), stored.end(), d.begin());
     }},
};

INSTANTIATE_TEST_SUITE_P(Container, CorruptBlock, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<CorruptionCase>& p) { return p.param.name; });

TEST(ContainerBlocks, DamagedBlocksNeedNoWarningCallback) {
  const ReplayBuilder b = fourBlocks();
  Bytes file = b.file();
  file[blockOffsets(b, file)[2] + 8] = 0xFF;
  const ExpandResult r = expandReplay(file, parseHeader(file));
  EXPECT_EQ(r.damagedBlocks, 1U);
  const Bytes cut = truncate(b.file(), b.file().size() - 10);
  EXPECT_EQ(expandReplay(cut, parseHeader(cut)).damagedBlocks, 1U);
}

TEST(ContainerBlocks, FinishedAndUnfinishedStreamsGiveTheSameData) {
  const ReplayBuilder flushed = fourBlocks();
  ReplayBuilder finished = fourBlocks();
  finished.zlibEnding(ZlibEnding::Finish);
  const Bytes a = flushed.file();
  const Bytes b = finished.file();
  ASSERT_NE(a, b);
  EXPECT_EQ(expandReplay(a, parseHeader(a)).stream, expandReplay(b, parseHeader(b)).stream);
}

TEST(ContainerBlocks, DeclaredSizesAreNotTrusted) {
  // Neither the file size, the inflated size nor a block's inflated size
  // changes what is read.
  const ReplayBuilder b = fourBlocks();
  Bytes file = b.file();
  const auto expected = expandReplay(file, parseHeader(file)).stream;
  putU32(file, 32, 7);                  // c_size
  putU32(file, 40, 0xFFFFFFFFU);        // u_size
  putU16(file, b.headerSize() + 2, 1);  // the first block's inflated size
  EXPECT_EQ(expandReplay(file, parseHeader(file)).stream, expected);
}

}  // namespace
}  // namespace tessa::test
