// Language files applied to a small widget tree: each kind of control takes
// its text by its own rule, menus are reached through their actions, faults
// in the file are logged and never stop the window.
#include "watcher/gui/lang/qt_language.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <string>

#include "foundation/lang.h"
#include "foundation/log.h"

namespace tessa::watch::gui {
namespace {

constexpr std::string_view kClass = "TFormSample";

class QtLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
    enableLog();
    ASSERT_TRUE(dir_.isValid());
    setXmlFolderPath((dir_.path() + "/").toStdString());

    window_.setObjectName("FormSample");
    label_ = make<QLabel>("Label1", "Stop");
    label_->setGeometry(10, 10, 5, 20);
    check_ = make<QCheckBox>("CheckBox1", "Old");
    check_->setGeometry(10, 40, 10, 20);
    button_ = make<QPushButton>("btnGo", "Go");
    edit_ = make<QLineEdit>("Edit1", "");
    radio_ = make<QRadioButton>("Radio1", "Keep me");
    menu_ = new QMenu("File", &window_);
    menu_->setObjectName("mnuFile");
    open_ = menu_->addAction("Open");
    open_->setObjectName("mnuOpen");
    separator_ = menu_->addSeparator();
    separator_->setObjectName("mnuSep");
  }
  void TearDown() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
    enableLog();
  }

  template <typename W>
  W* make(const char* name, const char* text) {
    auto* widget = new W(&window_);
    widget->setObjectName(name);
    widget->setText(text);
    return widget;
  }

  void writeFile(const std::string& body) {
    QFile file(QString::fromStdString(languageFileName(kClass)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body.c_str());
  }

  QTemporaryDir dir_;
  QWidget window_;
  QLabel* label_ = nullptr;
  QCheckBox* check_ = nullptr;
  QPushButton* button_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QRadioButton* radio_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* open_ = nullptr;
  QAction* separator_ = nullptr;
};

TEST(LanguageClassNameTest, WidgetsAnswerInTheFilesVocabulary) {
  QWidget root;
  struct Case {
    QObject* object;
    const char* expected;
  };
  const Case cases[] = {
      {new QLineEdit(&root), "TEdit"},         {new QPushButton(&root), "TButton"},
      {new QLabel(&root), "TLabel"},           {new QCheckBox(&root), "TCheckBox"},
      {new QRadioButton(&root), "TRadioButton"}, {new QAction(&root), "TMenuItem"},
      {new QListWidget(&root), "TListBox"},    {new QPlainTextEdit(&root), "TMemo"},
      {new QWidget(&root), "TPanel"},          {new QMenu(&root), "QMenu"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageClassName(*c.object), c.expected) << c.expected;
  }
}

TEST_F(QtLanguageTest, EachKindTakesItsTextByItsRule) {
  writeFile(
      "<TFormSample>\r\n"
      "<a><Name>LABEL1</Name><ClassName>TLabel</ClassName><Caption>Start</Caption></a>\r\n"
      "<b><Name>CheckBox1</Name><ClassName>TCheckBox</ClassName><Caption>Remember me</Caption></b>\r\n"
      "<c><Name>btnGo</Name><ClassName>TButton</ClassName><Caption>Go &amp; see</Caption></c>\r\n"
      "<d><Name>Edit1</Name><ClassName>TEdit</ClassName><Text>typed</Text></d>\r\n"
      "<e><Name>Radio1</Name><ClassName>TRadioButton</ClassName></e>\r\n"
      "<f><Name>mnuFile</Name><ClassName>TMenuItem</ClassName><Caption>Datei</Caption></f>\r\n"
      "<g><Name>mnuOpen</Name><ClassName>TMenuItem</ClassName><Caption>Oeffnen</Caption></g>\r\n"
      "<h><Name>mnuSep</Name><ClassName>TMenuItem</ClassName><Caption>not a rule</Caption></h>\r\n"
      "</TFormSample>\r\n");
  ASSERT_TRUE(applyLanguage(window_, kClass));

  EXPECT_EQ(label_->text(), "Start ");
  EXPECT_EQ(label_->width(), QFontMetrics(label_->font()).horizontalAdvance("Start ") + 4);
  EXPECT_EQ(check_->text(), "Remember me");  // no trailing blank
  // window_ is a top-level window: the box gets room for its caption.
  EXPECT_EQ(check_->width(), QFontMetrics(window_.font()).horizontalAdvance("Remember me") + 25);
  EXPECT_EQ(button_->text(), "Go & see ");
  EXPECT_EQ(edit_->text(), "typed ");
  EXPECT_EQ(radio_->text(), "Keep me");
  EXPECT_EQ(menu_->title(), "Datei ");
  EXPECT_EQ(open_->text(), "Oeffnen ");
  EXPECT_TRUE(separator_->isSeparator());
  EXPECT_TRUE(separator_->text().isEmpty());
  EXPECT_EQ(getLog(), "Radio1 has no defined node in xml\r\n");
  // Positions are never taken from the file here.
  EXPECT_EQ(label_->pos(), QPoint(10, 10));
}

TEST_F(QtLanguageTest, FaultsInTheFileAreLoggedAndSkipped) {
  writeFile(
      "<TFormSample lost=\"1\">\r\n"
      "<z><Name>btnGo</Name><ClassName>QPushButton</ClassName><Caption>Went</Caption></z>\r\n"
      "<y><Name>Ghost</Name><ClassName>TLabel</ClassName><Caption>Boo</Caption></y>\r\n"
      "<x><ClassName>TLabel</ClassName><Caption>nameless</Caption></x>\r\n"
      "<w><Name></Name><Caption>empty name</Caption></w>\r\n"
      "</TFormSample>\r\n");
  ASSERT_TRUE(applyLanguage(window_, kClass));
  EXPECT_EQ(button_->text(), "Went ");  // applied in spite of the class name
  // In name order: lost, w, x, y, z.
  EXPECT_EQ(getLog(),
            "WARNING: XML Component lost has no name field\r\n"
            "WARNING: XML Component x has no name field\r\n"
            "WARNING: Component Ghost Not FOUND!\r\n"
            "WARNING: Component btnGo classname differs QPushButton != TButton\r\n");
}

TEST_F(QtLanguageTest, MissingOrBrokenFilesLeaveTheWindowAsItWas) {
  {
    SCOPED_TRACE("no file");
    EXPECT_TRUE(applyLanguage(window_, kClass));
    EXPECT_EQ(button_->text(), "Go");
    EXPECT_EQ(getLog(), "");
  }
  {
    SCOPED_TRACE("malformed file");
    writeFile("<TFormSample><c><Name>btnGo</Name><Caption>Half</Caption></c><d attr=oops></d></TFormSample>");
    EXPECT_FALSE(applyLanguage(window_, kClass));
    EXPECT_EQ(button_->text(), "Go");
    EXPECT_NE(getLog().find("ERROR: language file"), std::string::npos) << getLog();
  }
  {
    SCOPED_TRACE("another language: another file");
    setLanguage("DE");
    clearlog();
    EXPECT_TRUE(applyLanguage(window_, kClass));
    EXPECT_EQ(getLog(), "");
  }
}

}  // namespace
}  // namespace tessa::watch::gui
