/*
 * Pins letter-case folding, the language code and its file names, the display texts, and the way
 * XML descriptions change the components of a window. Fakes stand in for the window: a document is
 * parsed, its descriptions are matched to fake components by name, and the outcome is read from
 * their fields, from a journal of the texts set and from the log. Language and log state is
 * global, so the fixtures that touch it reset it before and after a test. The last group runs the
 * same path from files in a temporary folder, chosen by window class and language code.
 */
#include "foundation/lang.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/simple_xml.h"

namespace tessa {
namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { resetLanguageForTesting(); }
  void TearDown() override { resetLanguageForTesting(); }
};

// ---- letter case -------------------------------------------------------------------

TEST(CaseFoldingTest, FoldsAsciiLettersOnly) {
  // '@' comes right before 'A' in ASCII and '[' right after 'Z', so a letter range that is off by
  // one at either end shows up here.
  EXPECT_EQ(foldCase("Neutrals AZ az 09 [@]"), "neutrals az az 09 [@]");
  EXPECT_EQ(foldCase(""), "");
  // Bytes beyond ASCII stay: in UTF-8 "\xC3\x8A" and "\xC3\x9A" are different
  // letters that a byte-wise Latin-1 fold would merge.
  EXPECT_EQ(foldCase("\xC3\x8A\xC9"), "\xC3\x8A\xC9");
}

TEST(CaseFoldingTest, ComparesWholeTexts) {
  EXPECT_TRUE(sameTextIgnoringCase("Neutrals", "nEUTRALS"));
  EXPECT_TRUE(sameTextIgnoringCase("", ""));
  EXPECT_FALSE(sameTextIgnoringCase("All", "All   "));
  EXPECT_FALSE(sameTextIgnoringCase("All", "Al"));
  // These two differ by 0x20, just as upper and lower case letters do. Folding by setting that bit
  // without first checking for a letter would make them equal.
  EXPECT_FALSE(sameTextIgnoringCase("[", "{"));  // only letters fold
  EXPECT_FALSE(sameTextIgnoringCase("\xC3\x8A", "\xC3\x9A"));
}

// ---- language code ----------------------------------------------------------------------

TEST_F(LanguageTest, StartsInEnglishWithNoFolder) {
  EXPECT_EQ(languageCode(), "EN");
  EXPECT_EQ(xmlFolderPath(), "");
  EXPECT_EQ(languageFileName("TFormLog"), "TFormLog_EN.xml");
}

// The result compares the new code with the current one, so setting EN right after a reset reports
// no change.
TEST_F(LanguageTest, SetLanguageTellsWhetherTheCodeChanged) {
  EXPECT_FALSE(setLanguage("EN"));
  EXPECT_TRUE(setLanguage("FR"));
  EXPECT_EQ(languageCode(), "FR");
  EXPECT_FALSE(setLanguage("FR"));
  EXPECT_TRUE(setLanguage("fr"));  // the comparison is exact
  EXPECT_EQ(languageFileName("TFormLog"), "TFormLog_fr.xml");
}

TEST_F(LanguageTest, FileNameStartsWithTheFolder) {
  setXmlFolderPath("lang/");
  (void)setLanguage("DE");
  // The folder text already ends in its slash; the name, an underscore, the code and the extension
  // follow it.
  EXPECT_EQ(languageFileName("TFormMain"), "lang/TFormMain_DE.xml");
}

// ---- display texts ------------------------------------------------------------------------

TEST_F(LanguageTest, UnknownTextIsShownAsItIs) {
  EXPECT_EQ(loadResString("Left the game"), "Left the game");
  EXPECT_EQ(loadResString(""), "");
  // Looking a text up also registers it, so two lookups leave two entries. The empty text counts
  // as one of them.
  EXPECT_EQ(localizedStringCount(), 2U);
}

// The spelling looked up first becomes the shown text for all later spellings, so the order of
// these calls decides the result.
TEST_F(LanguageTest, KeysDifferingInCaseShareTheFirstSpelling) {
  EXPECT_EQ(loadResString("neutrals"), "neutrals");
  EXPECT_EQ(loadResString("Neutrals"), "neutrals");
  EXPECT_EQ(loadResString("NEUTRALS"), "neutrals");
  EXPECT_EQ(localizedStringCount(), 1U);
}

