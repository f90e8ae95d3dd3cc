/*
 * Turns marked-up strings into item view rows by parsing each string once into a list of parts,
 * then walking those parts from the leading edge to draw or measure them. Painting and size hints
 * share that walk, so both advance the position by the same steps. The parsed lines, the icons,
 * the column positions and the widest extent are kept between rows, and even measuring can record
 * or move a column. Columns only move outward until they are reset, which lets repeated repaints
 * settle.
 */
#include "watcher/gui/markup/markup_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <exception>
#include <string>

#include "foundation/rich_colorer.h"
#include "foundation/simple_xml.h"

namespace tessa::watch::gui {
namespace {

// Markup comes from replays and the network: sizes are bounded so that a
// hostile line cannot push the drawing position anywhere absurd.
constexpr int kMaxFillSize = 4096;
constexpr int kMaxExtent = 1 << 20;

// Moves a drawing position while keeping it within 0 and kMaxExtent. From 1048000, a step of 4096
// stops at 1048576, so long lines cannot overflow the int.
int advanced(int distance, int by) { return std::clamp(distance + by, 0, kMaxExtent); }

// An absent or malformed size gives nullopt, which the walk treats differently from zero. "12px"
// is rejected for its leftover characters, "-5" becomes 0 and "5000" becomes 4096.
std::optional<int> parseSize(std::string_view text) {
  if (text == XML_UNDEFINED_NODE) {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return std::clamp(value, 0, kMaxFillSize);
}

}  // namespace

// Red sits in the lowest byte: 0x102030 gives red 48, green 32 and blue 16. Bits above the lowest
// 24 are ignored.
QColor colorFromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFFU), static_cast<int>((bgr >> 8) & 0xFFU),
                static_cast<int>((bgr >> 16) & 0xFFU));
}

// Needs '#' and at least one hex digit, with nothing left over. Short forms are plain numbers, not
// doubled digits: "#ff" is 255, which is pure red. A value too large for 32 bits gives nullopt.
std::optional<std::uint32_t> parseMarkupColor(std::string_view text) {
  if (text.size() < 2 || text.front() != '#') {
    return std::nullopt;
  }
  text.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

TMarkupDelegate::TMarkupDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TMarkupDelegate::setIconLoader(IconLoader loader) {
  iconLoader_ = std::move(loader);
  // Cached pictures, including the null ones kept for failed loads, came from the previous loader,
  // so they must be fetched again.
  icons_.clear();
}

std::optional<int> TMarkupDelegate::columnOf(const QString& id) const {
  const auto found = columns_.constFind(id);
  if (found == columns_.constEnd()) {
    return std::nullopt;
  }
  return *found;
}

void TMarkupDelegate::resetColumns() {
  columns_.clear();
  widest_ = 0;
}

// The result depends on the text alone. Colours are stored as optional values and the choice to
// honour them is left to the walk, so cached lines stay valid when that setting changes.
TMarkupDelegate::Line TMarkupDelegate::readLine(const QString& text) {
  Line line;
  try {
    TSimpleXML root = TRichColorer::markupToXml(text.toStdString());
    const std::size_t count = root.getNodeCount();
    line.parts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      TSimpleXML& node = *root.getNode(i);
      if (!node.expandValue()) {
        continue;
      }
      const std::string& name = node.getName();
      Part part;
      if (name == "text") {
        part.kind = PartKind::Text;
        part.text = QString::fromStdString(node.getString());
        part.color = parseMarkupColor(node.getNodeString("color"));
        part.bgColor = parseMarkupColor(node.getNodeString("bgcolor"));
      } else if (name == "fill") {
        part.kind = PartKind::Fill;
        part.bgColor = parseMarkupColor(node.getNodeString("bgcolor"));
        part.size = parseSize(node.getNodeString("size"));
      } else if (name == "align") {
        part.kind = PartKind::Align;
        const std::string id = node.getNodeString("id");
        part.text = QString::fromStdString(id);
      } else if (name == "img") {
        part.kind = PartKind::Img;
        part.text = QString::fromStdString(node.getString());
      } else {
        continue;  // «br» and anything unknown draw nothing
      }
      line.parts.push_back(std::move(part));
    }
    // Words with no markup at all are a line of their own, not nothing.
    line.plain = line.parts.empty() && !root.getString().empty();
  } catch (const std::exception&) {
    // Not markup after all: show the text itself rather than nothing.
    line.parts.clear();
    line.plain = true;
  }
  return line;
}

const TMarkupDelegate::Line& TMarkupDelegate::lineFor(const QString& text) const {
  const auto found = lines_.constFind(text);
  if (found != lines_.constEnd()) {
    return *found;
  }
  // The whole cache is emptied when full, so a returned reference must not be held across another
  // call.
  if (lines_.size() >= kMaxCachedLines) {
    lines_.clear();
  }
  return *lines_.insert(text, readLine(text));
}

