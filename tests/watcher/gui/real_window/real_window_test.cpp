// The watcher's window on a real X server (the test command starts an Xvfb
// of its own): a shared capture played through the whole watcher at full
// speed, the tabs photographed through the server, and the lists read back
// from the widgets and held against the headless watcher's document for the
// same file. On the offscreen platform these tests skip: its pictures are
// drawn by Qt alone, not by a server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/color.h"
#include "foundation/rich_colorer.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/demo_capture.h"
#include "support/shared_data.h"
#include "watcher/gui/main/main_test_support.h"
#include "watcher/headless/headless_test_support.h"
#include "watcher/gui/main/main_window.h"
#include "watcher/gui/markup/markup_delegate.h"

namespace tessa::watch::gui {
namespace {

using test::waitFor;

namespace json = ::tessa::test::json;
using test::FileSources;
using test::TempFolder;
using ::tessa::test::strings;
using ::tessa::test::texts;

const std::filesystem::path kProgramFolder = TESSA_OUT_DIR;

std::filesystem::path screenshotDir() {
  if (const char* dir = std::getenv("TESSA_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') return dir;
  return kProgramFolder.parent_path() / "screenshots";
}

/// Runs the GUI thread for `span` (queued deliveries land meanwhile).
void runFor(std::chrono::milliseconds span) {
  waitFor([] { return false; }, span);
}

/// A program folder of the test's own: the built library, maps and
/// pictures linked in, the settings copied (the window saves its settings
/// there, and the built ones stay as they are).
class ProgramFolder {
 public:
  ProgramFolder() : folder_("realwindow") {
    for (const auto& entry : std::filesystem::directory_iterator(kProgramFolder)) {
      const std::filesystem::path target = folder_.path() / entry.path().filename();
      if (entry.path().filename() == "ini") {
        std::filesystem::copy(entry.path(), target,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
      } else {
        std::filesystem::create_symlink(entry.path(), target);
      }
    }
  }
  [[nodiscard]] const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
};

std::string plain(const QString& markup) { return TRichColorer::plainText(markup.toStdString()); }

std::vector<std::string> nonEmptyLines(const QListWidget& box) {
  std::vector<std::string> lines;
  for (int i = 0; i < box.count(); ++i) {
    if (!box.item(i)->text().isEmpty()) lines.push_back(plain(box.item(i)->text()));
  }
  return lines;
}

std::vector<std::string> memoLines(const QPlainTextEdit& memo) {
  std::vector<std::string> lines;
  if (memo.document()->isEmpty()) return lines;
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
    lines.push_back(block.text().toStdString());
  }
  return lines;
}

/// Distinct colours on a coarse grid: a blank picture has one or two.
std::size_t colourCount(const QImage& picture) {
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 5) {
    for (int x = 0; x < picture.width(); x += 5) colours.insert(picture.pixel(x, y) & 0xFFFFFFU);
  }
  return colours.size();
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
      GTEST_SKIP() << "the window runs on the \"" << QGuiApplication::platformName().toStdString()
                   << "\" platform, not on an X server: scripts/xvfb-run-tests.sh runs these tests under Xvfb";
    }
    ASSERT_TRUE(std::filesystem::exists(kProgramFolder / "tessawatch")) << "tessawatch is not built";
    ASSERT_TRUE(std::filesystem::exists(kProgramFolder / "libtessacore.so")) << "tessacore is not built";
  }

  /// The capture's path; skips when the shared captures are absent.
  static std::filesystem::path sharedCapture(const char* name) {
    return ::tessa::test::sharedDir() / "data" / "pcap" / name;
  }

  /// The headless watcher's document for `capture`.
  static json::Value headless(const std::filesystem::path& capture) { return ::tessa::test::watchOffline(capture); }


  /// The window as the program makes it, shown, with `capture` played
  /// through it at full speed until its lists stop changing.
  void openAndPlay(const std::filesystem::path& capture, const std::function<bool()>& filled) {
    TMainWindowOptions options = test::testOptions(programFolder_.path(), sources_);
    options.loadTessacore = true;  // the live replay's own events need the engine
    options.resolveRealms = false;
    window_ = std::make_unique<TformLookoutMain>(std::move(options));
    window_->showAtStart();
    window_->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(window_->playCaptureFile(capture));
    ASSERT_TRUE(waitFor([&] { return !window_->playingCaptureFile(); }, std::chrono::seconds(60)))
        << "the file was still being read after a minute";
    ASSERT_TRUE(waitFor(filled, std::chrono::seconds(10))) << "the window never showed the file's last facts";
    // The chain delivers every 250 ms: the lists are settled once two
    // deliveries have passed without a change.
    const auto snapshot = [&] {
      std::vector<std::string> all = nonEmptyLines(*window_->EventBox);
      for (auto& line : nonEmptyLines(*window_->PlayerBox)) all.push_back(std::move(line));
      for (auto& line : memoLines(*window_->MemoInGameChat)) all.push_back(std::move(line));
      all.push_back(window_->EdHost->text().toStdString());
      return all;
    };
    std::vector<std::string> before = snapshot();
    for (int round = 0; round < 20; ++round) {
      runFor(std::chrono::milliseconds(600));
      std::vector<std::string> now = snapshot();
      if (now == before) return;
      before = std::move(now);
    }
    FAIL() << "the window's lists kept changing after the file ended";
  }

