// The batch's parts that need no process: its command line, the walk over
// folders, the output names, and the messages between parent and worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/batch/batch_files.h"
#include "console/batch/batch_protocol.h"
#include "console/console_driver.h"
#include "temp_folder.h"

namespace tessa {
namespace {

using test::TempFolder;
using Args = std::vector<std::string>;

// Brackets keep an empty argument visible in a failure trace: {"-j", ""} shows as "[-j][]".
std::string shown(const Args& args) {
  std::string text;
  for (const std::string& a : args) {
    text += "[" + a + "]";
  }
  return text;
}

// ---- command line ------------------------------------------------------------

TEST(BatchCommandLineTest, ReadsTheBatchOptions) {
  // One command line with the settings expected from it. A jobs value of 0 and a timeout of 120
  // are what the parser leaves when the option is absent. In these cases batch is true once there
  // is more than one path or one of -j, --timeout and --jsonl; a single folder, --json or --html
  // does not turn it on.
  struct Case {
    Args args;
    Args paths;
    bool batch;
    std::int32_t jobs;
    std::int32_t timeout;
    std::string jsonLines;
    bool json;
    bool html;
  };
  const Case cases[] = {
      {{"a.w3g"}, {"a.w3g"}, false, 0, 120, "", false, false},
      {{"a.w3g", "b.w3g"}, {"a.w3g", "b.w3g"}, true, 0, 120, "", false, false},
      {{"folder"}, {"folder"}, false, 0, 120, "", false, false},
      {{"-j", "4", "folder"}, {"folder"}, true, 4, 120, "", false, false},
      {{"folder", "-j", "1"}, {"folder"}, true, 1, 120, "", false, false},
      {{"--timeout", "2", "a.w3g"}, {"a.w3g"}, true, 0, 2, "", false, false},
      {{"--jsonl", "out.jsonl", "a.w3g"}, {"a.w3g"}, true, 0, 120, "out.jsonl", false, false},
      // The JSON and HTML reports are outputs of a single run as well.
      {{"--json", "a.w3g"}, {"a.w3g"}, false, 0, 120, "", true, false},
      {{"--html", "--json", "a.w3g"}, {"a.w3g"}, false, 0, 120, "", true, true},
      {{"-j", "2", "-tx", "x", "-n", "3", "y"}, {"x", "y"}, true, 2, 120, "", false, false},
      // Close spellings stay replay names, as every unknown parameter does.
      {{"-J", "--JSON", "--jsonl=x"}, {"-J", "--JSON", "--jsonl=x"}, true, 0, 120, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const ConsoleSettings s = parseCommandLine(c.args);
    EXPECT_EQ(s.replayPaths, c.paths);
    // The single-run name follows the last path, so {"a.w3g", "b.w3g"} gives "b.w3g". Calling
    // back() needs at least one path, so a case with an empty paths list cannot be added here.
    EXPECT_EQ(s.replayName, c.paths.back());
    EXPECT_EQ(s.batch(), c.batch);
    EXPECT_EQ(s.jobs, c.jobs);
    EXPECT_EQ(s.timeoutSeconds, c.timeout);
    EXPECT_EQ(s.jsonLinesFile, c.jsonLines);
    EXPECT_EQ(s.json, c.json);
    EXPECT_EQ(s.html, c.html);
    // -1 stands for no worker channel. It cannot be 0, because --worker accepts 0 as a channel
    // number.
    EXPECT_EQ(s.workerChannel, -1);
  }
}

TEST(BatchCommandLineTest, OptionWithoutAUsableValueIsAnError) {
  struct Case {
    Args args;
    std::string message;
  };
  // Start of the message for -j. With no value after the option the message ends here; with an
  // unusable value ", not '...'" follows, so an empty value still shows as a pair of quotes.
  const std::string jobs = "-j needs a number of worker processes from 1 to 1024";
  const std::string seconds = "--timeout needs a number of seconds from 1 to 604800";
  const Case cases[] = {
      {{"a.w3g", "-j"}, jobs},
      {{"-j", "many", "a.w3g"}, jobs + ", not 'many'"},
      {{"-j", "0", "a.w3g"}, jobs + ", not '0'"},
      {{"-j", "-2", "a.w3g"}, jobs + ", not '-2'"},
      {{"-j", "2x", "a.w3g"}, jobs + ", not '2x'"},
      {{"-j", "", "a.w3g"}, jobs + ", not ''"},
      {{"-j", "1025", "a.w3g"}, jobs + ", not '1025'"},
      {{"-j", "99999999999", "a.w3g"}, jobs + ", not '99999999999'"},
      {{"a.w3g", "--timeout"}, seconds},
      {{"--timeout", "1.5", "a.w3g"}, seconds + ", not '1.5'"},
      {{"--timeout", "0", "a.w3g"}, seconds + ", not '0'"},
      {{"a.w3g", "--jsonl"}, "--jsonl needs a file name"},
      {{"--worker"}, "--worker needs a channel number from 0 to 1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    try {
      (void)parseCommandLine(c.args);
      // ADD_FAILURE records the failure without leaving the function, so the remaining cases still
      // run. An exception of another type is not caught below and fails the test as a whole.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Both spellings print help, but only --help asks for the full text; -h must leave fullHelp off.
TEST(BatchCommandLineTest, HelpAndWorkerOptions) {
  const ConsoleSettings help = parseCommandLine({"--help"});
  EXPECT_TRUE(help.help);
  EXPECT_TRUE(help.fullHelp);
  EXPECT_FALSE(parseCommandLine({"-h"}).fullHelp);
  EXPECT_EQ(parseCommandLine({"--worker", "7"}).workerChannel, 7);
}

// ---- the walk ------------------------------------------------------------------

TEST(BatchFilesTest, ReplayExtensionInAnyCase) {
  // The whole extension has to match, whatever its case, and a name must stand before it: ".w3g"
  // alone does not count, nor does "w3g" without a dot.
  const std::pair<const char*, bool> cases[] = {
      {"game.w3g", true},   {"GAME.W3G", true}, {"a.W3g", true},     {".w3g", false},
      {"game.w3gx", false}, {"game.w3", false}, {"game.nwg", false}, {"w3g", false},
  };
  for (const auto& [name, replay] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(batch::hasReplayExtension(name), replay);
  }
}

TEST(BatchFilesTest, FoldersAreWalkedForReplaysWithoutFollowingLinks) {
  namespace fs = std::filesystem;
  const TempFolder tree;
  // A second tree, apart from the walked one, so that a followed link would bring elsewhere.w3g
  // into the result and be noticed.
  const TempFolder outside;
  fs::create_directories(tree.path() / "b" / "deep" / "deeper");
  fs::create_directories(tree.path() / "a");
  const std::string top = tree.write("top.w3g");
  const std::string upper = tree.write("a/UPPER.W3G");
  const std::string mixed = tree.write("b/deep/Mixed.W3g");
  const std::string deepest = tree.write("b/deep/deeper/z.w3g");
  tree.write("notes.txt");
  tree.write("b/game.w3g.xml");
  tree.write("b/game.w3gx");
  fs::create_directory(tree.path() / "folder.w3g");  // a folder with the extension is walked, not kept
  // Links, to a folder outside and to a replay inside, are not followed.
  outside.write("elsewhere.w3g");
  fs::create_directory_symlink(outside.path(), tree.path() / "b" / "link-to-folder");
  fs::create_symlink(top, tree.path() / "a" / "link.w3g");

  // The order is by byte value, not alphabetical: under b/deep, "Mixed.W3g" comes before
  // "deeper/z.w3g" because 'M' is 0x4D and 'd' is 0x64.
  EXPECT_EQ(batch::findReplays({tree.path().string()}), (std::vector<std::string>{upper, mixed, deepest, top}))
      << "sorted by name, byte by byte";

  // Named files are kept as named, whatever their extension or existence,
  // each once, and sorted with what the walk found.
  const std::string missing = (tree.path() / "missing.w3g").string();
  const std::string notes = (tree.path() / "notes.txt").string();
  const std::string link = (tree.path() / "a" / "link.w3g").string();
  // The replay in mixed is reached twice, once by name and once by walking b, and must be listed
  // once. The file link in a is kept because it is named; the walk above left the same link out.
  EXPECT_EQ(batch::findReplays({missing, (tree.path() / "b").string(), notes, mixed, link}),
            (std::vector<std::string>{link, mixed, deepest, missing, notes}));
  // A link named on the command line is the user's choice: the folder it
  // leads to is walked.
  EXPECT_EQ(batch::findReplays({(tree.path() / "b" / "link-to-folder").string()}),
            (std::vector<std::string>{(tree.path() / "b" / "link-to-folder" / "elsewhere.w3g").string()}));
  // The folder is empty, so walking it gives nothing. If its extension made it count as a replay,
  // the list would hold the folder itself.
  EXPECT_TRUE(batch::findReplays({(tree.path() / "folder.w3g").string()}).empty());
}

TEST(BatchFilesTest, ReplaysSharingAFileNameGetNumberedOutputs) {
  struct Case {
    std::vector<std::string> replays;
    std::vector<std::string> stems;
  };
  // The stems come back in the order of the replays. In the third case "game.w3g.2" is already the
  // first replay's own name, so the second "game.w3g" skips 2 and becomes "game.w3g.3". A
  // backslash separates folders just as a slash does.
  const Case cases[] = {
      {{"a/game.w3g", "b/other.w3g"}, {"game.w3g", "other.w3g"}},
      {{"a/game.w3g", "b/game.w3g", "c/game.w3g"}, {"game.w3g", "game.w3g.2", "game.w3g.3"}},
      // A replay whose own name is a numbered one keeps it; the number moves on.
      {{"a/game.w3g.2", "b/game.w3g", "c/game.w3g"}, {"game.w3g.2", "game.w3g", "game.w3g.3"}},
      {{"a\\game.w3g", "b/game.w3g"}, {"game.w3g", "game.w3g.2"}},
      // Names differing in case are different files here.
      {{"a/Game.w3g", "b/game.w3g"}, {"Game.w3g", "game.w3g"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch::outputStems(c.replays), c.stems);
  }
}

// ---- the messages --------------------------------------------------------------

TEST(BatchProtocolTest, RecordsComeBackAsSent) {
  // The name is built with an explicit length because a string made from the plain literal would
  // end at the zero byte after "dir/g", and the test would no longer show that such bytes survive
  // the trip.
  const batch::ReplayRequest request{
      .index = 41,
      .outputs = {.xml = true, .timesync = false, .json = true, .html = false, .jsonLine = true},
      .replayName = std::string("dir/g\0me \xE7\x8E\x8B.w3g", 17),
      .outputStem = "g.w3g.2"};
  EXPECT_EQ(batch::decodeRequest(batch::encodeRequest(request)), request);
  // The message has line ends and the last file name is empty, so an encoding that split the
  // record at line ends or dropped empty entries would not give back an equal result.
  const batch::ReplayResult result{.index = batch::kGreetingIndex,
                                   .status = 7,
                                   .message = "line one\r\nline two",
                                   .files = {"a.xml", "a.txt", ""},
                                   .jsonLine = "{\"a\":1}"};
  EXPECT_EQ(batch::decodeResult(batch::encodeResult(result)), result);
  // A refused record decodes to an empty optional, which never equals a value, so this also proves
  // that a record with nothing set is accepted.
  EXPECT_EQ(batch::decodeResult(batch::encodeResult({})), batch::ReplayResult{});
}

TEST(BatchProtocolTest, DamagedRecordsAreRefused) {
  const std::string result =
      batch::encodeResult({.index = 3, .status = 0, .message = "m", .files = {"f"}, .jsonLine = ""});
  // Every cut short of the whole record fails, as does anything after it.
  for (std::size_t size = 0; size < result.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(batch::decodeResult(result.substr(0, size)));
  }
  EXPECT_FALSE(batch::decodeResult(result + "x"));
  EXPECT_FALSE(batch::decodeRequest(result)) << "a result is no request";
  std::string hugeText = result;
  // The fixed offsets here and below tie the test to the encoded layout. A field added in front of
  // them moves what gets overwritten, and the offsets have to move with it.
  hugeText[9] = '\xFF';  // the message claims far more bytes than follow
  EXPECT_FALSE(batch::decodeResult(hugeText));
  // Starts from a default result because its message is empty. A message with text in it would
  // push the file count further along than the byte changed next.
  std::string manyFiles = batch::encodeResult({});
  manyFiles[13] = '\x7F';  // more files than any replay writes
  EXPECT_FALSE(batch::decodeResult(manyFiles));
  std::string request = batch::encodeRequest({});
  request[5] = '\x40';  // an output bit that does not exist
  EXPECT_FALSE(batch::decodeRequest(request));
}

TEST(BatchProtocolTest, FramesAreCutFromPiecesOfAnySize) {
  // The empty payload checks that a frame without content still counts as one, and the 70000 bytes
  // exceed both the largest piece size in the list but one and what a 16-bit length could hold.
  const std::string stream = batch::frame("first") + batch::frame("") + batch::frame(std::string(70000, 'x'));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    // The limit has to lie above the longest payload, 70000 bytes, or the reader would break on
    // it.
    batch::FrameReader reader(100000);
    std::vector<std::string> payloads;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.append(std::string_view(stream).substr(at, piece));
      // One piece can complete several frames, so the reader is drained after every append; with
      // the piece as long as the stream, a single append yields all three. The empty frame does
      // not end this loop, because an optional holding an empty string still tests true.
      while (std::optional<std::string> payload = reader.next()) {
        payloads.push_back(*payload);
      }
    }
    EXPECT_EQ(payloads, (std::vector<std::string>{"first", "", std::string(70000, 'x')}));
    // After the last piece nothing may be left over, neither the start of another frame nor an
    // error.
    EXPECT_FALSE(reader.partial());
    EXPECT_FALSE(reader.broken());
  }
}

TEST(BatchProtocolTest, FrameOverTheLimitBreaksTheReader) {
  // A payload of exactly 16 bytes still passes, so the limit itself is allowed.
  batch::FrameReader reader(16);
  reader.append(batch::frame(std::string(16, 'a')));
  EXPECT_EQ(reader.next(), std::string(16, 'a'));
  // Four bytes of all ones read as a length far above 16 in either byte order.
  reader.append(std::string("\xFF\xFF\xFF\xFF", 4) + "garbage");
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.broken());
  // This frame is well formed and within the limit. It is refused only because the reader stays
  // broken: once a length cannot be trusted, there is no telling where the next frame starts.
  reader.append(batch::frame("late"));
  EXPECT_FALSE(reader.next()) << "nothing is read after a broken frame";
}

}  // namespace
}  // namespace tessa
