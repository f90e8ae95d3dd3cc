// Replay files come from anyone. A load either builds a replay, which then
// renders its report, or ends with one of the errors the library reports
// (ReplayError, ReadOverrun, ActionRangeError); any other outcome is a
// finding, and so is whatever the sanitizers catch.
//
// The blocks are zlib streams, so byte mutations of a whole file mostly just
// break the compression. Half of the mutations therefore work one layer
// down: the blocks are inflated, the inflated stream is mutated and the file
// is rebuilt around it with the same header, which takes the mutations into
// the game record, the player and slot records and the command blocks. An
// input that is not a replay at all is taken as an inflated stream and given
// a header, so that even an empty corpus reaches those readers. A file in
// the "GRBN" container is mutated in the classic replay it carries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/simple_xml.h"
#include "support/fuzz_support.h"
#include "support/replay_builder.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using namespace tessa::engine;

kb::TItemDetectorListHandler& itemLists() {
  // The shipped map folder, read only: without a game folder no list is
  // ever made from a map and written there.
  static kb::TItemDetectorListHandler handler;
  static const bool ready = [] {
    handler.setFolder(tessa::fuzz::sourcePath("data/map"));
    return true;
  }();
  (void)ready;
  return handler;
}

TSwearingList& swearing() {
  static TSwearingList list;
  static const bool ready = [] {
    list.add("noob", 5);
    return true;
  }();
  (void)ready;
  return list;
}

// `content` (a whole inflated stream) in a replay file whose header is
// `like`'s, or the builder's default header when there is none.
tessa::test::Bytes rebuild(const std::vector<std::uint8_t>& content, const THeader* like) {
  tessa::test::ReplayBuilder builder;
  if (like != nullptr) {
    builder.headerVersion(like->header_v).version(like->major_v).build(like->build_v).flags(like->flags)
        .length(like->length);
    if (like->header_v == 1 && like->ident.size() == 4) {
      builder.ident(like->ident);
    }
    if (like->header_v == 0) {
      builder.minorVersion(like->minor_v);
    }
  }
  builder.padLastBlock(false).rawContent(content);
  return builder.file();
}

// Mutates the inflated layer of `data`; 0 when that cannot be done here. A
// "GRBN" file keeps its container around the rebuilt classic replay.
std::size_t mutateInflated(std::uint8_t* data, std::size_t size, std::size_t maxSize) {
  std::vector<std::uint8_t> content;
  THeader header;
  bool isReplay = false;
  const std::span<const std::uint8_t> whole(data, size);
  const bool grbn = isGrbnFile(whole);
  std::uint32_t metadataArea = 0;
  try {
    const std::span<const std::uint8_t> classic = classicReplayOf(whole);
    if (grbn) {
      metadataArea = static_cast<std::uint32_t>(classic.data() - whole.data() - kGrbnHeaderSize);
    }
    header = parseHeader(classic);
    isReplay = isReplayHeaderOk(header);
    if (isReplay) {
      const ExpandResult expanded = expandReplay(classic, header);
      content.assign(expanded.stream.begin(), expanded.stream.end());
    } else {
      content.assign(data, data + size);
    }
  } catch (const std::exception&) {
    return 0;
  }
  const std::size_t used = content.size();
  content.resize(used + used / 8 + 64);
  content.resize(LLVMFuzzerMutate(content.data(), used, content.size()));
  tessa::test::Bytes file;
  try {
    file = rebuild(content, isReplay ? &header : nullptr);
    if (grbn) {
      file = tessa::test::grbnFile(file, metadataArea);
    }
  } catch (const std::exception&) {
    return 0;
  }
  if (file.size() > maxSize) {
    return 0;
  }
  std::copy(file.begin(), file.end(), data);
  return file.size();
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0) {
    if (const std::size_t mutated = mutateInflated(data, size, maxSize)) {
      return mutated;
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessa::fuzz::resetLog();
  const std::string path = tessa::fuzz::writeScratchFile("fuzz.w3g", tessa::fuzz::bytes(data, size));
  ReplayOptions options;
  options.actionDefinitions = &tessa::fuzz::shippedActionDefinitions();
  options.itemLists = &itemLists();
  options.swearing = &swearing();
  options.orangeAfk = 2000;
  options.redAfk = 4000;
  std::unique_ptr<TReplay> replay;
  try {
    replay = TReplay::load(path, options);
  } catch (const ReplayError&) {
    return 0;
  } catch (const tessa::ReadOverrun&) {
    return 0;
  } catch (const ActionRangeError&) {
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay_load_fuzz: the load ended with an unexpected error: %s\n", e.what());
    std::abort();
  }
  const std::unique_ptr<tessa::TSimpleXML> report(replay->generateXMLReport(0, 1));
  (void)report->toString(0);
  TRGame game{};
  (void)replay->getTRGame(&game);
  return 0;
}