  /// The window with `tab` shown, as the X server has it; saved as `name`.
  QImage photograph(QWidget* tab, const QString& name) {
    window_->PageControl->setCurrentWidget(tab);
    window_->raise();
    window_->activateWindow();
    runFor(std::chrono::milliseconds(300));
    QImage picture = window_->screen()->grabWindow(window_->winId()).toImage();
    if (picture.isNull() || colourCount(picture) <= 2) {
      ADD_FAILURE() << "the server's picture of the window is blank; the window's own drawing is kept instead";
      picture = window_->grab().toImage();
    }
    EXPECT_EQ(picture.size(), window_->size() * window_->devicePixelRatio());
    const std::filesystem::path dir = screenshotDir();
    std::filesystem::create_directories(dir);
    const QString file = QString::fromStdString((dir / name.toStdString()).string());
    EXPECT_TRUE(picture.save(file, "PNG")) << file.toStdString();
    return picture;
  }

  /// How many pixels of the item's row, in its leading `width` pixels, have
  /// exactly the colour `rgb`.
  static int pixelsOfColour(const QImage& picture, const TformLookoutMain& window, const QListWidget& box,
                            int row, int width, QColor rgb) {
    const QRect item = box.visualItemRect(box.item(row));
    const QPoint origin = box.viewport()->mapTo(&window, item.topLeft());
    int found = 0;
    for (int y = origin.y(); y < origin.y() + item.height(); ++y) {
      for (int x = origin.x(); x < origin.x() + width && x < picture.width(); ++x) {
        if (y >= 0 && y < picture.height() && QColor(picture.pixel(x, y)) == rgb) ++found;
      }
    }
    return found;
  }

  ProgramFolder programFolder_;
  FileSources sources_;
  std::unique_ptr<TformLookoutMain> window_;
};

TEST_F(RealWindow, OneVersusOneGameShowsWhatTheHeadlessWatcherReports) {
  const std::filesystem::path capture = sharedCapture("w3l_onevsone-game.pcap");
  if (!std::filesystem::exists(capture)) {
    GTEST_SKIP() << capture.string() << " is absent: the shared captures are not here";
  }
  const json::Value doc = headless(capture);
  const std::vector<std::string> events = texts(doc.at("events"), "text");
  ASSERT_FALSE(events.empty());
  ASSERT_NO_FATAL_FAILURE(openAndPlay(capture, [&] {
    const int count = window_->EventBox->count();
    return window_->EdHost->text() == QString::fromStdString(doc.at("hostname").asString()) && count > 0 &&
           plain(window_->EventBox->item(count - 1)->text()) == events.back() &&
           window_->MemoInGameChat->document()->blockCount() >=
               static_cast<int>(doc.at("ingame_chat").asArray().size());
  }));

  // The game's fields.
  EXPECT_EQ(window_->EdGameName->text().toStdString(), doc.at("gamename").asString());
  EXPECT_EQ(window_->EdHost->text().toStdString(), doc.at("hostname").asString());
  EXPECT_EQ(window_->EdMap->text().toStdString(), doc.at("mapname").asString());
  EXPECT_EQ(window_->EdRealm->text().toStdString(), doc.at("realm").asString());
  // Every event, in order: the window's lines show the event texts as the
  // document has them (it adds only their times, which the lines lack).
  EXPECT_EQ(nonEmptyLines(*window_->EventBox), events);
  // A ladder game: its slot table holds no slots, so no slot line names a
  // player (the players are named by the events).
  EXPECT_TRUE(doc.at("slots").asArray().empty());
  EXPECT_TRUE(nonEmptyLines(*window_->PlayerBox).empty());
  for (const json::Value& player : doc.at("players").asArray()) {
    const std::string& name = player.at("name").asString();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [&](const std::string& event) { return event.find(name) != std::string::npos; }))
        << name;
  }
  // The chats and the channel.
  EXPECT_EQ(memoLines(*window_->MemoInGameChat), texts(doc.at("ingame_chat"), "line"));
  EXPECT_EQ(memoLines(*window_->MemoChatLog), texts(doc.at("chat"), "line"));
  EXPECT_EQ(nonEmptyLines(*window_->channelPlayerbox), strings(doc.at("channel_players")));

  const QImage snooping = photograph(window_->War3Snooping, QStringLiteral("tessawatch_snooping.png"));
  EXPECT_GT(colourCount(snooping), 3U) << "the snooping tab is drawn";
  const QImage messages = photograph(window_->MessageSheet, QStringLiteral("tessawatch_messages.png"));
  EXPECT_GT(colourCount(messages), 3U) << "the messages tab is drawn";
  EXPECT_NE(snooping, messages);
}

