// The log window: lines from other threads shown on the GUI thread, the
// status list, the memory log handed over once, clearing, closing, and the
// panel moved onto another window's tab.
#include "watcher/gui/log/form_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lang.h"
#include "foundation/log.h"

namespace tessa::watch::gui {
namespace {

class FormLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
    enableLog();
  }
  void TearDown() override {
    window_.reset();
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
    enableLog();
  }

  TFormLog& window() {
    if (!window_) {
      window_ = std::make_unique<TFormLog>();
    }
    return *window_;
  }

  /// Runs the GUI thread's events until `done` holds (or a generous bound).
  template <typename Pred>
  static bool settle(Pred done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > 10000) {
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }

  static QStringList memoLines(const TFormLog& w) {
    const QString text = w.memo()->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
  }

  static QStringList statusLines(const TFormLog& w) {
    QStringList lines;
    for (int i = 0; i < w.statusList()->count(); ++i) {
      lines << w.statusList()->item(i)->text();
    }
    return lines;
  }

  std::unique_ptr<TFormLog> window_;
};

TEST_F(FormLogTest, ControlsCarryTheirNamesAndTexts) {
  TFormLog& w = window();
  EXPECT_EQ(w.windowTitle(), "FormLog");
  EXPECT_EQ(w.objectName(), "FormLog");
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(w.panel()->objectName(), "Panel1");
  EXPECT_EQ(w.editLog1()->objectName(), "EditLog1");
  EXPECT_EQ(w.editLog1()->text(),
            "If you have to report specifics bugs  and that this window shows some hints, report this log window "
            "content.");
  EXPECT_EQ(w.editLog2()->objectName(), "EditLog2");
  EXPECT_FALSE(w.editLog2()->text().isEmpty());
  EXPECT_EQ(w.statusList()->objectName(), "LogStatus");
  EXPECT_EQ(w.memo()->objectName(), "LogMemo");
  EXPECT_EQ(w.clearButton()->objectName(), "btnClear");
  EXPECT_EQ(w.clearButton()->text(), "Clear");
  EXPECT_TRUE(w.memo()->isReadOnly());
}

TEST_F(FormLogTest, MemoryLogIsHandedOverOnceAndTheWindowComesUpWithText) {
  linked_log("before the window");
  TFormLog& w = window();
  EXPECT_FALSE(w.isVisible());
  w.attach();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(logInMemoryMode());
  linked_log("  after the window  ");
  w.attach();  // a second time shows nothing twice
  ASSERT_TRUE(settle([&] { return memoLines(w).size() == 2; }));
  EXPECT_EQ(memoLines(w), (QStringList{"before the window", "after the window"}));
  EXPECT_EQ(getLog(), "before the window\r\nafter the window\r\n");
}

TEST_F(FormLogTest, AnEmptyLogDoesNotBringTheWindowUp) {
  TFormLog& w = window();
  w.attach();
  EXPECT_FALSE(w.isVisible());
  linked_log("a line");  // adding a line does not bring it up either
  ASSERT_TRUE(settle([&] { return memoLines(w).size() == 1; }));
  EXPECT_FALSE(w.isVisible());
}

TEST_F(FormLogTest, LinesFromOtherThreadsArriveOnTheGuiThreadInFull) {
  TFormLog& w = window();
  w.attach();
  constexpr int kThreads = 3;
  constexpr int kLines = 400;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        linked_log("thread " + std::to_string(t) + " line " + std::to_string(i));
        if (i % 100 == 0) {
          setStatus("writer " + std::to_string(t), std::to_string(i));
        }
      }
    });
  }
  // The GUI thread keeps showing lines while the writers write.
  const bool complete = settle([&] { return memoLines(w).size() == kThreads * kLines; });
  for (std::thread& writer : writers) {
    writer.join();
  }
  ASSERT_TRUE(complete);
  ASSERT_TRUE(settle([&] { return w.statusList()->count() == kThreads; }));
  // Each thread's lines keep their order.
  const QStringList lines = memoLines(w);
  for (int t = 0; t < kThreads; ++t) {
    int expected = 0;
    for (const QString& line : lines) {
      if (line.startsWith(QStringLiteral("thread %1 ").arg(t))) {
        EXPECT_EQ(line, QStringLiteral("thread %1 line %2").arg(t).arg(expected));
        ++expected;
      }
    }
    EXPECT_EQ(expected, kLines);
  }
  const std::string log = getLog();
  EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), kThreads * kLines);
  for (const QString& status : statusLines(w)) {
    EXPECT_TRUE(status.endsWith(" : 300")) << status.toStdString();
  }
}

