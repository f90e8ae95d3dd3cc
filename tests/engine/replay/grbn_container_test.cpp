// The "GRBN" container of later releases: a 128-byte header, a metadata
// area, then a classic replay. The carried replay loads exactly as the
// classic file would; a damaged container ends the load with its error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/log.h"
#include "support/replay_builder.h"
#include "support/scratch.h"

namespace tessa::test {
namespace {

using engine::ReplayError;
using engine::ReplayOptions;
using engine::TReplay;

// Returns the builder rather than finished bytes, so a test can still change the settings before
// calling file(); the damaged-block test sets a small block size this way.
ReplayBuilder sampleGame() {
  ReplayBuilder b;
  b.gameName("Carried game")
      .mapPath("Maps\\(2)Dalaran.w3x")
      .host(1, "Alice")
      .player(2, "Bob")
      .slot({.playerId = 1})
      .slot({.playerId = 2, .team = 1, .colour = 1})
      .startBlocks()
      .timeSlot(100, {{1, selectAction(1, std::vector<std::array<std::uint32_t, 2>>{{7, 7}})}})
      .timeSlot(250)
      .leave(0x01, 2, 0x07, 1);
  return b;
}

// A function of its own because ASSERT_TRUE leaves the function with a plain return and so needs a
// void one, which loadBytes is not. A failed write is recorded as a test failure, but the caller
// goes on.
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Goes through a real file because TReplay::load takes a path. The file is truncated on writing,
// so a test may reuse one name for many cases without old bytes staying behind a shorter file.
std::unique_ptr<TReplay> loadBytes(const ScratchFolder& folder, const std::string& name,
                                   std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = folder.path() / name;
  writeFile(path, bytes);
  // Emptied just before the load, so that getLog() afterwards holds the lines of this load and not
  // those of an earlier one in the same test.
  clearlog();
  return TReplay::load(path.string(), ReplayOptions{});
}

TEST(GrbnContainer, CarriedReplayIsFoundBehindTheMetadataArea) {
  const Bytes classic = sampleGame().file();
  // Comparing data pointers, not contents, shows that the result is a view into the given buffer.
  // The buffer therefore has to outlive the span.
  EXPECT_EQ(engine::classicReplayOf(classic).data(), classic.data()) << "a classic file is its own replay";
  EXPECT_EQ(engine::classicReplayOf(classic).size(), classic.size());
  for (const std::uint32_t area : {64U, 1024U, 51200U}) {
    SCOPED_TRACE(area);
    const Bytes grbn = grbnFile(classic, area);
    ASSERT_TRUE(engine::isGrbnFile(grbn));
    const std::span<const std::uint8_t> carried = engine::classicReplayOf(grbn);
    // The view starts after header and area: with the 128-byte header, an area of 64 puts it at
    // offset 192 and one of 1024 at offset 1152.
    EXPECT_EQ(carried.data(), grbn.data() + kGrbnHeaderBytes + area);
    // The form with four iterators also compares the lengths, so bytes left over behind the
    // carried replay would fail here.
    EXPECT_TRUE(std::equal(carried.begin(), carried.end(), classic.begin(), classic.end()));
  }
}

TEST(GrbnContainer, LoadsWithTheGameNameMapAndPlayersOfTheClassicFile) {
  const ScratchFolder folder("grbn");
  const Bytes classicBytes = sampleGame().file();
  const std::unique_ptr<TReplay> classic = loadBytes(folder, "classic.w3g", classicBytes);
  for (const std::uint32_t area : {64U, 51200U}) {
    SCOPED_TRACE(area);
    const std::unique_ptr<TReplay> grbn = loadBytes(folder, "grbn.w3g", grbnFile(classicBytes, area));
    EXPECT_EQ(getLog().find("not a correct replay header"), std::string::npos) << getLog();
    const engine::TGame& g = grbn->game();
    // Fatal, since the fields compared below mean little if the replay was not accepted.
    ASSERT_TRUE(g.IsReplayOk());
    EXPECT_EQ(g.name, "Carried game");
    EXPECT_EQ(g.name, classic->game().name);
    EXPECT_EQ(g.map, classic->game().map);
    EXPECT_EQ(g.host, classic->game().host);
    EXPECT_EQ(g.host, "Alice");
    EXPECT_EQ(g.timeLength, classic->game().timeLength);
    EXPECT_EQ(g.HumanPlayerCount, 2);
    // Fatal because the loop reads both lists with the same index; a shorter classic list would be
    // read past its end.
    ASSERT_EQ(grbn->players().size(), classic->players().size());
    for (std::int32_t i = 0; i < grbn->players().size(); ++i) {
      EXPECT_EQ(grbn->players().getItem(i).FName, classic->players().getItem(i).FName) << "player " << i;
      EXPECT_EQ(grbn->players().getItem(i).PlayerId, classic->players().getItem(i).PlayerId) << "player " << i;
    }
    EXPECT_EQ(grbn->inflatedSize(), classic->inflatedSize());
  }
}

// Every damaged container ends the load with a ReplayError whose status is
// not 0 and whose text (the log line of the load) names the fault.
TEST(GrbnContainer, DamagedContainersEndTheLoadWithTheirError) {
  constexpr std::uint32_t kArea = 1024;
  const Bytes classic = sampleGame().file();
  const Bytes good = grbnFile(classic, kArea);
  // Offset of the carried replay in the undamaged container: 128 + 1024 = 1152.
  const std::size_t start = kGrbnHeaderBytes + kArea;

  // Changes the declared size alone and leaves the area itself at 1024 bytes, so the loader looks
  // for the replay at a wrong offset.
  auto withArea = [&](std::uint32_t area) {
    Bytes b = good;
    putU32(b, kGrbnMetadataSizeOffset, area);
    return b;
  };
  // Keeps the header and metadata area as they are and replaces everything from the replay's
  // start, so the fault lies in the carried bytes.
  auto withCarried = [&](const Bytes& carried) {
    Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(start));
    b.insert(b.end(), carried.begin(), carried.end());
    return b;
  };
  // A fixed pattern (11, 48, 85, ...) instead of random bytes, so the case is the same on each
  // run.
  Bytes garbage(4096);
  for (std::size_t i = 0; i < garbage.size(); ++i) {
    garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }

