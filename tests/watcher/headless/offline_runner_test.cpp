// The headless runner on small captures built here: the command line, the
// exit statuses, both capture formats, the packets it counts by signature,
// the log it collects, and a JSON document that stays valid whatever bytes
// the capture or the file name hold.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "watcher/capture/capture_file_writer.h"
#include "watcher/capture/frame_builder.h"
#include "watcher/headless/json_writer.h"
#include "watcher/headless/offline_runner.h"
#include "watcher/realms/bnet_resolver.h"
#include "watcher/recording/ccap_file.h"
#include "watcher/streams/tcp_segment_builder.h"

namespace tessa::watch {
namespace {

namespace json = ::tessa::test::json;
using test::protocolPacket;

// ---- the JSON writer ----------------------------------------------------------------------------

struct EscapeCase {
  const char* name;
  // Strings rather than char pointers, so that a case can hold a NUL byte when it is built with an
  // explicit length.
  std::string raw;
  std::string literal;  // what the writer must produce
  std::string decoded;  // what a JSON reader must read back
};

TEST(JsonWriter, EscapesEveryByteThatIsNotPlainText) {
  // The malformed cases break UTF-8 in different ways. C0 AF spells "/" (2F) in two bytes, ED A0
  // 80 would be U+D800 and F4 90 80 80 would be U+110000. ED and F4 do begin valid sequences, so a
  // check of the lead byte alone would let the last two through.
  const EscapeCase cases[] = {
      {"plain", "abc", R"("abc")", "abc"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", "a\"b\\c"},
      {"named controls", "\n\r\t\b\f", R"("\n\r\t\b\f")", "\n\r\t\b\f"},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")",
       std::string("\x00\x01\x1f\x7f", 4)},
      {"valid UTF-8 kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // A byte outside a valid sequence is written as the code point of its
      // value, so the reader sees Latin-1 for it.
      {"lone high byte", "a\xFFz", R"("a\u00ffz")", "a\xC3\xBFz"},
      {"overlong slash", "\xC0\xAF", R"("\u00c0\u00af")", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", R"("\u00ed\u00a0\u0080")", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")",
       "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"cut sequence at the end", "x\xE2\x82", R"("x\u00e2\u0082")", "x\xC3\xA2\xC2\x82"},
      {"continuation without lead", "\x80", R"("\u0080")", "\xC2\x80"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    appendJsonString(out, c.raw);
    EXPECT_EQ(out, c.literal);
    EXPECT_EQ(json::parse(out).asString(), c.decoded);
  }
}

// Empty and filled containers are mixed because commas depend on what came before: the list must
// read back as true, null, {} and [], four elements, and the member after it must still parse.
TEST(JsonWriter, NestsAndSeparatesValues) {
  TJsonWriter writer;
  writer.beginObject();
  writer.member("a", std::int32_t{-1});
  writer.key("list");
  writer.beginArray();
  writer.value(true);
  writer.null();
  writer.beginObject();
  writer.endObject();
  writer.beginArray();
  writer.endArray();
  writer.endArray();
  // 2^32 is the first value that does not fit 32 bits; cut to that width it would read back as 0.
  writer.member("n", std::uint64_t{4294967296ULL});
  writer.endObject();
  const json::Value doc = json::parse(writer.text());
  EXPECT_EQ(doc.at("a").asInt(), -1);
  ASSERT_EQ(doc.at("list").asArray().size(), 4U);
  EXPECT_TRUE(doc.at("list").asArray()[0].asBool());
  EXPECT_TRUE(doc.at("list").asArray()[1].isNull());
  EXPECT_EQ(doc.at("n").asInt(), 4294967296LL);
}

// ---- the command line -----------------------------------------------------------------------------

struct ArgumentCase {
  // The arguments alone, without the program's name in front.
  std::vector<std::string> args;
  bool accepted;
};

// Covers options without their value, an empty file name, --dns together with --no-dns, and a
// --local that is a host name instead of an address.
TEST(TessawatchArguments, AcceptsOnlyWellFormedCommandLines) {
  const ArgumentCase cases[] = {
      {{}, false},
      {{"--json"}, false},
      {{"--offline"}, false},
      {{"--offline", ""}, false},
      {{"--offline", "a.pcap"}, true},
      {{"--offline", "a.pcap", "--json", "--no-dns"}, true},
      {{"--offline", "a.pcap", "--dns", "127.0.0.1:5353"}, true},
      {{"--offline", "a.pcap", "--dns"}, false},
      {{"--offline", "a.pcap", "--dns", "127.0.0.1", "--no-dns"}, false},
      {{"--offline", "a.pcap", "--local", "192.168.1.2"}, true},
      {{"--offline", "a.pcap", "--local", "host.example"}, false},
      {{"--offline", "a.pcap", "--local"}, false},
      {{"--offline", "a.pcap", "--window"}, false},
      {{"a.pcap"}, false},
  };
  for (const ArgumentCase& c : cases) {
    // The joined arguments label a failure, since the cases carry no name of their own.
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const TParsedArguments parsed = parseTessawatchArguments(c.args);
    // Exactly one of the two is filled: options when the line is accepted, an error text when it
    // is refused.
    EXPECT_EQ(parsed.options.has_value(), c.accepted);
    EXPECT_EQ(parsed.error.empty(), c.accepted);
  }
  const TParsedArguments full =
      parseTessawatchArguments({"--offline", "f.ccap", "--json", "--local", "10.0.0.2", "--dns", "127.0.0.1"});
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(full.options);
  EXPECT_EQ(full.options->file, "f.ccap");
  EXPECT_TRUE(full.options->json);
  EXPECT_EQ(full.options->localAddress, "10.0.0.2");
  EXPECT_EQ(full.options->dnsServer, "127.0.0.1");
  EXPECT_FALSE(full.options->noDns);
}

// ---- runs on built captures --------------------------------------------------------------------------

struct ProgramResult {
  // Starts at -1, which is none of the statuses 0, 1 and 2 expected here.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program's entry function inside this process, with string streams for output and
// errors, so a test can check each of them apart from the other.
ProgramResult runProgram(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  ProgramResult result;
  result.status = runTessawatch(args, {}, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

/// A scratch file named as asked, removed when this goes.
class ScratchFile {
 public:
  // The process id in the name keeps test processes running at the same time off each other's
  // files. Nothing is created until write() is called.
  explicit ScratchFile(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)) {}
  ~ScratchFile() {
    // The overload with an error code reports failure without throwing, as a destructor must not
    // throw. A file that was never written is no error either.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would remove the file while the first owner still uses it.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Replaces earlier contents, and binary mode keeps the bytes as given. Empty input still creates
  // the file, which the empty capture case relies on.
  void write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

/// One connection's records: two packets in one segment each way, one
/// packet split over two segments, and a segment without payload.
std::vector<TPacketInfo> smallConversation() {
  // The result is five records holding four packets: FF 25 once, F7 01 twice in one segment, and
  // F7 0F once across two. The tests below rely on these figures, so a change here must be carried
  // into them.
  test::Flow flow;
  const auto twoPings = test::joined({protocolPacket(0xF7, 0x01, {1, 2, 3, 4}), protocolPacket(0xF7, 0x01, {5, 6, 7, 8})});
  const auto chat = protocolPacket(0xF7, 0x0F, {1, 2, 1, 0x10, 'h', 'i', 0});
  // Cut after five bytes, so the packet can only be counted once the tail has been joined to it.
  const std::vector<std::uint8_t> chatHead(chat.begin(), chat.begin() + 5);
  const std::vector<std::uint8_t> chatTail(chat.begin() + 5, chat.end());
  std::vector<TPacketInfo> records;
  records.push_back(flow.send(protocolPacket(0xFF, 0x25, {9, 9, 9, 9})));
  records.push_back(flow.receive(twoPings));
  records.push_back(flow.receive(chatHead, kTcpAck));
  records.push_back(flow.receive(chatTail));
  // Counts as a frame but adds no packet.
  records.push_back(flow.send({}, kTcpAck));
  return records;
}

// With noDns set the tests do not depend on a name server; the other options keep their defaults.
TOfflineOptions quietOptions(const std::filesystem::path& file) {
  TOfflineOptions options;
  options.file = file;
  options.noDns = true;
  return options;
}

TEST(OfflineRunner, CountsTheCutPacketsOfACapturedFileBySignature) {
  ScratchFile file("conversation.ccap");
  file.write(encodeCcap(smallConversation()));
  const TOfflineResult result = runOffline(quietOptions(file.path()));
  // Without an opened file the report has nothing to check, so the test stops here and prints the
  // error.
  ASSERT_TRUE(result.opened) << result.error;
  const TOfflineReport& report = result.report;
  EXPECT_EQ(report.format, "ccap");
  EXPECT_EQ(report.frames, 5U);
  EXPECT_EQ(report.cutPackets, 4U);
  const std::map<std::string, std::size_t> expected{{"F7 01", 2}, {"F7 0F", 1}, {"FF 25", 1}};
  EXPECT_EQ(report.packetsBySignature, expected);
  // The options named no local address, so the run worked it out from the records.
  EXPECT_EQ(report.localAddress, "192.168.1.20");
  EXPECT_TRUE(report.readError.empty());
  EXPECT_TRUE(report.dnsServer.empty());

  // Both forms are made from the one report already checked above, so a mismatch here lies in the
  // writing and not in the counting.
  const json::Value doc = json::parse(reportJson(report));
  const json::Value& counts = doc.at("packets_by_signature");
  ASSERT_EQ(counts.asObject().size(), 3U);
  EXPECT_EQ(counts.at("F7 01").asInt(), 2);
  EXPECT_EQ(counts.at("F7 0F").asInt(), 1);
  EXPECT_EQ(counts.at("FF 25").asInt(), 1);
  EXPECT_EQ(doc.at("frames").asInt(), 5);

  const std::string text = reportText(report);
  // The block is matched as a whole, which also fixes the order by signature and the heading's
  // (3), the number of different signatures rather than of packets.
  EXPECT_NE(text.find("Packets by signature (3)\n  F7 01  2\n  F7 0F  1\n  FF 25  1\n"), std::string::npos) << text;
}

TEST(OfflineRunner, ReadsAPcapFileOfTheSameConversation) {
  // The same payloads as Ethernet frames through libpcap's file format.
  test::TempFile file("headless_small");
  std::vector<test::FileRecord> records;
  // Each direction numbers its own bytes, and each counter grows by the payload just sent. The two
  // pings start at 5000, the first half of the chat packet follows right after them, and its
  // second half comes 5 further on. A gap or overlap would keep the halves from joining up.
  std::uint32_t localSeq = 1000;
  std::uint32_t remoteSeq = 5000;
  for (const TPacketInfo& packet : smallConversation()) {
    test::TcpHeaderFields tcp;
    test::IpHeaderFields ip;
    // The frames have no field for the direction; it shows only in which side is source and which
    // is destination.
    if (packet.outgoing) {
      tcp.sourcePort = 50123;
      tcp.destPort = 6112;
      tcp.seq = localSeq;
      localSeq += static_cast<std::uint32_t>(packet.data.size());
      ip.source = {192, 168, 1, 20};
      ip.dest = {10, 1, 2, 3};
    } else {
      tcp.sourcePort = 6112;
      tcp.destPort = 50123;
      tcp.seq = remoteSeq;
      remoteSeq += static_cast<std::uint32_t>(packet.data.size());
      ip.source = {10, 1, 2, 3};
      ip.dest = {192, 168, 1, 20};
    }
    // Only the low eight bits go into the header's flag byte.
    tcp.flags = static_cast<std::uint8_t>(packet.tcpFlags & 0xFF);
    records.push_back(test::fileRecord(test::ethernet(test::ipv4(ip, test::tcp(tcp, packet.data)))));
  }
  // The link type must match the framing above: DLT_EN10MB announces Ethernet headers.
  test::writeCaptureFile(file.path(), DLT_EN10MB, records);

  TOfflineOptions options = quietOptions(file.path());
  // Tells the reader which end is this machine, since the file itself does not say.
  options.localAddress = "192.168.1.20";
  const TOfflineResult result = runOffline(options);
  ASSERT_TRUE(result.opened) << result.error;
  EXPECT_EQ(result.report.format, "pcap");
  EXPECT_EQ(result.report.frames, 5U);
  const std::map<std::string, std::size_t> expected{{"F7 01", 2}, {"F7 0F", 1}, {"FF 25", 1}};
  // The same counts as from the ccap file, so the format must not affect how packets are cut.
  EXPECT_EQ(result.report.packetsBySignature, expected);
  EXPECT_EQ(result.report.localAddress, "192.168.1.20");
}

// Status 2 means the command line was refused, 1 that the file could not be read, 0 that it was
// read through.
TEST(OfflineRunner, ExitStatusesTellUsageMissingAndBrokenFiles) {
  ScratchFile garbage("garbage.pcap");
  garbage.write("this is no capture file at all");
  ScratchFile badCcap("bad.ccap");
  // A record claiming more data than the file holds, and nothing before it.
  std::string record(kCcapHeadSize, '\0');
  // These two bytes make the claimed size huge, while the file ends right after the record's head.
  record[39] = '\x7F';
  record[42] = '\x7F';
  badCcap.write(record);
  ScratchFile emptyCcap("empty.ccap");
  // Written although empty, so that the file exists. A ccap file without records is a valid
  // capture with nothing in it and gives status 0.
  emptyCcap.write("");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // A piece of the expected error text; not looked at when the status is 0.
    const char* errorPart;
  };
  const Case cases[] = {
      {"no arguments", {}, 2, "usage: tessawatch --offline FILE"},
      {"unknown option", {"--offline", "x", "--fast"}, 2, "unknown option: --fast"},
      {"missing file", {"--offline", "/nonexistent/capture.pcap", "--no-dns"}, 1, "no such file"},
      {"folder", {"--offline", std::filesystem::temp_directory_path().string(), "--no-dns"}, 1,
       "not a regular file"},
      {"no capture", {"--offline", garbage.path().string(), "--no-dns"}, 1, "cannot read the capture file"},
      {"broken capture file", {"--offline", badCcap.path().string(), "--no-dns"}, 1,
       "cannot read the capture file"},
      {"empty capture file", {"--offline", emptyCcap.path().string(), "--no-dns", "--json"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult run = runProgram(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Success leaves the error stream empty and prints a valid document; each of these failures
    // leaves the output empty, so a caller never gets half a document.
    if (c.status == 0) {
      EXPECT_TRUE(run.err.empty()) << run.err;
      EXPECT_NO_THROW((void)json::parse(run.out));
    } else {
      EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
      EXPECT_TRUE(run.out.empty());
    }
  }
}

// Unlike the broken file above, five whole records come before the bad one. They are still
// reported in a complete document, with status 1 and a message on the error stream.
TEST(OfflineRunner, ACaptureStoppedPartWayStillReportsWhatWasReadAndFails) {
  const std::string whole = encodeCcap(smallConversation());
  ScratchFile file("cut.ccap");
  // A record claiming far more data than remains stops the reading.
  std::string stopper(kCcapHeadSize, '\0');
  stopper[39] = '\xFF';
  stopper[40] = '\xFF';
  stopper[41] = '\xFF';
  stopper[42] = '\x0F';
  // The good records must come first, as reading stops at the bad one.
  file.write(whole + stopper);
  const ProgramResult run = runProgram({"--offline", file.path().string(), "--no-dns", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("could not be read to its end"), std::string::npos) << run.err;
  const json::Value doc = json::parse(run.out);
  EXPECT_EQ(doc.at("frames").asInt(), 5);
  EXPECT_FALSE(doc.at("read_error").asString().empty());
}

TEST(OfflineRunner, JsonStaysValidForAnyFileName) {
  // Quotes, a backslash, a control character and bytes that are not UTF-8
  // in the file name all reach the document.
  const std::string name = std::string("we\"ird\\na\tme\xFF\xC0.ccap");
  ScratchFile file(name);
  file.write(encodeCcap(smallConversation()));
  const ProgramResult run = runProgram({"--offline", file.path().string(), "--no-dns", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  json::Value doc;
  ASSERT_NO_THROW(doc = json::parse(run.out)) << run.out;
  const std::string read = doc.at("file").asString();
  // Searched for, not compared, since the temporary folder and the process id stand before it. FF
  // reads back as C3 BF and C0 as C3 80, the rest unchanged.
  EXPECT_NE(read.find("we\"ird\\na\tme\xC3\xBF\xC3\x80.ccap"), std::string::npos) << read;
  // Only presence is checked: readers of the document may count on these members even when a
  // capture has nothing for them.
  for (const char* member : {"realm", "games", "gamename", "mapname", "slots", "players", "events", "chat",
                             "ingame_chat", "channel_players", "listed_games", "log", "packets_by_signature"}) {
    EXPECT_NE(doc.find(member), nullptr) << member;
  }
}

TEST(OfflineRunner, WithoutANameServerTheLogSaysSoAndTheRunGoesOn) {
  ScratchFile file("nodns.ccap");
  file.write(encodeCcap(smallConversation()));
  // Not quietOptions(), because noDns would turn off the lookup this test is about. No server is
  // named and the resolv.conf path leads nowhere, so none can be found.
  TOfflineOptions options;
  options.file = file.path();
  options.resolvConf = (std::filesystem::temp_directory_path() / "tessa_no_such_resolv.conf").string();
  const TOfflineResult result = runOffline(options);
  ASSERT_TRUE(result.opened) << result.error;
  EXPECT_TRUE(result.report.dnsServer.empty());
  // Fatal, because front() on an empty log is undefined.
  ASSERT_FALSE(result.report.log.empty());
  EXPECT_EQ(result.report.log.front(), kNoDnsServerLine);
  EXPECT_EQ(result.report.frames, 5U);
}

TEST(OfflineRunner, ASilentNameServerDelaysTheRunOnlyByItsTimeout) {
  // Port 9 of this machine: nothing answers there.
  ScratchFile file("silent.ccap");
  file.write(encodeCcap(smallConversation()));
  TOfflineOptions options;
  options.file = file.path();
  options.dnsServer = "127.0.0.1:9";
  // Short, so that waiting for an answer costs the test little.
  options.dnsTimeout = std::chrono::milliseconds(300);
  // The steady clock does not jump when the system time is set, so the difference is real elapsed
  // time.
  const auto began = std::chrono::steady_clock::now();
  const TOfflineResult result = runOffline(options);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(result.opened) << result.error;
  // The server is reported as given, although it never answered.
  EXPECT_EQ(result.report.dnsServer, "127.0.0.1:9");
  EXPECT_EQ(result.report.frames, 5U);
  // Generous bound: this is a check against hanging, not a timing test.
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tessa::watch
