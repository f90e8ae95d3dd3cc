// Damaged real replays: cut at many lengths and with bytes changed by fixed
// seeds. The container, and the whole load after it, end with a result or
// with their error, never in any other way (the sanitizer build watches for
// memory faults and leaks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

namespace fs = std::filesystem;

// Small replays of different versions and both block header layouts.
const char* const kVictims[] = {
    "efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g",  // 1.01, version 0 header
    "stasrusnak__warcraft3_replay_parser/6.w3g",                 // 1.26
    "efskap__warcrumb/2pLan.w3g",                                // 1.32, wide block headers
    "PBug90__w3gjs/goldmine test.w3g",                           // 2.0
};

constexpr std::size_t kEveryCutBelow = 200;
constexpr std::size_t kStrideCuts = 300;
constexpr std::uint64_t kSeeds = 300;

/// The damaged files made from one replay: every cut in its first 200 bytes,
/// cuts at a stride across the rest, and seeded changes (half of them in the
/// header and first block header, half anywhere).
struct Variant {
  std::string name;
  Bytes bytes;
};

std::vector<Variant> variantsOf(const Bytes& file) {
  std::vector<Variant> out;
  for (std::size_t n = 0; n < std::min(kEveryCutBelow, file.size()); ++n) {
    out.push_back({"cut " + std::to_string(n), truncate(file, n)});
  }
  const std::size_t stride = std::max<std::size_t>(1, file.size() / kStrideCuts);
  for (std::size_t n = kEveryCutBelow; n < file.size(); n += stride) {
    out.push_back({"cut " + std::to_string(n), truncate(file, n)});
  }
  const std::size_t head = std::min<std::size_t>(file.size(), kHeaderSizeV1 + 12);
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const std::size_t count = 1 + seed % 8;
    Bytes changed;
    if (seed % 2 == 0) {
      changed = mutate(std::span(file).first(head), seed, count);
      changed.insert(changed.end(), file.begin() + static_cast<std::ptrdiff_t>(head), file.end());
    } else {
      changed = mutate(file, seed, count);
    }
    out.push_back({"seed " + std::to_string(seed), std::move(changed)});
  }
  return out;
}

class DamagedReplay : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    TESSA_REQUIRE_SHARED_REPLAYS();
    const ReplaySource* source = findReplay(GetParam());
    ASSERT_NE(source, nullptr) << GetParam() << " is not in the replay list";
    file_ = readFileBytes(source->path());
  }

  Bytes file_;
};

TEST_P(DamagedReplay, ContainerEndsWithAResultOrItsError) {
  std::size_t results = 0;
  std::size_t errors = 0;
  for (const Variant& v : variantsOf(file_)) {
    SCOPED_TRACE(v.name);
    try {
      const engine::THeader h = engine::parseHeader(v.bytes);
      std::uint32_t warnings = 0;
      const engine::ExpandResult r =
          engine::expandReplay(v.bytes, h, [&](std::uint32_t, std::string_view) { ++warnings; });
      EXPECT_EQ(warnings, r.damagedBlocks);
      EXPECT_LE(r.blocksRead, h.blocks);
      EXPECT_LE(r.stream.size(), engine::kMaxInflatedSize);
      ++results;
    } catch (const engine::ReplayError& e) {
      EXPECT_NE(e.status(), W3G_OK);
      ++errors;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
  }
  RecordProperty("results", static_cast<int>(results));
  RecordProperty("errors", static_cast<int>(errors));
}

TEST_P(DamagedReplay, FullLoadEndsWithAReplayOrAnError) {
  const ScratchFolder scratch("tessa_bad_input");
  const std::string name = (scratch.path() / "damaged.w3g").string();
  engine::ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  std::size_t loaded = 0;
  std::size_t errors = 0;
  for (const Variant& v : variantsOf(file_)) {
    SCOPED_TRACE(v.name);
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(v.bytes.data()), static_cast<std::streamsize>(v.bytes.size()));
      ASSERT_TRUE(out.good());
    }
    try {
      const std::unique_ptr<engine::TReplay> replay = engine::TReplay::load(name, options);
      ASSERT_NE(replay, nullptr);
      EXPECT_LE(replay->damagedBlocks(), replay->game().header.blocks);
      ++loaded;
    } catch (const engine::ReplayError& e) {
      EXPECT_NE(e.status(), W3G_OK);
      ++errors;
    } catch (const ReadOverrun&) {
      // Malformed data that cannot be read: the export reports it as such.
      ++errors;
    } catch (const engine::ActionRangeError&) {
      // Action data that cannot be cut: reported the same way.
      ++errors;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    clearlog();
  }
  RecordProperty("loaded", static_cast<int>(loaded));
  RecordProperty("errors", static_cast<int>(errors));
}

INSTANTIATE_TEST_SUITE_P(Shared, DamagedReplay, ::testing::ValuesIn(kVictims),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::to_string(p.index) + "_" + testNameFor(p.param);
                         });

// The builder's own replays need no shared folder: the same damage to a
// demo game exercises the record and block readers after the container.
TEST(DamagedDemoReplay, FullLoadEndsWithAReplayOrAnError) {
  const Bytes file = meleeDemoGame(3).file();
  const ScratchFolder scratch("tessa_bad_input");
  const std::string name = (scratch.path() / "demo.w3g").string();
  engine::ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  // Damage the inflated content too, then wrap it in a sound container.
  std::vector<Variant> variants = variantsOf(file);
  const Bytes content = meleeDemoGame(3).content();
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    variants.push_back({"content seed " + std::to_string(seed),
                        ReplayBuilder{}.rawContent(mutate(content, seed, 1 + seed % 4)).file()});
  }
  for (std::size_t n = 0; n < content.size(); n += 3) {
    variants.push_back({"content cut " + std::to_string(n), ReplayBuilder{}.rawContent(truncate(content, n)).file()});
  }
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(v.bytes.data()), static_cast<std::streamsize>(v.bytes.size()));
      ASSERT_TRUE(out.good());
    }
    try {
      (void)engine::TReplay::load(name, options);
    } catch (const engine::ReplayError&) {
    } catch (const ReadOverrun&) {
    } catch (const engine::ActionRangeError&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    clearlog();
  }
}

}  // namespace
}  // namespace tessa::test
