// Writes small seed inputs made here, one folder per fuzz target, so that
// every target starts from well-formed data even where the shared real
// files are absent, and so that the formats the shared folder lacks or
// keeps inside map archives (object modification files of every version,
// profile texts) are seeded too.
//
//   make_fuzz_seeds OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archives/picture_test_support.h"
#include "engine/archives/w3g_storm.h"
#include "support/map_tables.h"
#include "support/replay_builder.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/offline_source.h"
#include "watcher/framework/event_chain.h"
#include "watcher/recording/ccap_file.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A short two-player game with the common kinds of command blocks.
tessa::test::ReplayBuilder game() {
  using namespace tessa::test;
  const std::array<std::uint32_t, 2> units[] = {{0x1234, 0x1234}, {0x2345, 0x2345}};
  ReplayBuilder builder;
  builder.host(1, "Alice")
      .player(2, "Bob")
      .slot({.playerId = 1})
      .slot({.playerId = 2, .team = 1, .colour = 1})
      .slot({.status = 0})
      .lobbyChat(1, "gl hf")
      .startBlocks()
      .timeSlot(100, {{1, selectAction(1, units)}, {2, abilityAction(0x40, "hpea")}})
      .timeSlot(100, {{1, rightClickAction(100.0F, -200.0F)}, {2, pointOrderAction(0x40, "AHbz", 1.0F, 2.0F)}})
      .chat(1, 0, "noob")
      .timeSlot(250, {{2, minimapPingAction(5.0F, 6.0F)}})
      .chat(2, 4, "to the second slot")
      .checksum(0xDEADBEEF)
      .timeSlot(100)
      .leave(0x01, 2, 0x07, 1)
      .timeSlot(100)
      .leave(0x0C, 1, 0x09, 1);
  return builder;
}

void replaySeeds(const fs::path& folder) {
  write(folder / "classic_header.w3g", game().file());
  write(folder / "version0_header.w3g", game().headerVersion(0).version(26).file());
  write(folder / "wide_blocks.w3g", game().version(10032).build(6105).file());
  write(folder / "finished_zlib.w3g",
        game().zlibEnding(tessa::test::ZlibEnding::Finish).blockSize(64).padLastBlock(false).file());
  write(folder / "grbn_container.w3g", tessa::test::grbnFile(game().file(), 1024));
  // Platform records with account names (a list and a single message), and
  // an early 2.0 build whose action layout the blocks decide.
  const tessa::test::Bytes account = {0x0A, 0x0D, 0x08, 0x02, 0x12, 0x09, 'B', 'o', 'b', '#', '1', '2', '3', '4', '5'};
  const tessa::test::Bytes single = {0x08, 0x01, 0x12, 0x0A, 'A', 'l', 'i', 'c', 'e', '#', '2', '6', '0', '0'};
  write(folder / "platform_records.w3g", game()
                                             .version(10032)
                                             .build(6105)
                                             .platformRecord(0x39, 3, account)
                                             .platformRecord(0x38, 3, single)
                                             .platformRecord(0x38, 4, {0x08, 0x02})
                                             .file());
  write(folder / "release2_layout.w3g",
        game()
            .version(10100)
            .build(6115)
            .timeSlot(100, {{1, {0x77, 'n', 'a', 0x00, 'd', 0x00, 0xAA, 0xAA, 0xAA, 0xAA}}})
            .timeSlot(100, {{2, {0x77, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}}})
            .file());
}