TEST_F(LanguageTest, BlanksInsideKeysCount) {
  EXPECT_EQ(loadResString("All   "), "All   ");
  EXPECT_EQ(loadResString("All"), "All");
  EXPECT_EQ(loadResString(" All"), " All");
  EXPECT_EQ(localizedStringCount(), 3U);
}

TEST_F(LanguageTest, InstalledTranslationIsShownForEverySpelling) {
  (void)loadResString("Disconnected");
  // Replaces the entry registered by the lookup above, although the key is spelled differently.
  // Together with Finished that makes 2 entries, not 3.
  setResString("DISCONNECTED", "Deconnecte");
  EXPECT_EQ(loadResString("Disconnected"), "Deconnecte");
  EXPECT_EQ(loadResString("disconnected"), "Deconnecte");
  setResString("Finished", "Fini");  // installs a new entry
  EXPECT_EQ(loadResString("finished"), "Fini");
  EXPECT_EQ(localizedStringCount(), 2U);
}

TEST_F(LanguageTest, KeysMayHoldAnyByte) {
  // The explicit length is needed, since the literal would otherwise end at its zero byte. The
  // next key differs only after that byte, so cutting keys there would merge the two and give a
  // count of 1.
  const std::string key("a\0b\xFF", 4);
  EXPECT_EQ(loadResString(key), key);
  EXPECT_EQ(loadResString(std::string("a\0c\xFF", 4)), std::string("a\0c\xFF", 4));
  EXPECT_EQ(localizedStringCount(), 2U);
}

// ---- window texts ------------------------------------------------------------------------

using Kind = TLocalizableKind;

// Every character is kCharWidth pixels wide in a component's font and
// kFormCharWidth in the window's.
constexpr std::int32_t kCharWidth = 6;
// Differs from kCharWidth so that a result shows which font was measured: "Go" is 12 pixels in the
// component's font and 14 in the window's.
constexpr std::int32_t kFormCharWidth = 7;
// Marks a position or size whose setter was never called. The width starts at 10 instead, because
// the width rules read it.
constexpr std::int32_t kUnset = -1;

// Stores what it is told instead of drawing, and writes text changes to a journal shared by the
// whole window, so the order across components can be checked too. It can claim several kinds at
// once.
class FakeComponent : public TLocalizableComponent {
 public:
  // Keeps a reference to the journal, not a copy, so the journal must outlive the component.
  FakeComponent(std::string className, std::initializer_list<Kind> kinds, std::vector<std::string>& journal)
      : className_(std::move(className)), kinds_(kinds), journal_(journal) {}

  std::string className() const override { return className_; }
  bool isKind(Kind kind) const override {
    for (const Kind k : kinds_) {
      if (k == kind) {
        return true;
      }
    }
    return false;
  }
  std::string caption() const override { return caption_; }
  // Writes a journal entry, whereas tests that assign caption_ directly leave none.
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    journal_.push_back(name_ + ".Caption=" + caption_);
  }
  void setText(std::string_view text) override {
    text_ = text;
    journal_.push_back(name_ + ".Text=" + text_);
  }
  std::int32_t width() const override { return width_; }
  void setTop(std::int32_t top) override { top_ = top; }
  void setLeft(std::int32_t left) override { left_ = left; }
  void setHeight(std::int32_t height) override { height_ = height; }
  void setWidth(std::int32_t width) override { width_ = width; }
  // Counts bytes, which equals characters for the ASCII captions measured here.
  std::int32_t textWidth(std::string_view text) const override {
    return static_cast<std::int32_t>(text.size()) * kCharWidth;
  }

  std::string name_;
  std::string caption_ = "old";
  std::string text_ = "old";
  std::int32_t top_ = kUnset;
  std::int32_t left_ = kUnset;
  std::int32_t height_ = kUnset;
  std::int32_t width_ = 10;

 private:
  std::string className_;
  std::vector<Kind> kinds_;
  std::vector<std::string>& journal_;
};

