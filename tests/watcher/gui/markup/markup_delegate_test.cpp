// Markup lines drawn by the list delegate into an image: background and fill
// colours, the selected state, kept colours, reading direction, icons, and
// columns that line up across the items of one list.
#include "watcher/gui/markup/markup_delegate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <optional>
#include <string>

#include "foundation/rich_colorer.h"

namespace tessa::watch::gui {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 20;
const QColor kBase(Qt::white);
const QColor kHighlight(0, 0, 128);

constexpr std::uint32_t kRed = 0x0000FF;    // 0x00BBGGRR
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;

class MarkupDelegateTest : public ::testing::Test {
 protected:
  int addItem(const std::string& markup) {
    list_.addItem(QString::fromStdString(markup));
    return list_.count() - 1;
  }

  [[nodiscard]] QStyleOptionViewItem optionFor(int row, bool selected = false,
                                               Qt::LayoutDirection direction = Qt::LeftToRight) const {
    QStyleOptionViewItem option;
    option.rect = QRect(0, row * kHeight, kWidth, kHeight);
    option.font = list_.font();
    option.palette.setColor(QPalette::Base, kBase);
    option.palette.setColor(QPalette::Text, Qt::black);
    option.palette.setColor(QPalette::Highlight, kHighlight);
    option.palette.setColor(QPalette::HighlightedText, Qt::white);
    option.state = QStyle::State_Enabled;
    if (selected) {
      option.state |= QStyle::State_Selected;
    }
    option.direction = direction;
    return option;
  }