  struct Case {
    const char* name;
    Bytes bytes;
    W3gStatus status;
    const char* text;
  };
  // The status separates two kinds of fault. A file shorter than header plus declared area is a
  // read error; once the area is complete, bytes that do not begin a replay are a format error.
  // Hence the cut at 1152 gives W3G_E_FORMAT although nothing follows, while the cut at 128 gives
  // W3G_E_READ. A size of 1025 skips the replay's first byte, and a size of 0 makes the metadata
  // stand where the replay is expected.
  const Case cases[] = {
      {"signature only", truncate(good, 4), W3G_E_READ, "ends inside its GRBN header"},
      {"header cut before the metadata size", truncate(good, 14), W3G_E_READ, "ends inside its GRBN header"},
      {"header cut one byte short", truncate(good, kGrbnHeaderBytes - 1), W3G_E_READ, "ends inside its GRBN header"},
      {"header only", truncate(good, kGrbnHeaderBytes), W3G_E_READ, "ends before its replay data"},
      {"cut inside the metadata stream", truncate(good, kGrbnHeaderBytes + 8), W3G_E_READ,
       "ends before its replay data"},
      {"cut at the end of the metadata area", truncate(good, start), W3G_E_FORMAT, "holds no replay"},
      {"metadata size beyond the file", withArea(0xFFFFFFFFU), W3G_E_READ, "ends before its replay data"},
      {"metadata size one past the replay start", withArea(kArea + 1), W3G_E_FORMAT, "holds no replay"},
      {"metadata size zero (the metadata stream is no replay)", withArea(0), W3G_E_FORMAT, "holds no replay"},
      {"carried bytes are garbage", withCarried(garbage), W3G_E_FORMAT, "holds no replay"},
      {"carried replay cut inside its first block header",
       withCarried(truncate(classic, kHeaderSizeV1 + 4)), W3G_E_READ, "inside the header of block 1"},
      {"carried replay declares no block",
       [&] {
         // Works on a copy, as the classic bytes are captured by reference and shared with the
         // other cases.
         Bytes c = classic;
         putU32(c, 44, 0);
         return withCarried(c);
       }(),
       W3G_E_OVERFLOW, "no data block"},
  };
  const ScratchFolder folder("grbn_damaged");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)loadBytes(folder, "damaged.w3g", c.bytes);
      ADD_FAILURE() << "the load succeeded";
    } catch (const ReplayError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
      // Guards the table as well: a case that listed W3G_OK by mistake would pass the line above
      // but not this one.
      EXPECT_NE(e.status(), W3G_OK);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

// The carried replay is held to the inflated size limit of a classic file:
// inflating stops there and the load ends with W3G_E_LIMIT.
TEST(GrbnContainer, CarriedReplayInflatingBeyondTheLimitEndsTheLoad) {
  constexpr std::size_t kBlock = 65535;  // the largest block the game writes
  // The content is one byte more than the limit, the smallest excess that must be refused. Zeros
  // compress well, so the file on disk stays small.
  const Bytes classic = ReplayBuilder{}
                            .version(10032)
                            .build(6105)
                            .blockSize(kBlock)
                            .padLastBlock(false)
                            .rawContent(Bytes(engine::kMaxInflatedSize + 1, 0))
                            .file();
  const ScratchFolder folder("grbn_limit");
  try {
    (void)loadBytes(folder, "huge.w3g", grbnFile(classic, 256));
    ADD_FAILURE() << "the load succeeded";
  } catch (const ReplayError& e) {
    EXPECT_EQ(e.status(), W3G_E_LIMIT) << e.what();
    EXPECT_NE(std::string(e.what()).find("exceed"), std::string::npos) << e.what();
  }
}

// How a load ended, for comparing two loads.
std::string outcome(const ScratchFolder& folder, const std::string& name, std::span<const std::uint8_t> bytes) {
  try {
    const std::unique_ptr<TReplay> replay = loadBytes(folder, name, bytes);
    // Block damage need not end a load, so the damaged block count and the log belong to the
    // outcome too; two loads that both succeed can still differ in them.
    return "loaded, damaged blocks " + std::to_string(replay->damagedBlocks()) + ", players " +
           std::to_string(replay->players().size()) + ", log: " + getLog();
  } catch (const ReplayError& e) {
    // The status is part of the text, so equal messages with different codes do not compare as
    // equal.
    return "ReplayError " + std::to_string(e.status()) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// Damage inside the carried replay's blocks is handled exactly as in a
// classic file.
TEST(GrbnContainer, DamagedBlocksOfTheCarriedReplayEndAsInAClassicFile) {
  // Small blocks spread the game over several, which gives the test a second block to damage.
  const Bytes classic = sampleGame().blockSize(64).file();
  // Each block has an 8-byte header in front of its compressed data.
  const std::size_t firstData = kHeaderSizeV1 + 8;
  Bytes corruptFirst = classic;
  // A zlib stream cannot begin with zero, since the low four bits of its first byte name the
  // method and must be 8.
  corruptFirst.at(firstData) = 0x00;
  Bytes corruptSecond = classic;
  // The first two bytes of a block header give the compressed size, low byte first: 0x2A 0x01
  // would be 298, putting the second block header 298 bytes after firstData.
  const std::size_t secondHeader = firstData + (std::size_t{classic[kHeaderSizeV1]} | (std::size_t{classic[kHeaderSizeV1 + 1]} << 8));
  corruptSecond.at(secondHeader + 8) = 0x00;
  const Bytes cases[] = {corruptFirst, corruptSecond, truncate(classic, classic.size() - 5),
                         truncate(classic, classic.size() / 2)};
  const ScratchFolder folder("grbn_blocks");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // The two loads use different file names, so the comparison below also relies on neither the
    // log nor the error text containing the name.
    const std::string asClassic = outcome(folder, "classic.w3g", cases[i]);
    const std::string asGrbn = outcome(folder, "grbn.w3g", grbnFile(cases[i], 512));
    EXPECT_EQ(asGrbn, asClassic);
    RecordProperty("outcome_" + std::to_string(i), asGrbn);
  }
}

}  // namespace
}  // namespace tessa::test