class FakeWindow : public TLocalizableOwner {
 public:
  // Components live behind unique_ptr, so the returned reference stays valid while more are added.
  // Adding a name that differs only in letter case would destroy the earlier component.
  FakeComponent& add(const std::string& name, const std::string& className, std::initializer_list<Kind> kinds) {
    auto component = std::make_unique<FakeComponent>(className, kinds, journal);
    component->name_ = name;
    FakeComponent& added = *component;
    components_[foldCase(name)] = std::move(component);
    return added;
  }

  std::string className() const override { return "TFormTest"; }
  // Folds the name as add() does, which lets "BTN" find "btn". A null result is what leads to the
  // "Not FOUND!" warning.
  TLocalizableComponent* findComponent(std::string_view name) override {
    const auto it = components_.find(foldCase(name));
    return it == components_.end() ? nullptr : it->second.get();
  }
  bool isForm() const override { return form; }
  std::int32_t textWidth(std::string_view text) const override {
    return static_cast<std::int32_t>(text.size()) * kFormCharWidth;
  }

  // Switches the check box width rule: it applies on forms only.
  bool form = true;
  // Declared before components_, whose elements refer to it, so it is destroyed after them.
  std::vector<std::string> journal;  // every text set, in order

 private:
  std::map<std::string, std::unique_ptr<FakeComponent>> components_;
};

class WindowTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetLanguageForTesting();
    resetDiagnosticsForTesting();
  }
  void TearDown() override {
    resetLanguageForTesting();
    resetDiagnosticsForTesting();
  }

  // Applies a language document to a window and returns the log it wrote.
  static std::string applyTo(FakeWindow& window, std::string_view document, bool ignoreScalar = true) {
    TSimpleXML xml;
    xml.parseXML(document);
    // Cleared after parsing, so the returned log holds only what applying the document wrote.
    clearlog();
    setObjectFromXML(window, xml, ignoreScalar);
    return getLog();
  }
  std::string apply(std::string_view document, bool ignoreScalar = true) {
    return applyTo(window_, document, ignoreScalar);
  }

  FakeWindow window_;
};

