// Draws list items whose text is a line of the rich-text markup (coloured
// texts, fills, aligned columns and icons) written by TRichColorer.
//
// One delegate serves one list: the column positions of its «align»
// elements are shared by every item of that list and only move further in
// reading direction, so columns line up across all lines ever measured or
// drawn. Measuring (sizeHint) moves the columns too, so a view that lays out
// its items before painting them shows aligned columns from the first frame.
//
// Each distinct item text is read once with the foundation's markup reader
// and kept in a small cache; painting a line already seen allocates nothing
// of its own.
#ifndef TESSA_WATCHER_GUI_MARKUP_MARKUP_DELEGATE_H
#define TESSA_WATCHER_GUI_MARKUP_MARKUP_DELEGATE_H

#include <QAbstractItemView>
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tessa::watch::gui {

/// 0x00BBGGRR (red in the lowest byte) as a toolkit colour; the high byte
/// is not a colour and is ignored.
[[nodiscard]] QColor colorFromBgr(std::uint32_t bgr);
/// A markup colour attribute ("#" and hexadecimal digits) read as 0x00BBGGRR;
/// none when it is not such a text.
[[nodiscard]] std::optional<std::uint32_t> parseMarkupColor(std::string_view text);

class TMarkupDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  /// Finds the picture for an icon's art name; a null pixmap when there is
  /// none. Asked once per art name; the answer is kept.
  using IconLoader = std::function<QPixmap(const QString& art)>;

  /// Icons are drawn at this size.
  static constexpr int kIconSize = 19;
  /// Distinct item texts kept read; the cache starts afresh beyond that.
  static constexpr int kMaxCachedLines = 4096;
  /// The brush of a fill in a selected item.
  static constexpr std::uint32_t kSelectedFill = 0xCCCCCC;

  explicit TMarkupDelegate(QObject* parent = nullptr);

  /// True: every colour of the markup is ignored; the list's own colours
  /// are used throughout.
  void setKeepColours(bool keep) { keepColours_ = keep; }
  [[nodiscard]] bool keepColours() const { return keepColours_; }
  void setIconLoader(IconLoader loader);

  /// The column recorded for an «align» id, as a distance in pixels from
  /// the item's leading edge; none for an id not met yet.
  [[nodiscard]] std::optional<int> columnOf(const QString& id) const;
  /// Forgets the columns (the list was emptied).
  void resetColumns();
  /// Distance from the leading edge reached by the widest line so far.
  [[nodiscard]] int widestExtent() const { return widest_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 signals:
  /// A column moved: lines drawn before are out of line until redrawn.
  void columnsMoved() const;

 private:
  enum class PartKind : std::uint8_t { Text, Fill, Align, Img };
  struct Part {
    PartKind kind = PartKind::Text;
    QString text;  // the text, the column id or the art name
    std::optional<std::uint32_t> color;
    std::optional<std::uint32_t> bgColor;
    std::optional<int> size;
  };
  struct Line {
    std::vector<Part> parts;
    bool plain = false;  // not markup: the text is drawn as it is
  };

  const Line& lineFor(const QString& text) const;
  static Line readLine(const QString& text);
  const QPixmap& iconFor(const QString& art) const;
  /// Walks a line from the leading edge, moving columns as it goes, and
  /// draws it when a painter is given; returns the distance reached.
  int walk(const Line& line, const QStyleOptionViewItem& option, QPainter* painter) const;
  int placeColumn(const QString& id, int offset) const;

  bool keepColours_ = false;
  IconLoader iconLoader_;
  mutable QHash<QString, Line> lines_;
  mutable QHash<QString, QPixmap> icons_;
  mutable QHash<QString, int> columns_;
  mutable int widest_ = 0;
};

/// Gives `view` a markup delegate of its own (owned by the view) that
/// redraws the view whenever a column moves, and returns it.
TMarkupDelegate& installMarkupDelegate(QAbstractItemView& view, bool keepColours = false);

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_MARKUP_MARKUP_DELEGATE_H