void tableSeeds(const fs::path& folder) {
  using namespace tessa::test;
  write(folder / "units.slk", slkText({"unitID", "heroAbilList", "abilList"}, {{"Hpal", "AHhb,AHds", "Aatk"}, {"hfoo"}}));
  write(folder / "strings.txt",
        std::string_view("[Hpal]\r\nName=Paladin\r\nPropernames=Arthas,Uther\r\nArt=ReplaceableTextures\\"
                         "CommandButtons\\BTNHeroPaladin.blp\r\nUbertip=\"Warrior hero\"\r\n\r\n[hfoo]\r\nName=Footman\r\n"));
  write(folder / "units.w3u",
        objectModFile({{"hfoo", "", {{"unam", 3, "Guard"}, {"uhpm", 0, ""}}}},
                      {{"hfoo", "h000", {{"unam", 3, "Captain"}, {"uico", 3, "BTNCaptain.blp"}}}}));
  write(folder / "abilities.w3a",
        objectModFile({{"AHhb", "", {{"anam", 3, "Bright Light"}}}}, {{"AHhb", "A000", {{"atp1", 3, "Heal"}}}}, true));
  // The versions of the later editors: 2 (Frozen Throne to 1.32), 3 (1.33
  // on, the changes in flagged sets).
  write(folder / "units_v2.w3u", objectModFile({{"hfoo", "", {{"unam", 3, "Guard"}}}},
                                               {{"hfoo", "h000", {{"utub", 3, "Tip", "hfoo"}}}}, false, 2));
  write(folder / "abilities_v2.w3a",
        objectModFile({}, {{"AHhb", "A000", {{"anam", 3, "Heal"}, {"aart", 3, "BTNHeal.blp"}}}}, true, 2));
  write(folder / "units_v3.w3u",
        objectModFileWithSets({{"hfoo", "", {{0, {{"unam", 3, "Guard"}, {"uhpm", 0, ""}}}}}},
                              {{"hfoo", "h000", {{0, {{"unam", 3, "Captain"}}}, {1, {{"upro", 3, "Ann,Bea"}}}}}}));
  write(
      folder / "abilities_v3.w3a",
      objectModFileWithSets({}, {{"AHhb", "A000", {{0, {{"atp1", 3, "Heal - 1"}, {"acdn", 2, ""}}}, {2, {}}}}}, true));
  // The object modification files of the shared maps, as their editors
  // wrote them (the fuzzer's inputs are 64 KiB at most).
  const fs::path maps = fs::path(TESSA_SOURCE_DIR).parent_path() / "shared" / "data" / "maps";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(maps, error)) {
    std::string openError;
    const auto archive = tessa::engine::TMpqArchive::open(entry.path().string(), 0, openError);
    if (!archive) {
      continue;
    }
    for (const std::string_view prefix : {"war3map", "war3mapSkin"}) {
      for (const std::string_view extension : {".w3u", ".w3t", ".w3a"}) {
        const std::string name = std::string(prefix) + std::string(extension);
        const auto data = archive->readFile(name, 65536);
        if (data) {
          write(folder / (entry.path().stem().string() + "_" + name), *data);
        }
      }
    }
  }
}

void pictureSeeds(const fs::path& folder) {
  using namespace tessa::test;
  const auto pattern = [](std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<std::uint8_t>(x * 7 + y * 3 + static_cast<std::uint32_t>(c) * 50);
  };
  write(folder / "jpeg.blp", makeJpegBlp(24, 40, {encodeJpeg(24, 40, 4, pattern)}));
  write(folder / "jpeg_grey.blp", makeJpegBlp(16, 16, {encodeJpeg(16, 16, 1, pattern)}));
  write(folder / "palette.blp",
        makePaletteBlp(16, 8, {kRed, kGreen, kBlue}, std::vector<std::uint8_t>(128, 1)));
}

