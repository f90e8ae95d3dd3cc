#include "watcher/gui/lang/qt_language.h"

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <algorithm>
#include <exception>

#include "foundation/log.h"

namespace tessa::watch::gui {
namespace {

QString toQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::int32_t advanceOf(const QFont& font, std::string_view text) {
  return static_cast<std::int32_t>(QFontMetrics(font).horizontalAdvance(toQt(text)));
}

class TQtComponent final : public TLocalizableComponent {
 public:
  explicit TQtComponent(QObject& object) : object_(object), widget_(qobject_cast<QWidget*>(&object)) {}

  [[nodiscard]] std::string className() const override { return languageClassName(object_); }

  [[nodiscard]] bool isKind(TLocalizableKind kind) const override {
    switch (kind) {
      case TLocalizableKind::Edit:
        return qobject_cast<QLineEdit*>(&object_) != nullptr;
      case TLocalizableKind::RadioButton:
        return qobject_cast<QRadioButton*>(&object_) != nullptr;
      case TLocalizableKind::Label:
        return qobject_cast<QLabel*>(&object_) != nullptr;
      case TLocalizableKind::Button:
        return qobject_cast<QPushButton*>(&object_) != nullptr;
      case TLocalizableKind::CheckBox:
        return qobject_cast<QCheckBox*>(&object_) != nullptr;
      case TLocalizableKind::MenuItem:
        return qobject_cast<QAction*>(&object_) != nullptr;
    }
    return false;
  }

  [[nodiscard]] std::string caption() const override {
    if (auto* action = qobject_cast<QAction*>(&object_)) {
      return action->isSeparator() ? std::string("-") : action->text().toStdString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&object_)) {
      return button->text().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(&object_)) {
      return label->text().toStdString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&object_)) {
      return edit->text().toStdString();
    }
    return {};
  }

  void setCaption(std::string_view caption) override {
    if (auto* action = qobject_cast<QAction*>(&object_)) {
      action->setText(toQt(caption));
    } else if (auto* button = qobject_cast<QAbstractButton*>(&object_)) {
      button->setText(toQt(caption));
    } else if (auto* label = qobject_cast<QLabel*>(&object_)) {
      label->setText(toQt(caption));
    }
  }

  void setText(std::string_view text) override {
    if (auto* edit = qobject_cast<QLineEdit*>(&object_)) {
      edit->setText(toQt(text));
    }
  }

  [[nodiscard]] std::int32_t width() const override { return widget_ != nullptr ? widget_->width() : 0; }
  void setTop(std::int32_t top) override {
    if (widget_ != nullptr) {
      widget_->move(widget_->x(), top);
    }
  }
  void setLeft(std::int32_t left) override {
    if (widget_ != nullptr) {
      widget_->move(left, widget_->y());
    }
  }
  void setHeight(std::int32_t height) override {
    if (widget_ != nullptr) {
      widget_->resize(widget_->width(), std::max(height, 0));
    }
  }
  void setWidth(std::int32_t width) override {
    if (widget_ != nullptr) {
      widget_->resize(std::max(width, 0), widget_->height());
    }
  }
  [[nodiscard]] std::int32_t textWidth(std::string_view text) const override {
    return advanceOf(widget_ != nullptr ? widget_->font() : QFont(), text);
  }

 private:
  QObject& object_;
  QWidget* widget_;
};

}  // namespace

std::string languageClassName(const QObject& object) {
  // Most derived first: a check box is also an abstract button, and so on.
  if (qobject_cast<const QCheckBox*>(&object) != nullptr) {
    return "TCheckBox";
  }
  if (qobject_cast<const QRadioButton*>(&object) != nullptr) {
    return "TRadioButton";
  }
  if (qobject_cast<const QPushButton*>(&object) != nullptr) {
    return "TButton";
  }
  if (qobject_cast<const QLabel*>(&object) != nullptr) {
    return "TLabel";
  }
  if (qobject_cast<const QLineEdit*>(&object) != nullptr) {
    return "TEdit";
  }
  if (qobject_cast<const QAction*>(&object) != nullptr) {
    return "TMenuItem";
  }
  if (qobject_cast<const QListWidget*>(&object) != nullptr) {
    return "TListBox";
  }
  if (qobject_cast<const QPlainTextEdit*>(&object) != nullptr || qobject_cast<const QTextEdit*>(&object) != nullptr) {
    return "TMemo";
  }
  if (object.metaObject() == &QWidget::staticMetaObject) {
    return "TPanel";
  }
  return object.metaObject()->className();
}

TQtLocalizableOwner::TQtLocalizableOwner(QWidget& window, std::string_view className)
    : window_(window), className_(className) {}

TQtLocalizableOwner::~TQtLocalizableOwner() = default;

TLocalizableComponent* TQtLocalizableOwner::findComponent(std::string_view name) {
  found_.reset();
  const QString wanted = toQt(name);
  const QList<QObject*> children = window_.findChildren<QObject*>();
  for (QObject* child : children) {
    if (child->objectName().compare(wanted, Qt::CaseInsensitive) != 0) {
      continue;
    }
    if (auto* menu = qobject_cast<QMenu*>(child)) {
      found_ = std::make_unique<TQtComponent>(*menu->menuAction());
    } else {
      found_ = std::make_unique<TQtComponent>(*child);
    }
    return found_.get();
  }
  return nullptr;
}

std::int32_t TQtLocalizableOwner::textWidth(std::string_view text) const { return advanceOf(window_.font(), text); }

bool applyLanguage(QWidget& window, std::string_view className) {
  TQtLocalizableOwner owner(window, className);
  try {
    LoadConfigFromXml(owner);
    return true;
  } catch (const std::exception& error) {
    linked_log("ERROR: language file " + languageFileName(className) + " not applied: " + error.what());
    return false;
  }
}

}  // namespace tessa::watch::gui