  /// Draws the given rows, in that order, into one image of all rows.
  QImage render(std::initializer_list<int> rows, bool selected = false,
                Qt::LayoutDirection direction = Qt::LeftToRight) {
    QImage image(kWidth, kHeight * list_.count(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    for (const int row : rows) {
      delegate_.paint(&painter, optionFor(row, selected, direction), list_.model()->index(row, 0));
    }
    painter.end();
    return image;
  }

  static QColor at(const QImage& image, int x, int row, int y = kHeight / 2) {
    return image.pixelColor(x, row * kHeight + y);
  }

  /// First x on the row's top line with this colour.
  static std::optional<int> firstX(const QImage& image, int row, const QColor& color) {
    for (int x = 0; x < kWidth; ++x) {
      if (at(image, x, row, 1) == color) {
        return x;
      }
    }
    return std::nullopt;
  }

  static bool anyPixel(const QImage& image, int row, int fromX, int toX, const QColor& color) {
    for (int x = fromX; x < toX; ++x) {
      for (int y = 0; y < kHeight; ++y) {
        if (at(image, x, row, y) == color) {
          return true;
        }
      }
    }
    return false;
  }

  [[nodiscard]] int textWidth(const char* text) const { return QFontMetrics(list_.font()).horizontalAdvance(text); }

  QListWidget list_;
  TMarkupDelegate delegate_;
};

TEST(MarkupColorTest, AttributesReadAsStoredOrder) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"#0000FF", 0x0000FFU}, {"#FF622D", 0xFF622DU}, {"#8000008", 0x8000008U}, {"#ff", 0xFFU},
      {"0000FF", std::nullopt}, {"#", std::nullopt},  {"#GG0000", std::nullopt}, {"#12 ", std::nullopt},
      {"UndefinedNode", std::nullopt}, {"#1FFFFFFFF", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseMarkupColor(c.text), c.value) << c.text;
  }
  EXPECT_EQ(colorFromBgr(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(colorFromBgr(0xFF622D), QColor(0x2D, 0x62, 0xFF));
  EXPECT_EQ(colorFromBgr(0x08000008), QColor(8, 0, 0));  // the high byte is no colour
}

TEST_F(MarkupDelegateTest, TextBackgroundAndFillsTakeTheirColours) {
  const int row = addItem(TRichColorer::convText("ab", kRed, kGreen) + TRichColorer::convFill(10, kBlue) +
                          TRichColorer::convFill(0, kRed));
  const QImage image = render({row});
  const int textEnd = 2 + textWidth("ab");
  EXPECT_EQ(at(image, 0, row, 1), QColor(Qt::green));  // the text's background starts at the edge
  EXPECT_EQ(at(image, textEnd + 1, row, 1), QColor(Qt::green));  // the fill's gap keeps it
  EXPECT_EQ(at(image, textEnd + 2, row, 1), QColor(Qt::blue));
  EXPECT_EQ(at(image, textEnd + 11, row, 1), QColor(Qt::blue));
  EXPECT_EQ(at(image, textEnd + 12, row, 1), QColor(Qt::red));  // size 0: no gap, the rest of the line
  EXPECT_EQ(at(image, kWidth - 1, row, 1), QColor(Qt::red));
  EXPECT_TRUE(anyPixel(image, row, 2, textEnd, QColor(Qt::red)));  // the text itself in its colour
  EXPECT_EQ(delegate_.widestExtent(), textEnd + 12);
}

TEST_F(MarkupDelegateTest, SelectionAndKeptColours) {
  const int row = addItem(TRichColorer::convText("ab", kRed, kGreen) + TRichColorer::convFill(10, kBlue));
  const int fillAt = 2 + textWidth("ab") + 2;
  {
    SCOPED_TRACE("selected: fills turn grey, the text keeps its background");
    const QImage image = render({row}, true);
    EXPECT_EQ(at(image, 0, row, 1), QColor(Qt::green));
    EXPECT_EQ(at(image, fillAt + 3, row, 1), QColor(0xCC, 0xCC, 0xCC));
  }
  delegate_.setKeepColours(true);
  {
    SCOPED_TRACE("colours kept: the list's own");
    const QImage image = render({row});
    EXPECT_EQ(at(image, 0, row, 1), kBase);
    EXPECT_EQ(at(image, fillAt + 3, row, 1), kBase);
    EXPECT_FALSE(anyPixel(image, row, 0, kWidth, QColor(Qt::red)));
    EXPECT_TRUE(anyPixel(image, row, 2, fillAt, QColor(Qt::black)));
  }
  {
    SCOPED_TRACE("colours kept and selected: the highlight, fills still grey");
    const QImage image = render({row}, true);
    EXPECT_EQ(at(image, 0, row, 1), kHighlight);
    EXPECT_EQ(at(image, fillAt + 3, row, 1), QColor(0xCC, 0xCC, 0xCC));
  }
}

TEST_F(MarkupDelegateTest, RightToLeftStartsAtTheRightEdge) {
  const int row = addItem(TRichColorer::convFill(10, kRed) + TRichColorer::convFill(0, kGreen));
  const QImage rtl = render({row}, false, Qt::RightToLeft);
  EXPECT_EQ(at(rtl, kWidth - 1, row, 1), kBase);
  EXPECT_EQ(at(rtl, kWidth - 3, row, 1), QColor(Qt::red));
  EXPECT_EQ(at(rtl, kWidth - 12, row, 1), QColor(Qt::red));
  EXPECT_EQ(at(rtl, kWidth - 13, row, 1), QColor(Qt::green));
  EXPECT_EQ(at(rtl, 0, row, 1), QColor(Qt::green));

  const QImage ltr = render({row});
  EXPECT_EQ(at(ltr, 0, row, 1), kBase);
  EXPECT_EQ(at(ltr, 2, row, 1), QColor(Qt::red));
  EXPECT_EQ(at(ltr, 11, row, 1), QColor(Qt::red));
  EXPECT_EQ(at(ltr, 12, row, 1), QColor(Qt::green));
}

TEST_F(MarkupDelegateTest, AlignedColumnsLineUpAcrossItems) {
  const auto line = [](const char* first) {
    return TRichColorer::convText(first, 0x000000) + TRichColorer::convAlign("c") + TRichColorer::convFill(5, kRed);
  };
  const int narrow = addItem(line("ab"));
  const int wide = addItem(line("abcdef"));
  const int expected = 2 + textWidth("abcdef");
  QSignalSpy moved(&delegate_, &TMarkupDelegate::columnsMoved);
  {
    SCOPED_TRACE("drawn in order: the wider line moves the column for both");
    const QImage image = render({narrow, wide, narrow});
    EXPECT_EQ(firstX(image, wide, QColor(Qt::red)), expected + 2);
    EXPECT_EQ(firstX(image, narrow, QColor(Qt::red)), expected + 2);
    EXPECT_EQ(delegate_.columnOf("c"), expected);
    EXPECT_EQ(moved.count(), 1);
  }
  {
    SCOPED_TRACE("measured first: aligned from the first drawing");
    delegate_.resetColumns();
    (void)delegate_.sizeHint(optionFor(narrow), list_.model()->index(narrow, 0));
    const QSize hint = delegate_.sizeHint(optionFor(wide), list_.model()->index(wide, 0));
    EXPECT_EQ(hint.width(), expected + 2 + 5 + 2);
    const QImage image = render({narrow, wide});
    EXPECT_EQ(firstX(image, narrow, QColor(Qt::red)), firstX(image, wide, QColor(Qt::red)));
  }
}

TEST_F(MarkupDelegateTest, ColumnsBeyondAMovedOneMoveWithIt) {
  const int two = addItem(TRichColorer::convText("a", 0) + TRichColorer::convAlign("a") +
                          TRichColorer::convText("bb", 0) + TRichColorer::convAlign("b"));
  const int one = addItem(TRichColorer::convText("aaaaaaaaaa", 0) + TRichColorer::convAlign("a"));
  render({two});
  const int a = *delegate_.columnOf("a");
  const int b = *delegate_.columnOf("b");
  render({one});
  const int shift = 2 + textWidth("aaaaaaaaaa") - a;
  ASSERT_GT(shift, 0);
  EXPECT_EQ(delegate_.columnOf("a"), a + shift);
  EXPECT_EQ(delegate_.columnOf("b"), b + shift);
  render({two});  // never moves back
  EXPECT_EQ(delegate_.columnOf("a"), a + shift);
  EXPECT_EQ(delegate_.columnOf("b"), b + shift);
}

TEST_F(MarkupDelegateTest, IconsAreDrawnAtTheirSizeAndUnknownOnesTakeNoRoom) {
  int asked = 0;
  delegate_.setIconLoader([&asked](const QString& art) {
    ++asked;
    if (art != "hero") {
      return QPixmap();
    }
    QPixmap picture(10, 10);
    picture.fill(Qt::blue);
    return picture;
  });
  const int row = addItem(TRichColorer::convImg("hero") + TRichColorer::convImg("none") +
                          TRichColorer::convFill(3, kRed));
  const QImage image = render({row});
  EXPECT_EQ(at(image, 1, row, 1), kBase);
  EXPECT_EQ(at(image, 2, row, 0), QColor(Qt::blue));
  EXPECT_EQ(at(image, 2 + TMarkupDelegate::kIconSize - 1, row, TMarkupDelegate::kIconSize - 1), QColor(Qt::blue));
  const int afterIcon = 2 + TMarkupDelegate::kIconSize;
  EXPECT_EQ(firstX(image, row, QColor(Qt::red)), afterIcon + 2);
  render({row});
  EXPECT_EQ(asked, 2);  // each art name asked once
}

TEST_F(MarkupDelegateTest, HostileOrBrokenLinesDrawWithoutHarm) {
  struct Case {
    const char* name;
    std::string markup;
  };
  const Case cases[] = {
      {"not markup", "<text color=\"#0000FF>unterminated"},
      {"stray text", "plain words"},
      {"huge fill", "<fill size=\"999999999\" bgcolor=\"#0000FF\" />"},
      {"negative fill", "<fill size=\"-50\" bgcolor=\"#0000FF\" />"},
      {"bad colour", "<text color=\"#XYZ\" bgcolor=\"nope\">x</text>"},
      {"unknown element and br", "<blink>x</blink><br/>"},
      {"align without id", "<align/><align/>"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = addItem(c.markup);
    const QImage image = render({row});
    EXPECT_NE(at(image, 0, row), QColor(Qt::magenta));  // the row was drawn
    EXPECT_LE(delegate_.widestExtent(), 1 << 20);
  }
  // Text that is not markup shows as it is.
  const int plain = addItem("plain words");
  EXPECT_TRUE(anyPixel(render({plain}), plain, 2, 2 + textWidth("plain words"), QColor(Qt::black)));
}

TEST_F(MarkupDelegateTest, InstalledOnAViewItRepaintsWhenColumnsMove) {
  QListWidget view;
  TMarkupDelegate& installed = installMarkupDelegate(view, true);
  EXPECT_EQ(view.itemDelegate(), &installed);
  EXPECT_TRUE(installed.keepColours());
  view.addItem(QString::fromStdString(TRichColorer::convText("ab", 0) + TRichColorer::convAlign("c")));
  view.addItem(QString::fromStdString(TRichColorer::convText("abcdef", 0) + TRichColorer::convAlign("c")));
  view.resize(200, 100);
  view.show();
  QImage image(view.viewport()->size(), QImage::Format_RGB32);
  view.viewport()->render(&image);
  EXPECT_EQ(installed.columnOf("c"), 2 + QFontMetrics(view.font()).horizontalAdvance("abcdef"));
}

}  // namespace
}  // namespace tessa::watch::gui