// An item list of two objects and an alternative map name.
constexpr std::string_view kSmallList =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<C3G_XML_FILE>\r\n"
    "  <FormatVersion>1</FormatVersion>\r\n  <SvnID>7</SvnID>\r\n  <MapName>Fuzz Map</MapName>\r\n"
    "  <MapVersion>1.0</MapVersion>\r\n  <MapCrc>01234567</MapCrc>\r\n  <MapImgName>fuzz.png</MapImgName>\r\n"
    "  <AltMapNameList>\r\n    <AltMapNameItem>Fuzz Map v2.w3x</AltMapNameItem>\r\n  </AltMapNameList>\r\n"
    "  <MaxLevelSkill>4</MaxLevelSkill>\r\n  <MaxLevelUltimate>1</MaxLevelUltimate>\r\n"
    "  <MaxLevelStats>10</MaxLevelStats>\r\n  <MaxLevelHero>25</MaxLevelHero>\r\n"
    "  <UseCustomUnits>-1</UseCustomUnits>\r\n"
    "  <ItemList>\r\n"
    "    <Item>\r\n      <Type>HERO</Type>\r\n      <Id>H000</Id>\r\n      <Name>\"Captain\"</Name>\r\n"
    "      <ProperNames>Ann,Bea</ProperNames>\r\n      <Cost>425</Cost>\r\n      <Art>BTNCaptain.blp</Art>\r\n"
    "      <RelatedTo>A000,A001</RelatedTo>\r\n      <Comment>&lt;made&gt; &amp; kept</Comment>\r\n    </Item>\r\n"
    "    <Item>\r\n      <Type>SKILL</Type>\r\n      <Id>A000</Id>\r\n      <Name>Heal</Name>\r\n    </Item>\r\n"
    "  </ItemList>\r\n"
    "</C3G_XML_FILE>\r\n";

void listSeeds(const fs::path& out) {
  write(out / "item_lists_fuzz" / "small_list.xml", kSmallList);
  // The XML target takes its first byte as a switch.
  write(out / "simple_xml_fuzz" / "small_list.xml", "0" + std::string(kSmallList));
  write(out / "simple_xml_fuzz" / "small_list_excluding.xml", "1" + std::string(kSmallList));
}

// Capture files: a handshake record without payload, a record carrying
// two protocol packets, and one cut short in its last field.
void captureFileSeeds(const fs::path& folder) {
  using tessa::watch::TPacketInfo;
  TPacketInfo empty;
  empty.frameLength = 54;
  empty.etherType = 0x0800;
  empty.ipSource = 0x0100000A;
  empty.ipDest = 0x0700A8C0;
  empty.portSource = 6112;
  empty.portDest = 50000;
  empty.protocol = 6;
  empty.tcpFlags = 0x12;
  empty.captureTime = tessa::watch::TDateTime::fromLocal(2009, 6, 15, 13, 45, 30, 250);
  TPacketInfo carrying = empty;
  carrying.tcpFlags = 0x18;
  carrying.outgoing = true;
  carrying.data = {0xF7, 0x0F, 0x06, 0x00, 0x01, 0x02, 0xFF, 0x25, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04};
  carrying.dataLength = static_cast<std::int32_t>(carrying.data.size());
  carrying.frameLength += carrying.dataLength;
  const std::vector<TPacketInfo> records = {empty, carrying};
  const std::string file = tessa::watch::encodeCcap(records);
  write(folder / "two_records.ccap", file);
  write(folder / "cut_last.ccap", std::string_view(file).substr(0, file.size() - 3));
}

