// The log in window mode: what a window is handed when it comes, which lines
// and status changes reach it, and that nothing reaches it once it has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/log.h"

namespace tessa {
namespace {

class RecordingSink final : public TLogSink {
 public:
  void appendLine(std::string_view line) override { text_.append(line).append("\r\n"); }
  void appendText(std::string_view text) override {
    text_.append(text);
    ++blocks;
  }
  void clearText() override {
    text_.clear();
    ++clears;
  }
  [[nodiscard]] std::string text() const override { return text_; }
  void setStatusLine(std::size_t index, std::string_view line) override { statuses.emplace_back(index, line); }

  int blocks = 0;
  int clears = 0;
  std::vector<std::pair<std::size_t, std::string>> statuses;

 private:
  std::string text_;
};

class LogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override {
    detachLogSink(sink_);
    resetDiagnosticsForTesting();
    enableLog();
  }
  RecordingSink sink_;
};

TEST_F(LogSinkTest, WindowGetsTheMemoryLogOnceAndTheStatusesSoFar) {
  linked_log("early");
  setStatus("storm.dll", "OK");
  EXPECT_TRUE(logInMemoryMode());
  EXPECT_TRUE(enableLog(sink_));
  EXPECT_FALSE(logInMemoryMode());
  EXPECT_EQ(sink_.text(), "early\r\n");
  EXPECT_EQ(sink_.statuses, (std::vector<std::pair<std::size_t, std::string>>{{0, "storm.dll : OK"}}));

  EXPECT_TRUE(enableLog(sink_));  // again: nothing handed twice
  EXPECT_EQ(sink_.blocks, 1);
  EXPECT_EQ(sink_.statuses.size(), 1U);
}

TEST_F(LogSinkTest, LinesAndStatusesGoToTheWindowWhileItIsThere) {
  EXPECT_FALSE(enableLog(sink_));  // nothing to show yet
  linked_log("  one ");
  linked_log("   ");
  setStatus("ijl15.dll", "ERROR");
  setStatus("IJL15.DLL", "OK");
  EXPECT_EQ(sink_.text(), "one\r\n");
  EXPECT_EQ(getLog(), "one\r\n");  // the window's text
  EXPECT_EQ(sink_.statuses,
            (std::vector<std::pair<std::size_t, std::string>>{{0, "ijl15.dll : ERROR"}, {0, "ijl15.dll : OK"}}));

  EXPECT_FALSE(disableLog());
  linked_log("muted");
  undisablelog();
  EXPECT_EQ(sink_.text(), "one\r\n");

  clearlog();
  EXPECT_EQ(sink_.clears, 1);
  EXPECT_EQ(getLog(), "");
}

TEST_F(LogSinkTest, AfterTheWindowGoesLinesStayInMemory) {
  enableLog(sink_);
  detachLogSink(sink_);
  linked_log("kept");
  setStatus("late", "value");
  EXPECT_EQ(sink_.text(), "");
  EXPECT_TRUE(sink_.statuses.empty());
  EXPECT_EQ(getLog(), "kept\r\n");

  RecordingSink other;
  detachLogSink(other);  // not the current window: changes nothing
  enableLog();
  EXPECT_TRUE(logInMemoryMode());
  EXPECT_EQ(getLog(), "kept\r\n");
}

TEST_F(LogSinkTest, ManyThreadsWriteWithoutLosingLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        linked_log("t" + std::to_string(t));
        setStatus("writer" + std::to_string(t), std::to_string(i));
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  const std::string log = getLog();
  EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), kThreads * kLines);
  const std::string status = StatusToText();
  EXPECT_EQ(static_cast<int>(std::count(status.begin(), status.end(), '\n')), kThreads);
}

}  // namespace
}  // namespace tessa
