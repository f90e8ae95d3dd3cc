#include "watcher/gui/qt_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <thread>
#include <vector>

namespace tessa::watch::gui {
namespace {

TEST(QtDispatcher, WorkPostedFromAnotherThreadRunsOnTheGuiThreadInOrder) {
  QObject owner;
  TQtDispatcher dispatcher(owner);
  std::vector<int> ran;
  std::atomic<bool> elsewhere{false};
  const std::thread::id gui = std::this_thread::get_id();
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      dispatcher.post([&, i] {
        if (std::this_thread::get_id() != gui) elsewhere = true;
        ran.push_back(i);
      });
    }
  });
  poster.join();
  EXPECT_TRUE(ran.empty()) << "posted work never runs inline";
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace tessa::watch::gui