TEST_F(RealWindow, LobbySlotsShowThePlayersInTheirColours) {
  const std::filesystem::path capture = sharedCapture("wc3samples_lobby_join.pcapng");
  if (!std::filesystem::exists(capture)) {
    GTEST_SKIP() << capture.string() << " is absent: the shared captures are not here";
  }
  const json::Value doc = headless(capture);
  std::vector<const json::Value*> occupied;
  for (const json::Value& slot : doc.at("slots").asArray()) {
    if (!slot.at("player_name").asString().empty()) occupied.push_back(&slot);
  }
  ASSERT_EQ(occupied.size(), 2U) << "the lobby's two players";
  ASSERT_NO_FATAL_FAILURE(openAndPlay(capture, [&] {
    return window_->EdHost->text() == QString::fromStdString(doc.at("hostname").asString()) &&
           nonEmptyLines(*window_->PlayerBox).size() == doc.at("slots").asArray().size();
  }));
  EXPECT_EQ(window_->EdMap->text().toStdString(), doc.at("mapname").asString());
  EXPECT_EQ(window_->EdGameName->text().toStdString(), doc.at("gamename").asString());
  EXPECT_EQ(nonEmptyLines(*window_->EventBox), texts(doc.at("events"), "text"));
  EXPECT_EQ(nonEmptyLines(*window_->PlayerBox).size(), doc.at("slots").asArray().size());
  // The players' addresses are known but not shown.
  for (const json::Value& player : doc.at("players").asArray()) {
    for (const std::string& line : nonEmptyLines(*window_->PlayerBox)) {
      EXPECT_EQ(line.find(player.at("ip").asString()), std::string::npos) << line;
      EXPECT_EQ(line.find(std::to_string(player.at("port").asInt())), std::string::npos) << line;
    }
  }

  const QImage picture = photograph(window_->War3Snooping, QStringLiteral("tessawatch_lobby_slots.png"));
  // Each player's line: its slot number, its name and its team, the number
  // drawn on the player's colour.
  for (const json::Value* slot : occupied) {
    const auto number = static_cast<int>(slot->at("number").asInt());
    const std::string& name = slot->at("player_name").asString();
    SCOPED_TRACE(name);
    int row = -1;
    for (int i = 0; i < window_->PlayerBox->count(); ++i) {
      if (plain(window_->PlayerBox->item(i)->text()).find(name) != std::string::npos) row = i;
    }
    ASSERT_GE(row, 0) << "no slot line names " << name;
    const std::string line = plain(window_->PlayerBox->item(row)->text());
    const std::string numberText = std::to_string(number + 1);
    EXPECT_EQ(line.rfind("[" + std::string(numberText.size() < 2 ? " " : "") + numberText + "]", 0), 0U) << line;
    const std::int64_t team = slot->at("team").asInt();
    const std::string teamText = team == 0 ? "[Sentinels]" : team == 1 ? "[Scourges ]" : "[T:";
    EXPECT_NE(line.find(teamText), std::string::npos) << line;

    const auto colour = static_cast<std::uint8_t>(slot->at("colour").asInt());
    const QColor expected = colorFromBgr(w3gGetColor(3, colour));
    // The colour square is the line's first few characters.
    const int square = window_->PlayerBox->fontMetrics().horizontalAdvance(QStringLiteral("[ 1]"));
    const int rowHeight = window_->PlayerBox->visualItemRect(window_->PlayerBox->item(row)).height();
    const int found = pixelsOfColour(picture, *window_, *window_->PlayerBox, row, square, expected);
    EXPECT_GT(found, square * rowHeight / 4)
        << "the slot number of " << name << " is not drawn on " << expected.name().toStdString() << " ("
        << slot->at("colour_name").asString() << ")";
  }
}

