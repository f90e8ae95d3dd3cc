// One application for all window tests: widgets need it to exist, and Qt
// allows one per process. The offscreen platform is the default, so the
// tests need no display; a run under Xvfb sets QT_QPA_PLATFORM=xcb.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "foundation/lang.h"
#include "foundation/log.h"

namespace {

/// Every test starts from the program's defaults: a language or a log mode
/// one test set must not change the texts another test reads.
class ResetBetweenTests final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    tessa::resetLanguageForTesting();
    tessa::resetDiagnosticsForTesting();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);  // gtest takes ownership
  return RUN_ALL_TESTS();
}