// Descriptions that are skipped or only warned about.
TEST_F(WindowTextTest, WarnsAboutDescriptionsItCannotMatch) {
  struct Case {
    const char* what;
    const char* document;
    const char* log;
    const char* caption;  // of the button "btn" afterwards
  };
  // A description without a usable name or without a matching component changes nothing. A
  // differing class only logs a warning, and the caption is still applied. A missing ClassName
  // reads as UndefinedNode, and attributes of the top element are treated as descriptions of their
  // own, which is why x and y are reported.
  const Case cases[] = {
      {"no name field", "<F><b><ClassName>TButton</ClassName><Caption>x</Caption></b></F>",
       "WARNING: XML Component b has no name field\r\n", "old"},
      {"empty name", "<F><b><Name></Name><ClassName>TButton</ClassName><Caption>x</Caption></b></F>", "", "old"},
      {"empty name attribute", "<F><b Name=\"\" Caption=\"x\"/></F>", "", "old"},
      {"unknown component", "<F><b><Name>nope</Name><ClassName>TButton</ClassName></b></F>",
       "WARNING: Component nope Not FOUND!\r\n", "old"},
      {"class differs", "<F><b><Name>btn</Name><ClassName>TLabel</ClassName><Caption>Go</Caption></b></F>",
       "WARNING: Component btn classname differs TLabel != TButton\r\n", "Go "},
      {"class missing", "<F><b><Name>btn</Name><Caption>Go</Caption></b></F>",
       "WARNING: Component btn classname differs UndefinedNode != TButton\r\n", "Go "},
      {"class matches", "<F><b><Name>btn</Name><ClassName>TButton</ClassName><Caption>Go</Caption></b></F>", "", "Go "},
      {"name in other case", "<F><b><Name>BTN</Name><ClassName>TButton</ClassName><Caption>Go</Caption></b></F>", "",
       "Go "},
      {"class compared exactly", "<F><b><Name>btn</Name><ClassName>tbutton</ClassName><Caption>Go</Caption></b></F>",
       "WARNING: Component btn classname differs tbutton != TButton\r\n", "Go "},
      {"attributes only on the top element", "<F x=\"1\" y=\"2\"/>",
       "WARNING: XML Component x has no name field\r\nWARNING: XML Component y has no name field\r\n", "old"},
      {"empty document", "<F/>", "", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case, so a caption set by one row cannot satisfy the next.
    FakeWindow window;
    FakeComponent& button = window.add("btn", "TButton", {Kind::Button});
    EXPECT_EQ(applyTo(window, c.document), c.log);
    EXPECT_EQ(button.caption_, c.caption);
  }
}

// The text each kind takes from the same description.
TEST_F(WindowTextTest, AppliesTheTextByKind) {
  struct Case {
    const char* what;
    Kind kind;
    const char* fields;  // inside the description
    // A menu item whose caption is "-" counts as a separator and keeps it whatever the document
    // says.
    const char* initialCaption;
    const char* caption;  // afterwards
    const char* text;     // afterwards
    const char* log;
  };
  // Texts get one trailing blank, except on check boxes. The edit rows show the two exceptions: an
  // empty text stays empty, and one that already ends in a blank gets no second. A missing field
  // shows as UndefinedNode, but a radio button keeps its caption and logs a line instead.
  const Case cases[] = {
      {"edit takes Text", Kind::Edit, "<Text>abc</Text><Caption>c</Caption>", "old", "old", "abc ", ""},
      {"edit without Text", Kind::Edit, "", "old", "old", "UndefinedNode ", ""},
      {"edit keeps a trailing blank", Kind::Edit, "<Text>abc </Text>", "old", "old", "abc ", ""},
      {"edit with empty Text", Kind::Edit, "<Text></Text>", "old", "old", "", ""},
      {"radio takes Caption", Kind::RadioButton, "<Caption>Yes</Caption>", "old", "Yes ", "old", ""},
      {"radio without Caption keeps its own", Kind::RadioButton, "<Text>t</Text>", "old", "old", "old",
       "comp has no defined node in xml\r\n"},
      {"button takes Caption", Kind::Button, "<Caption>Go</Caption>", "old", "Go ", "old", ""},
      {"button without Caption", Kind::Button, "", "old", "UndefinedNode ", "old", ""},
      {"check box gets no blank", Kind::CheckBox, "<Caption>Remember</Caption>", "old", "Remember", "old", ""},
      {"check box without Caption", Kind::CheckBox, "", "old", "UndefinedNode", "old", ""},
      {"menu item takes Caption", Kind::MenuItem, "<Caption>File</Caption>", "old", "File ", "old", ""},
      {"menu separator is left alone", Kind::MenuItem, "<Caption>Other</Caption>", "-", "-", "old", ""},
      {"label takes Caption", Kind::Label, "<Caption>Start</Caption>", "old", "Start ", "old", ""},
      {"element text is decoded", Kind::Button, "<Caption>a &amp; b</Caption>", "old", "a & b ", "old", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow window;
    FakeComponent& comp = window.add("comp", "TThing", {c.kind});
    // Set directly, so the starting caption does not appear in the journal.
    comp.caption_ = c.initialCaption;
    EXPECT_EQ(
        applyTo(window, std::string("<F><d><Name>comp</Name><ClassName>TThing</ClassName>") + c.fields + "</d></F>"),
        c.log);
    EXPECT_EQ(comp.caption_, c.caption);
    EXPECT_EQ(comp.text_, c.text);
  }
}

// The same characters inside an element are decoded to "a & b " in AppliesTheTextByKind; as an
// attribute the entity stays as written.
TEST_F(WindowTextTest, AttributeValuesAreTakenVerbatim) {
  FakeComponent& button = window_.add("btn", "TButton", {Kind::Button});
  EXPECT_EQ(apply(R"(<F><d Name="btn" ClassName="TButton" Caption="a &amp; b"/></F>)"), "");
  EXPECT_EQ(button.caption_, "a &amp; b ");
}

TEST_F(WindowTextTest, LabelGrowsToItsTextPlusFour) {
  struct Case {
    std::int32_t width;
    // The label grows only if it is narrower than the text itself, and the 4 pixels are added only
    // then: 35 is below 36 and becomes 40, while 36 already fits and stays.
    std::int32_t expected;
  };
  // "Start " is 6 characters: 36 pixels.
  const Case cases[] = {{10, 40}, {35, 40}, {36, 36}, {100, 100}};
  for (const Case& c : cases) {
    FakeWindow window;
    FakeComponent& label = window.add("lbl", "TLabel", {Kind::Label});
    label.width_ = c.width;
    (void)applyTo(window, "<F><d><Name>lbl</Name><ClassName>TLabel</ClassName><Caption>Start</Caption></d></F>", true);
    EXPECT_EQ(label.caption_, "Start ");
    EXPECT_EQ(label.width_, c.expected) << "width " << c.width;
  }
}

// Unlike the label, the check box is measured in the window's font: 8 characters of 7 pixels plus
// 25 make 81. Wider boxes are not shrunk, and without a form the width stays as it was.
TEST_F(WindowTextTest, CheckBoxGrowsToItsCaptionPlusTwentyFiveOnForms) {
  struct Case {
    bool form;
    std::int32_t width;
    std::int32_t expected;
  };
  // "Remember" is 8 characters in the window's font: 56 pixels.
  const Case cases[] = {{true, 50, 81}, {true, 81, 81}, {true, 200, 200}, {false, 50, 50}};
  for (const Case& c : cases) {
    FakeWindow window;
    window.form = c.form;
    FakeComponent& box = window.add("chk", "TCheckBox", {Kind::CheckBox});
    box.width_ = c.width;
    (void)applyTo(window, "<F><d><Name>chk</Name><ClassName>TCheckBox</ClassName><Caption>Remember</Caption></d></F>",
                  true);
    EXPECT_EQ(box.width_, c.expected) << "form " << c.form << " width " << c.width;
  }
}

// The document lists the elements b, C, a, and the journal shows them applied as a, b, C. A plain
// byte-wise sort of the element names would put C first.
TEST_F(WindowTextTest, DescriptionsAreAppliedInNameOrder) {
  window_.add("second", "TButton", {Kind::Button});
  window_.add("first", "TButton", {Kind::Button});
  window_.add("third", "TButton", {Kind::Button});
  EXPECT_EQ(apply("<F>"
                  "<b><Name>second</Name><ClassName>TButton</ClassName><Caption>2</Caption></b>"
                  "<C><Name>third</Name><ClassName>TButton</ClassName><Caption>3</Caption></C>"
                  "<a><Name>first</Name><ClassName>TButton</ClassName><Caption>1</Caption></a>"
                  "</F>"),
            "");
  EXPECT_EQ(window_.journal, (std::vector<std::string>{"first.Caption=1 ", "second.Caption=2 ", "third.Caption=3 "}));
}

TEST_F(WindowTextTest, AComponentOfSeveralKindsIsHandledByEach) {
  FakeComponent& both = window_.add("both", "TFancy", {Kind::Edit, Kind::Label, Kind::CheckBox});
  // Starting at 0 makes both width rules act. The label rule measures "cap " as 24 pixels and sets
  // 28, then the check box rule measures "cap" as 21 and sets 46.
  both.width_ = 0;
  EXPECT_EQ(apply("<F><d><Name>both</Name><ClassName>TFancy</ClassName><Text>t</Text><Caption>cap</Caption></d></F>"),
            "");
  // The kinds run one after another: the edit text first, then the label caption with its blank,
  // then the check box caption without it. The last writer wins, so the caption ends up as "cap".
  EXPECT_EQ(window_.journal, (std::vector<std::string>{"both.Text=t ", "both.Caption=cap ", "both.Caption=cap"}));
  EXPECT_EQ(both.width_, 3 * kFormCharWidth + 25);
}

// ---- geometry ---------------------------------------------------------------------------------

constexpr const char* kGeometry = "<Top>1</Top><Left>2</Left><Height>3</Height><Width>300</Width>";

TEST_F(WindowTextTest, GeometryIsAppliedOnlyWhenAskedFor) {
  for (const bool ignore : {true, false}) {
    FakeWindow window;
    // An edit is used because its width stays at 10 when geometry is ignored, so any change comes
    // from the description.
    FakeComponent& edit = window.add("ed", "TEdit", {Kind::Edit});
    (void)applyTo(
        window, std::string("<F><d><Name>ed</Name><ClassName>TEdit</ClassName><Text>x</Text>") + kGeometry + "</d></F>",
        ignore);
    EXPECT_EQ(edit.top_, ignore ? kUnset : 1);
    EXPECT_EQ(edit.left_, ignore ? kUnset : 2);
    EXPECT_EQ(edit.height_, ignore ? kUnset : 3);
    EXPECT_EQ(edit.width_, ignore ? 10 : 300);
  }
}

TEST_F(WindowTextTest, FileWidthWinsOverTheWidthRules) {
  struct Case {
    Kind kind;
    const char* fileWidth;
    std::int32_t expected;
  };
  // For the label, "Go " needs 18 pixels, so its rule first widens 10 to 22, and then the file's 5
  // replaces that. For the check box the order is reversed: 5 is set first and then grows to 39,
  // while 300 is already wide enough.
  const Case cases[] = {
      {Kind::Label, "5", 5},      // applied after the label's rule
      {Kind::CheckBox, "5", 39},  // the check box's rule comes after: "Go" is 14 + 25
      {Kind::CheckBox, "300", 300},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    FakeComponent& comp = window.add("c", "TThing", {c.kind});
    (void)applyTo(window,
                  std::string("<F><d><Name>c</Name><ClassName>TThing</ClassName><Caption>Go</Caption>") +
                      "<Top>1</Top><Left>2</Left><Height>3</Height><Width>" + c.fileWidth + "</Width></d></F>",
                  false);
    EXPECT_EQ(comp.width_, c.expected) << c.fileWidth;
  }
}

// The description has no geometry fields, yet geometry is asked for. A button in the same
// situation raises, as MissingGeometryRaises shows; a menu item is passed over.
TEST_F(WindowTextTest, MenuItemsHaveNoGeometry) {
  FakeComponent& item = window_.add("mi", "TMenuItem", {Kind::MenuItem});
  EXPECT_NO_THROW(
      (void)apply("<F><d><Name>mi</Name><ClassName>TMenuItem</ClassName><Caption>Open</Caption></d></F>", false));
  EXPECT_EQ(item.caption_, "Open ");
  EXPECT_EQ(item.top_, kUnset);
}

TEST_F(WindowTextTest, BadGeometryRaisesAndKeepsEarlierChanges) {
  // Accepted is an optional single sign followed by decimal digits, and nothing else: no blanks,
  // fractions, hex forms or doubled signs. 99999999999 is well formed but does not fit into 32
  // bits.
  const char* const badValues[] = {"", "abc", "1.5", " 7", "7 ", "$1F", "0x1F", "99999999999", "+-3", "+", "++3", "-"};
  for (const char* bad : badValues) {
    SCOPED_TRACE(bad);
    FakeWindow window;
    FakeComponent& first = window.add("a1", "TButton", {Kind::Button});
    FakeComponent& second = window.add("b1", "TButton", {Kind::Button});
    TSimpleXML xml;
    xml.parseXML(std::string("<F>") + "<a><Name>a1</Name><ClassName>TButton</ClassName><Caption>A</Caption>" +
                 kGeometry + "</a><b><Name>b1</Name><ClassName>TButton</ClassName><Caption>B</Caption><Top>4</Top>" +
                 "<Left>" + bad + "</Left><Height>3</Height><Width>3</Width></b></F>");
    // Nothing is rolled back. The first component is complete, width 300 included, and the second
    // stops at the failing field: Top comes before Left, so its top is 4 and its left is still
    // unset.
    EXPECT_THROW(setObjectFromXML(window, xml, false), std::invalid_argument);
    EXPECT_EQ(first.caption_, "A ");
    EXPECT_EQ(first.width_, 300);
    EXPECT_EQ(second.caption_, "B ");  // its text was set before the geometry failed
    EXPECT_EQ(second.top_, 4);         // and so was its top
    EXPECT_EQ(second.left_, kUnset);
  }
}

// A missing text field is shown as UndefinedNode, but a missing geometry field is an error, so a
// document applied with geometry must give it for its buttons.
TEST_F(WindowTextTest, MissingGeometryRaises) {
  window_.add("btn", "TButton", {Kind::Button});
  EXPECT_THROW((void)apply("<F><d><Name>btn</Name><ClassName>TButton</ClassName></d></F>", false),
               std::invalid_argument);
}

TEST_F(WindowTextTest, SignedGeometryIsAccepted) {
  FakeComponent& button = window_.add("btn", "TButton", {Kind::Button});
  // A leading plus is allowed, and both ends of the 32-bit range must pass without being taken for
  // an overflow.
  EXPECT_EQ(apply("<F><d><Name>btn</Name><ClassName>TButton</ClassName><Top>-5</Top><Left>+6</Left>"
                  "<Height>-2147483648</Height><Width>2147483647</Width></d></F>",
                  false),
            "");
  EXPECT_EQ(button.top_, -5);
  EXPECT_EQ(button.left_, 6);
  EXPECT_EQ(button.height_, INT32_MIN);
  EXPECT_EQ(button.width_, INT32_MAX);
}

// ---- language files ------------------------------------------------------------------------

class LanguageFileTest : public WindowTextTest {
 protected:
  void SetUp() override {
    // Must run first: the reset inside it clears the folder path that is set below.
    WindowTextTest::SetUp();
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() / ("tessa_lang_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    setXmlFolderPath(folder_.string() + "/");
  }
  void TearDown() override {
    // With an error code, a folder that cannot be removed does not throw, so the base reset below
    // still runs.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    WindowTextTest::TearDown();
  }
  void write(const std::string& fileName, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. Binary mode keeps line ends as given.
    std::ofstream(folder_ / fileName, std::ios::binary) << text;
  }

  std::filesystem::path folder_;
};

// A window without a file for the current language is a normal case: it keeps its built-in texts,
// with neither a warning nor an exception.
TEST_F(LanguageFileTest, NoFileChangesNothingAndLogsNothing) {
  FakeComponent& label = window_.add("lbl", "TLabel", {Kind::Label});
  LoadConfigFromXml(window_);
  EXPECT_EQ(label.caption_, "old");
  EXPECT_EQ(getLog(), "");
}

TEST_F(LanguageFileTest, AppliesTheFileOfTheWindowClassAndLanguageWithoutGeometry) {
  FakeComponent& label = window_.add("lbl", "TLabel", {Kind::Label});
  // The width of 1 is there to be ignored. If loading applied geometry, the label would end at 1,
  // or raise for the missing Top, instead of growing to 40.
  write("TFormTest_EN.xml",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<TFormTest>\r\n"
        "  <Lbl>\r\n    <Name>lbl</Name>\r\n    <ClassName>TLabel</ClassName>\r\n"
        "    <Caption>Start</Caption>\r\n    <Width>1</Width>\r\n  </Lbl>\r\n</TFormTest>\r\n");
  // Gives the same fields as attributes instead of child elements; both forms must work. It lies
  // beside the EN file, so the first load also proves that the code picks the file.
  write("TFormTest_FR.xml", "<TFormTest><Lbl Name=\"lbl\" ClassName=\"TLabel\" Caption=\"Debut\"/></TFormTest>");
  LoadConfigFromXml(window_);
  EXPECT_EQ(label.caption_, "Start ");
  EXPECT_EQ(label.width_, 40);  // widened to the text; the file's width is not used

  (void)setLanguage("FR");
  LoadConfigFromXml(window_);
  EXPECT_EQ(label.caption_, "Debut ");
  // The log is not cleared between the two loads, so this covers both of them.
  EXPECT_EQ(getLog(), "");
}

TEST_F(LanguageFileTest, MalformedFileRaisesTheReadersError) {
  // The quote of the Name value is never closed, so parsing fails. The XmlError must reach the
  // caller and not be swallowed as if there were no file.
  write("TFormTest_EN.xml", "<TFormTest><d Name=\"x></TFormTest>");
  EXPECT_THROW(LoadConfigFromXml(window_), XmlError);
}

// The file is chosen by its name alone; the top element is just a container and may be called
// anything.
TEST_F(LanguageFileTest, TopElementNameIsNotChecked) {
  FakeComponent& button = window_.add("btn", "TButton", {Kind::Button});
  write("TFormTest_EN.xml", "<Anything><d Name=\"btn\" ClassName=\"TButton\" Caption=\"Go\"/></Anything>");
  LoadConfigFromXml(window_);
  EXPECT_EQ(button.caption_, "Go ");
}

}  // namespace
}  // namespace tessa