const QPixmap& TMarkupDelegate::iconFor(const QString& art) const {
  const auto found = icons_.constFind(art);
  if (found != icons_.constEnd()) {
    return *found;
  }
  QPixmap picture;
  if (iconLoader_) {
    picture = iconLoader_(art);
    if (!picture.isNull() && (picture.width() != kIconSize || picture.height() != kIconSize)) {
      picture = picture.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }
  // A null picture is cached too, so an image that failed to load is not requested again for each
  // repaint.
  return *icons_.insert(art, picture);
}

// Returns where the text after an align must continue. A line that arrives short of the column
// jumps forward to it, while one that has run past pushes it outward. With columns at 30, 50 and
// 100, reaching the second at 70 gives a shift of 20 and leaves them at 30, 70 and 120.
int TMarkupDelegate::placeColumn(const QString& id, int offset) const {
  const auto found = columns_.find(id);
  if (found == columns_.end()) {
    columns_.insert(id, offset);
    return offset;
  }
  const int recorded = *found;
  if (recorded < offset) {
    // The column moves out to this line's text, and the columns that lay
    // beyond it move with it, so that they keep their order and spacing
    // (judged by where it was: columns must never cross).
    const int shift = offset - recorded;
    for (auto it = columns_.begin(); it != columns_.end(); ++it) {
      if (it != found && *it > recorded) {
        *it = advanced(*it, shift);
      }
    }
    *found = offset;
    emit columnsMoved();
  }
  return *found;
}

// Lays out one line and returns its end position. A null painter means measuring only: drawing is
// skipped, but every advance and column update still happens. Brush and pen carry over from part
// to part until another part changes them.
int TMarkupDelegate::walk(const Line& line, const QStyleOptionViewItem& option, QPainter* painter) const {
  const QRect rect = option.rect;
  const bool rightToLeft = option.direction == Qt::RightToLeft;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QFontMetrics metrics(option.font);

  QColor brush = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
  QColor pen = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  if (painter != nullptr) {
    painter->fillRect(rect, brush);
  }

  // `distance` is the drawing position, counted from the leading edge.
  auto fillFrom = [&](int distance) {
    if (painter == nullptr || distance >= rect.width()) {
      return;
    }
    const int width = rect.width() - distance;
    const int left = rightToLeft ? rect.left() : rect.left() + distance;
    painter->fillRect(QRect(left, rect.top(), width, rect.height()), brush);
  };
  // Mirrors the span for right-to-left rows. In a row starting at 0 and 200 wide, distance 10 and
  // width 30 give a left edge of 160, leaving 10 free on the right.
  auto spanAt = [&](int distance, int width) {
    const int left = rightToLeft ? rect.left() + rect.width() - distance - width : rect.left() + distance;
    return QRect(left, rect.top(), width, rect.height());
  };
  const int textFlags = Qt::AlignVCenter | Qt::TextSingleLine | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);

  int distance = 0;
  if (line.plain) {
    distance = advanced(distance, 2);
    const int width = metrics.horizontalAdvance(option.text);
    if (painter != nullptr) {
      painter->setPen(pen);
      painter->drawText(spanAt(distance, width), textFlags, option.text);
    }
    distance = advanced(distance, width);
  }

  for (const Part& part : line.parts) {
    switch (part.kind) {
      case PartKind::Text: {
        if (part.bgColor && !keepColours_) {
          brush = colorFromBgr(*part.bgColor);
        }
        fillFrom(distance);
        distance = advanced(distance, 2);
        if (part.color && !keepColours_) {
          pen = colorFromBgr(*part.color);
        }
        const int width = metrics.horizontalAdvance(part.text);
        if (painter != nullptr) {
          painter->setPen(pen);
          painter->drawText(spanAt(distance, width), textFlags, part.text);
        }
        distance = advanced(distance, width);
        break;
      }
      case PartKind::Fill:
        if (part.bgColor && !keepColours_) {
          brush = colorFromBgr(*part.bgColor);
        }
        // Selection overrides the fill colour even when markup colours are ignored, and following
        // text without its own background keeps this brush.
        if (selected) {
          brush = colorFromBgr(kSelectedFill);
        }
        // Without a size the part only changes the brush for what follows. Size 0 repaints from
        // the current position without the gap of 2 or any advance.
        if (part.size) {
          if (*part.size != 0) {
            distance = advanced(distance, 2);
          }
          fillFrom(distance);
          distance = advanced(distance, *part.size);
        }
        break;
      case PartKind::Align:
        distance = placeColumn(part.text, distance);
        break;
      case PartKind::Img: {
        const QPixmap& picture = iconFor(part.text);
        // A missing picture takes no room, so the next part starts where this one would have.
        if (!picture.isNull()) {
          if (painter != nullptr) {
            const QRect span = spanAt(advanced(distance, 2), picture.width());
            painter->drawPixmap(span.left(), rect.top(), picture);
          }
          distance = advanced(distance, picture.width() + 2);
        }
        break;
      }
    }
  }
  // Grows over all lines walked, measured or painted, until resetColumns sets it back to 0.
  widest_ = std::max(widest_, distance);
  return distance;
}

void TMarkupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const Line& line = lineFor(item.text);
  painter->save();
  // The walk measures with the item's font, so the painter must use the same one or the text would
  // not fit its spans.
  painter->setFont(item.font);
  painter->setClipRect(item.rect);
  walk(line, item, painter);
  painter->restore();
}

QSize TMarkupDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const Line& line = lineFor(item.text);
  const int width = walk(line, item, nullptr);
  const QFontMetrics metrics(item.font);
  return {width + 2, std::max(metrics.height() + 2, kIconSize)};
}

TMarkupDelegate& installMarkupDelegate(QAbstractItemView& view, bool keepColours) {
  // The view is the parent and deletes the delegate, because setItemDelegate takes no ownership.
  // The returned reference is good only while the view lives.
  auto* delegate = new TMarkupDelegate(&view);
  delegate->setKeepColours(keepColours);
  view.setItemDelegate(delegate);
  // Queued: a column moves while the view paints, and the lines already
  // drawn are redrawn on the next round instead of inside this one.
  QObject::connect(delegate, &TMarkupDelegate::columnsMoved, view.viewport(),
                   qOverload<>(&QWidget::update), Qt::QueuedConnection);
  return *delegate;
}

}  // namespace tessa::watch::gui