TEST_F(FormLogTest, StatusListKeepsOneLinePerEntry) {
  setStatus("storm.dll", "ERROR: storm.dll could not be loaded");
  TFormLog& w = window();
  w.attach();
  setStatus("ijl15.dll", "OK: ijl15.dll was loaded properly");
  setStatus("STORM.DLL", "OK: storm.dll was loaded properly");
  ASSERT_TRUE(settle([&] { return w.statusList()->count() == 2 && statusLines(w)[0].contains("OK"); }));
  EXPECT_EQ(statusLines(w), (QStringList{"storm.dll : OK: storm.dll was loaded properly",
                                         "ijl15.dll : OK: ijl15.dll was loaded properly"}));
  EXPECT_EQ(StatusToText(),
            "storm.dll:OK: storm.dll was loaded properly\r\nijl15.dll:OK: ijl15.dll was loaded properly\r\n");
}

TEST_F(FormLogTest, ClearingEmptiesTheWindowAndTheLog) {
  TFormLog& w = window();
  w.attach();
  linked_log("one");
  linked_log("two");
  ASSERT_TRUE(settle([&] { return memoLines(w).size() == 2; }));
  QTest::mouseClick(w.clearButton(), Qt::LeftButton);
  EXPECT_TRUE(w.memo()->toPlainText().isEmpty());
  EXPECT_EQ(getLog(), "");
  linked_log("three");
  ASSERT_TRUE(settle([&] { return memoLines(w).size() == 1; }));
  clearlog();
  ASSERT_TRUE(settle([&] { return w.memo()->toPlainText().isEmpty(); }));
  EXPECT_EQ(getLog(), "");
}

TEST_F(FormLogTest, ClosingStopsTheLogAndDestroyingGivesItBackToMemory) {
  TFormLog& w = window();
  w.attach();
  w.show();
  w.close();
  linked_log("not logged");
  EXPECT_EQ(getLog(), "");
  EXPECT_TRUE(disableLog());
  undisablelog();
  linked_log("logged again");
  ASSERT_TRUE(settle([&] { return memoLines(w).size() == 1; }));

  window_.reset();  // no line may reach a window that is gone
  undisablelog();
  linked_log("kept in memory");
  QCoreApplication::processEvents();
  EXPECT_EQ(getLog(), "kept in memory\r\n");
}

TEST_F(FormLogTest, PanelMovesOntoATabAndBack) {
  TFormLog& w = window();
  w.show();
  QTabWidget tabs;
  auto* sheet = new QWidget;
  tabs.addTab(sheet, "Log");
  w.setLogParent(sheet);
  EXPECT_EQ(w.panel()->parentWidget(), sheet);
  EXPECT_FALSE(w.isVisible());
  ASSERT_NE(sheet->layout(), nullptr);
  EXPECT_GE(sheet->layout()->indexOf(w.panel()), 0);

  // A sheet that has a layout of its own keeps it.
  QWidget other;
  auto* layout = new QVBoxLayout(&other);
  w.setLogParent(&other);
  EXPECT_EQ(w.panel()->parentWidget(), &other);
  EXPECT_GE(layout->indexOf(w.panel()), 0);

  w.setLogParent(&w);
  EXPECT_EQ(w.panel()->parentWidget(), &w);

  // A docked log does not bring its window up.
  w.setLogParent(sheet);
  linked_log("text");
  w.attach();
  EXPECT_FALSE(w.isVisible());

  QFont font("Monospace", 13);
  w.setLogFont(font);
  EXPECT_EQ(w.memo()->font().pointSize(), 13);
}

TEST_F(FormLogTest, ALongRunningLogStaysBounded) {
  TFormLog& w = window();
  const std::string line(100, 'x');
  const std::size_t lines = TFormLog::kMaxTextBytes / line.size() + 1000;
  for (std::size_t i = 0; i < lines; ++i) {
    w.appendLine(line);
  }
  w.appendLine("last");
  const std::string text = w.text();
  EXPECT_LE(text.size(), TFormLog::kMaxTextBytes);
  EXPECT_GE(text.size(), TFormLog::kMaxTextBytes / 2);
  EXPECT_EQ(text.substr(0, line.size() + 2), line + "\r\n");  // cut at a line end
  EXPECT_EQ(text.substr(text.size() - 6), "last\r\n");
  ASSERT_TRUE(settle([&] { return w.memo()->toPlainText().endsWith("last"); }));
  EXPECT_LE(w.memo()->blockCount(), TFormLog::kMaxMemoLines);
}

TEST_F(FormLogTest, LanguageFileGivesTheWindowItsTexts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  setXmlFolderPath((dir.path() + "/").toStdString());
  QFile file(dir.filePath("TFormLog_EN.xml"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<TFormLog>\r\n"
      "<btnClear><Name>btnClear</Name><ClassName>TButton</ClassName><Caption>Empty</Caption></btnClear>\r\n"
      "<EditLog1><Name>EditLog1</Name><ClassName>TEdit</ClassName><Text>first hint</Text></EditLog1>\r\n"
      "</TFormLog>\r\n");
  file.close();
  TFormLog& w = window();
  EXPECT_EQ(w.clearButton()->text(), "Empty ");
  EXPECT_EQ(w.editLog1()->text(), "first hint ");
  EXPECT_EQ(getLog(), "");  // matched without warnings
}

}  // namespace
}  // namespace tessa::watch::gui