// Decoder input: packets, each after one byte saying sent (1) or received
// (0). A joined game made here from end to end, every single shared
// protocol message both ways, and the protocol packets of each shared
// capture in the order they were cut.
void appendPacket(std::vector<std::uint8_t>& out, bool sent, std::uint8_t classByte, std::uint8_t id,
                  const std::vector<std::uint8_t>& body) {
  const auto length = static_cast<std::uint16_t>(body.size() + 4);
  out.push_back(sent ? 1 : 0);
  out.insert(out.end(), {classByte, id, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> joinedGameSeed() {
  std::vector<std::uint8_t> out;
  const std::vector<std::uint8_t> address = {2, 0, 0x17, 0xE0, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  auto text = [](std::vector<std::uint8_t> body, std::string_view value) {
    body.insert(body.end(), value.begin(), value.end());
    body.push_back(0);
    return body;
  };
  appendPacket(out, true, 0xFF, 0x22, text(text({1, 0, 0, 0, 2, 0, 0, 0}, "dota -ap"), ""));
  std::vector<std::uint8_t> join = text({1, 0, 0, 0, 2, 0, 0, 0, 0, 0xE0, 0x17, 3, 0, 0, 0}, "Joiner");
  join.insert(join.end(), {0, 0});
  join.insert(join.end(), address.begin(), address.end());
  appendPacket(out, true, 0xF7, 0x1E, join);
  std::vector<std::uint8_t> slots = {0x35, 0, 2};
  slots.insert(slots.end(), {1, 100, 2, 0, 0, 0, 1, 100, 0});
  slots.insert(slots.end(), {2, 255, 2, 0, 1, 1, 1, 100, 0});
  slots.insert(slots.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2});
  std::vector<std::uint8_t> slotsJoin = slots;
  slotsJoin.push_back(2);
  slotsJoin.insert(slotsJoin.end(), address.begin(), address.end());
  appendPacket(out, false, 0xF7, 0x04, slotsJoin);
  std::vector<std::uint8_t> info = text({2, 0, 0, 0, 1}, "Host");
  info.insert(info.end(), {1, 0});
  info.insert(info.end(), address.begin(), address.end());
  info.insert(info.end(), address.begin(), address.end());
  appendPacket(out, false, 0xF7, 0x06, info);
  appendPacket(out, false, 0xF7, 0x3D,
               [&] { auto b = text({1, 0, 0, 0}, "Maps\\Download\\DotA.w3x"); b.insert(b.end(), 12, 0x42); return b; }());
  appendPacket(out, false, 0xF7, 0x09, slots);
  appendPacket(out, false, 0xF7, 0x0A, {});
  appendPacket(out, false, 0xF7, 0x0B, {});
  appendPacket(out, false, 0xF7, 0x08, {1});
  appendPacket(out, false, 0xF7, 0x08, {2});
  // One action block: player 1 pauses the game.
  appendPacket(out, false, 0xF7, 0x0C, {100, 0, 0x12, 0x34, 1, 1, 0, 0x01});
  appendPacket(out, false, 0xF7, 0x0F, text({2, 1, 2, 1, 0x20, 0, 0, 0, 0}, "gl hf"));
  appendPacket(out, true, 0xF7, 0x46, {1, 0, 0, 0});
  appendPacket(out, false, 0xF7, 0x07, {1, 13, 0, 0, 0});
  appendPacket(out, true, 0xF7, 0x21, {7, 0, 0, 0});
  return out;
}

void decoderSeeds(const fs::path& folder) {
  write(folder / "joined_game.bin", joinedGameSeed());
  const fs::path shared = fs::path(TESSA_SOURCE_DIR).parent_path() / "shared" / "data";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(shared / "w3gs_packets", error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::uint8_t sent : {std::uint8_t{0}, std::uint8_t{1}}) {
      std::vector<std::uint8_t> seed{sent};
      seed.insert(seed.end(), bytes.begin(), bytes.end());
      write(folder / (entry.path().stem().string() + (sent != 0 ? "_sent.bin" : "_received.bin")), seed);
    }
  }
  for (const auto& entry : fs::directory_iterator(shared / "pcap", error)) {
    tessa::watch::TLoopDispatcher dispatcher;
    tessa::watch::TWatcherFramework framework{dispatcher, nullptr};
    const tessa::watch::TCaptureChain chain = tessa::watch::installCaptureChain(framework);
    std::vector<std::uint8_t> seed;
    std::size_t packets = 0;
    tessa::watch::TOfflineSource source(entry.path());
    (void)source.readAll([&](const tessa::watch::TPacketInfo& captured) {
      const auto cut = chain.capturer.processCaptured(captured);
      if (!cut) return;
      for (const tessa::watch::TpacketData& packet : *cut) {
        // The fuzzer takes 4,000 packets an input at most.
        if (packets++ >= 4'000) return;
        seed.push_back(packet.direction == tessa::watch::kDirectionSent ? 1 : 0);
        seed.insert(seed.end(), packet.data.begin(), packet.data.end());
      }
    });
    write(folder / (entry.path().stem().string() + ".bin"), seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  try {
    const fs::path out(argv[1]);
    replaySeeds(out / "replay_load_fuzz");
    tableSeeds(out / "map_tables_fuzz");
    pictureSeeds(out / "blp_fuzz");
    listSeeds(out);
    captureFileSeeds(out / "ccap_fuzz");
    decoderSeeds(out / "decoders_fuzz");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
