// The report pages of real games as a browser shows them: a 1v1 melee, a
// ten-player DotA game and a 2.0 game from the shared replays, made into
// pages, photographed by headless Chromium into the build's screenshots
// folder, and checked: the picture is not blank, and the players' names
// are in the page the browser built. Chromium opens only these file://
// pages, which use nothing from outside, with its network features off.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/report_html.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "engine/replay/w3g_replay.h"
#include "engine/report/w3g_report.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "support/definitions.h"
#include "support/run_program.h"
#include "support/shared_data.h"
#include "temp_folder.h"

namespace tessa {
namespace {

namespace fs = std::filesystem;

fs::path screenshotDir() {
  if (const char* dir = std::getenv("TESSA_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return fs::path(TESSA_OUT_DIR).parent_path() / "screenshots";
}

bool chromiumAvailable() {
  static const bool available = test::runProgram({"chromium", "--version"}, true).exitStatus == 0;
  return available;
}

/// Chromium's headless command line for one page: a profile of its own,
/// nothing fetched in the background, and the sandbox off only where it
/// cannot run (as root).
std::vector<std::string> chromium(const fs::path& profile, const std::vector<std::string>& task, const fs::path& page) {
  std::vector<std::string> argv = {"chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                   // The pages are files of ours; should anything
                                   // still ask for a host, no name but the
                                   // loopback's resolves, and no proxy is used.
                                   "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--no-proxy-server",
                                   "--user-data-dir=" + profile.string(), "--window-size=1280,2000"};
  if (::geteuid() == 0) {
    argv.emplace_back("--no-sandbox");
  }
  argv.insert(argv.end(), task.begin(), task.end());
  argv.push_back("file://" + page.string());
  return argv;
}

/// The distinct colours of a PNG file (up to `enough`), read with libpng;
/// empty when the file is no PNG.
std::set<std::uint32_t> coloursOf(const fs::path& file, std::size_t enough) {
  std::set<std::uint32_t> colours;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
    return colours;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return colours;
  }
  for (std::size_t i = 0; i + 2 < pixels.size() && colours.size() < enough; i += 3) {
    colours.insert(static_cast<std::uint32_t>(pixels[i]) << 16 | static_cast<std::uint32_t>(pixels[i + 1]) << 8 |
                   pixels[i + 2]);
  }
  return colours;
}

/// A 64 by 64 picture in the colours of a button icon, written with libpng.
void writeIcon(const fs::path& file) {
  fs::create_directories(file.parent_path());
  constexpr int kSide = 64;
  std::vector<png_byte> pixels(static_cast<std::size_t>(kSide * kSide * 3));
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      png_byte* p = &pixels[static_cast<std::size_t>((y * kSide + x) * 3)];
      const bool frame = x < 4 || y < 4 || x >= kSide - 4 || y >= kSide - 4;
      p[0] = frame ? png_byte{200} : static_cast<png_byte>(40 + 2 * x);
      p[1] = frame ? png_byte{170} : static_cast<png_byte>(60 + y);
      p[2] = frame ? png_byte{60} : static_cast<png_byte>(160 - x);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0) << file;
}

/// `text` as a serialised page writes it in a text node.
std::string asPageText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

struct Game {
  const char* kind;  // names the screenshot
  const char* replay;
};

class ReportPageScreenshot : public ::testing::TestWithParam<Game> {};

TEST_P(ReportPageScreenshot, ShowsThePlayersOfTheGame) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const Game& game = GetParam();
  const fs::path replayFile = test::replaysDir() / game.replay;
  if (!fs::exists(replayFile)) {
    GTEST_SKIP() << replayFile << " is not among the shared replays; skipping";
  }
  if (!chromiumAvailable()) {
    GTEST_SKIP() << "chromium (Debian package chromium) is not on the search path; no screenshots";
  }

  // The report as tessacmd writes it: basic information and the chat.
  engine::kb::TItemDetectorListHandler lists;
  lists.setFolder(TESSA_SOURCE_DIR "/data/map");
  engine::ReplayOptions options;
  options.actionDefinitions = &test::shippedActionDefinitions();
  options.itemLists = &lists;
  const std::unique_ptr<engine::TReplay> replay = engine::TReplay::load(replayFile.string(), options);
  clearlog();
  const std::string report = engine::buildXMLReportText(*replay, {true, true}, engine::reportGenDate());

  // Laid out as beside the programs: the report folder, the stylesheet
  // folder and an empty icon folder side by side.
  const test::TempFolder folder;
  fs::create_directories(folder.path() / "xml-report");
  fs::create_directories(folder.path() / "img");
  fs::create_directories(folder.path() / "profile");
  // One hero's icon is there (a picture drawn here), the others are not:
  // the page shows a picture where it has one and the name elsewhere.
  for (std::int32_t i = 1; i < replay->players().size(); ++i) {
    const engine::TPlayer& p = replay->players().getItem(i);
    if (!p.heroList.empty() && p.heroList.front() != nullptr && !p.heroList.front()->art.empty()) {
      writeIcon(folder.path() / "img" / engine::kb::convertIconPath(p.heroList.front()->art));
      break;
    }
  }
  const fs::path page = folder.path() / "xml-report" / (fs::path(game.replay).filename().string() + ".html");
  std::ofstream(page, std::ios::binary) << reportToHtml(report,
                                                        TESSA_SOURCE_DIR "/data/xml-style/simple-replay-report.xsl");

  fs::create_directories(screenshotDir());
  const fs::path shot = screenshotDir() / (std::string("report-") + game.kind + ".png");
  fs::remove(shot);
  const test::ProgramRun photo =
      test::runProgram(chromium(folder.path() / "profile", {"--screenshot=" + shot.string()}, page), true);
  ASSERT_EQ(photo.exitStatus, 0) << "chromium could not take the screenshot";
  ASSERT_TRUE(fs::exists(shot)) << shot;
  // A page, not a blank: the dark background, the text, the players'
  // colours and the chart's lines.
  EXPECT_GE(coloursOf(shot, 64).size(), 64U) << shot << " looks blank";

  const test::ProgramRun dom = test::runProgram(chromium(folder.path() / "profile", {"--dump-dom"}, page), true);
  ASSERT_EQ(dom.exitStatus, 0);
  ASSERT_NE(dom.output.find("<h2>Players</h2>"), std::string::npos) << dom.output.substr(0, 2000);
  int named = 0;
  for (std::int32_t i = 1; i < replay->players().size(); ++i) {
    const engine::TPlayer& p = replay->players().getItem(i);
    if (p.BanlistPlayerId == 0 || p.Slot_status != 2) {
      continue;  // a player number without a player, or an open slot
    }
    const std::string name = xmlDeEnc(p.getName());
    EXPECT_NE(dom.output.find(asPageText(name)), std::string::npos) << "player " << name << " is not on the page";
    ++named;
  }
  EXPECT_GE(named, 2);
  RecordProperty("screenshot", shot.string());
}

INSTANTIATE_TEST_SUITE_P(SharedReplays, ReportPageScreenshot,
                         ::testing::Values(Game{"melee", "PBug90__w3gjs/ced_vs_lyn.w3g"},
                                           Game{"dota", "zhangbo2008__DOTAexitingReplay/极限翻盘.w3g"},
                                           Game{"2_0", "PBug90__w3gjs/2.0.2-Replay.w3g"}),
                         [](const ::testing::TestParamInfo<Game>& p) { return std::string(p.param.kind); });

}  // namespace
}  // namespace tessa