TEST_F(RealWindow, ChannelChatFillsTheMessagesTab) {
  const std::filesystem::path capture = sharedCapture("w3l_account-creation.pcap");
  if (!std::filesystem::exists(capture)) {
    GTEST_SKIP() << capture.string() << " is absent: the shared captures are not here";
  }
  const json::Value doc = headless(capture);
  const std::vector<std::string> chat = texts(doc.at("chat"), "line");
  ASSERT_FALSE(chat.empty());
  ASSERT_NO_FATAL_FAILURE(openAndPlay(capture, [&] {
    const std::vector<std::string> shown = memoLines(*window_->MemoChatLog);
    return !shown.empty() && shown.back() == chat.back();
  }));
  EXPECT_EQ(memoLines(*window_->MemoChatLog), chat);
  EXPECT_EQ(window_->EdGameName->text().toStdString(), doc.at("gamename").asString());
  // A new game empties the window's event list; the document keeps every
  // game's events: the window shows the last game's, the document's tail.
  const std::vector<std::string> shownEvents = nonEmptyLines(*window_->EventBox);
  const std::vector<std::string> events = texts(doc.at("events"), "text");
  ASSERT_FALSE(shownEvents.empty());
  ASSERT_LE(shownEvents.size(), events.size());
  EXPECT_EQ(shownEvents, std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(shownEvents.size()),
                                                  events.end()));
  EXPECT_EQ(shownEvents.front(), "Hosting: lalala") << "the last game starts the list";
  // The channel's lines name the players (a line adds the player's delay).
  const std::vector<std::string> channel = nonEmptyLines(*window_->channelPlayerbox);
  const std::vector<std::string> names = strings(doc.at("channel_players"));
  ASSERT_EQ(channel.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(channel[i].rfind(names[i], 0), 0U) << channel[i] << " vs " << names[i];
  }
  // The listed games in the list's order on both sides.
  EXPECT_EQ(nonEmptyLines(*window_->GameListBox), strings(doc.at("listed_games")));
  const QImage messages = photograph(window_->MessageSheet, QStringLiteral("tessawatch_messages_channel.png"));
  EXPECT_GT(colourCount(messages), 3U);
}

// Our own demo capture holds every part at once: the channel and its chat,
// a lobby of four in their colours, the game's events and both chats.
TEST_F(RealWindow, TheDemoCaptureFillsEveryList) {
  const std::filesystem::path capture = programFolder_.path() / "demo.pcap";
  ::tessa::test::saveDemoCapture(capture);
  const json::Value doc = headless(capture);
  const std::vector<std::string> events = texts(doc.at("events"), "text");
  const std::vector<std::string> chat = texts(doc.at("ingame_chat"), "line");
  ASSERT_FALSE(events.empty());
  ASSERT_FALSE(chat.empty());
  ASSERT_NO_FATAL_FAILURE(openAndPlay(capture, [&] {
    const int count = window_->EventBox->count();
    return count > 0 && plain(window_->EventBox->item(count - 1)->text()) == events.back() &&
           memoLines(*window_->MemoInGameChat).size() == chat.size();
  }));
  EXPECT_EQ(window_->EdGameName->text().toStdString(), doc.at("gamename").asString());
  EXPECT_EQ(window_->EdHost->text().toStdString(), doc.at("hostname").asString());
  EXPECT_EQ(window_->EdMap->text().toStdString(), doc.at("mapname").asString());
  EXPECT_EQ(nonEmptyLines(*window_->EventBox), events);
  EXPECT_EQ(memoLines(*window_->MemoInGameChat), chat);
  EXPECT_EQ(memoLines(*window_->MemoChatLog), texts(doc.at("chat"), "line"));
  // One slot line per slot, each naming its player.
  const std::vector<std::string> lines = nonEmptyLines(*window_->PlayerBox);
  ASSERT_EQ(lines.size(), doc.at("slots").asArray().size());
  std::size_t named = 0;
  for (const json::Value& slot : doc.at("slots").asArray()) {
    const std::string& name = slot.at("player_name").asString();
    if (name.empty()) continue;
    ++named;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(name) != std::string::npos; }))
        << name;
  }
  EXPECT_EQ(named, 4U);

  EXPECT_GT(colourCount(photograph(window_->War3Snooping, QStringLiteral("tessawatch_demo_snooping.png"))), 6U)
      << "four players' colours and their teams'";
  EXPECT_GT(colourCount(photograph(window_->MessageSheet, QStringLiteral("tessawatch_demo_messages.png"))), 3U);
}

}  // namespace
}  // namespace tessa::watch::gui
