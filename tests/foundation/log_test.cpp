#include "foundation/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace tessa {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }
};

// ---- log ---------------------------------------------------------------------------

TEST_F(LogTest, AddsTrimmedLinesEndedByCrLf) {
  linked_log("first");
  linked_log("  \tsecond \r\n");
  EXPECT_EQ(getLog(), "first\r\nsecond\r\n");
}

TEST_F(LogTest, BlankOrEmptyTextAddsNothing) {
  for (const char* text : {"", "  ", "\t\r\n", "\x01\x02"}) {
    linked_log(text);
  }
  EXPECT_EQ(getLog(), "");
}

TEST_F(LogTest, KeepsBlanksInsideALine) {
  linked_log("a   b");
  EXPECT_EQ(getLog(), "a   b\r\n");
}

TEST_F(LogTest, ClearlogEmptiesTheLog) {
  linked_log("x");
  clearlog();
  EXPECT_EQ(getLog(), "");
  linked_log("y");
  EXPECT_EQ(getLog(), "y\r\n");
}

TEST_F(LogTest, DisableLogStopsLoggingAndReportsThePreviousState) {
  EXPECT_FALSE(disableLog());
  EXPECT_TRUE(disableLog());
  linked_log("lost");
  EXPECT_EQ(getLog(), "");
  undisablelog();
  linked_log("kept");
  EXPECT_EQ(getLog(), "kept\r\n");
}

TEST_F(LogTest, EnableLogReenablesAndKeepsTheMemoryLog) {
  linked_log("before");
  (void)disableLog();
  enableLog();
  linked_log("after");
  EXPECT_EQ(getLog(), "before\r\nafter\r\n");
}

TEST_F(LogTest, CheckErrorReportsTheLastSystemError) {
  errno = 0;
  EXPECT_TRUE(CheckError());
  EXPECT_EQ(getLog(), "");

  errno = ENOENT;
  EXPECT_FALSE(CheckError(true));  // told not to log
  EXPECT_EQ(getLog(), "");

  errno = ENOENT;
  (void)disableLog();
  EXPECT_FALSE(CheckError());  // the log is off
  undisablelog();
  EXPECT_EQ(getLog(), "");

  errno = ENOENT;
  EXPECT_FALSE(CheckError());
  EXPECT_NE(getLog(), "");
  errno = 0;
}

// ---- status table ----------------------------------------------------------------------

TEST_F(LogTest, SetStatusTwiceKeepsOneEntryWithTheSecondValue) {
  setStatus("storm.dll", "ERROR: storm.dll could not be loaded");
  setStatus("storm.dll", "OK: storm.dll was loaded properly");
  EXPECT_EQ(StatusToText(), "storm.dll:OK: storm.dll was loaded properly\r\n");
}

TEST_F(LogTest, StatusNamesIgnoreCaseAndKeepFirstSpellingAndOrder) {
  setStatus("storm.dll", "a");
  setStatus("ijl15.dll", "b");
  setStatus("STORM.DLL", "c");
  EXPECT_EQ(StatusToText(), "storm.dll:c\r\nijl15.dll:b\r\n");
}

TEST_F(LogTest, EmptyStatusTableGivesEmptyText) {
  EXPECT_EQ(StatusToText(), "");
  setStatus("x", "");
  EXPECT_EQ(StatusToText(), "x:\r\n");
}

// ---- revision tags -----------------------------------------------------------------------

TEST_F(LogTest, RevisionOfTagReadsTheNumber) {
  struct Case {
    const char* tag;
    std::int32_t revision;
  };
  const Case cases[] = {
      {"$Rev: 1063 $", 1063},
      {"$Rev:1285$", 1285},
      {"$Rev: abc $", 0},  // letters count as 0
      {"$Rev: $", 0},
      {"no colon", 0},
      {"", 0},
      {"$Rev: 12x $", 0},
      {"$Rev: 99999999999 $", 0},  // too large for 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(revisionOfTag(c.tag), c.revision) << c.tag;
  }
}

TEST_F(LogTest, CheckSvnKeepsTheHighestRevision) {
  checkSvn("$Rev: 1285 $");
  checkSvn("$Rev: 1275 $");
  EXPECT_EQ(getHighRevSvn(), "1285");
  checkSvn("$Rev: letters $");
  EXPECT_EQ(getHighRevSvn(), "1285");
  checkSvn("$Rev: 1290 $");
  EXPECT_EQ(getHighRevSvn(), "1290");
}

TEST_F(LogTest, RevisionTextMarksUnitsNewerThanTheWorkingCopy) {
  EXPECT_EQ(revisionText("1285", "1285"), "1285");
  EXPECT_EQ(revisionText("1285", "1063"), "1063");
  EXPECT_EQ(revisionText("1285", "1290"), "1285-1290 (mixed)");
}

TEST_F(LogTest, RevisionTextOfThisBuild) {
  checkSvn("$Rev: 1063 $");
  EXPECT_EQ(revisionText(), getHighRevSvn());
  checkSvn("$Rev: 1300 $");
  EXPECT_EQ(revisionText(), "1285-1300 (mixed)");
}

// ---- step timings ------------------------------------------------------------------------

TEST_F(LogTest, TimingLineShowsSecondsAndMillisecondsOnly) {
  // 61.5 s: the whole minute is not shown.
  EXPECT_EQ(formatTimingLine(61'500, 2048, 16, "parsed"), "Time: 01:500 Memory :    2048 diff:      16 parsed");
  EXPECT_EQ(formatTimingLine(0, 0, 0, ""), "Time: 00:000 Memory :       0 diff:       0 ");
  EXPECT_EQ(formatTimingLine(9'007, 12345678, -3, "x"), "Time: 09:007 Memory : 12345678 diff:      -3 x");
}

TEST_F(LogTest, CalcTimingsWritesOnlyWhenOn) {
  enableTimings(false);
  EXPECT_FALSE(timingsEnabled());
  resetTimings();
  calcTimings("off");
  EXPECT_EQ(getLog(), "");

  enableTimings(true);
  resetTimings();
  calcTimings("step");
  const std::string log = getLog();
  EXPECT_EQ(log.rfind("Time: ", 0), 0U) << log;
  EXPECT_NE(log.find(" step\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tessa
