// The system's own small XML tree: every XML document the programs read or
// write (replay report, item lists, detector lists, language files) goes
// through TSimpleXML.
//
// It is deliberately not a general XML parser. It knows elements, attributes
// written name="value", empty-element tags, processing instructions, comments
// and a fixed set of character references; nothing else (no DTD, no CDATA, no
// namespaces, no general numeric references). Texts are byte strings taken
// as they are; no character set conversion happens.
//
// One class serves for elements and attributes alike: a node has a name, a
// text value and an ordered list of children, and a flag telling whether it
// is written as a child element or as an attribute of its parent.
//
// Documents come from outside, so reading is bounded: malformed text raises
// XmlError, and so does nesting deeper than kXmlMaxNestingDepth levels; with
// that bound, reading never takes more than about one pass over the text per
// level, and the recursion stays shallow.
#ifndef TESSA_FOUNDATION_SIMPLE_XML_H
#define TESSA_FOUNDATION_SIMPLE_XML_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessa {

/// The value getNodeString answers for a child that does not exist.
inline constexpr std::string_view XML_UNDEFINED_NODE = "UndefinedNode";

/// Deepest element nesting the reader accepts (the root is level 1). Each
/// level rescans its content to find its end, so the bound keeps both the
/// stack and the reading time of hostile documents in check.
inline constexpr std::size_t kXmlMaxNestingDepth = 256;

/// While true, every setValue writes "(" + name + ")=" + value to the log.
extern bool xmlDebug;

/// Malformed XML text. what() is one of the reader's fixed messages; offset()
/// is the byte position in the text being read where reading gave up.
class XmlError : public std::runtime_error {
 public:
  XmlError(const char* message, std::size_t offset) : std::runtime_error(message), offset_(offset) {}
  [[nodiscard]] std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

/// The reader's messages (the double quotes belong to them).
inline constexpr const char* kXmlNoLessThan = "malformed XML: no \"<\" detected";
inline constexpr const char* kXmlNoGreaterThan = "malformed XML: no \">\" detected";
inline constexpr const char* kXmlNoEqualsQuote = "malformed XML: no =\" detected";
inline constexpr const char* kXmlNoQuote = "malformed XML: no \" detected";
inline constexpr const char* kXmlTooDeep = "malformed XML: nesting too deep";

class TSimpleXML {
 public:
  /// Orders two children for customSort: negative, zero or positive. The
  /// nodes are handed in mutable so that a comparison may look children up
  /// by name (which reorders the compared nodes' own children).
  using CompareFn = std::function<int(TSimpleXML& left, TSimpleXML& right)>;

  /// An unnamed node with an empty value, no children, written as element.
  TSimpleXML() = default;
  explicit TSimpleXML(std::string_view name);
  /// A node with a name and a value (the value set through setValue).
  TSimpleXML(std::string_view name, std::string_view value);
  /// Frees the text lists, then the children from the last to the first.
  ~TSimpleXML();

  TSimpleXML(const TSimpleXML&) = delete;
  TSimpleXML& operator=(const TSimpleXML&) = delete;
  TSimpleXML(TSimpleXML&&) noexcept = default;
  TSimpleXML& operator=(TSimpleXML&&) noexcept = default;

  [[nodiscard]] static std::unique_ptr<TSimpleXML> createContainer(std::string_view name);
  [[nodiscard]] static std::unique_ptr<TSimpleXML> createString(std::string_view name, std::string_view value);

  // ---- building ----------------------------------------------------------

  /// Takes ownership of `node` and adds it under its current name: at the
  /// end, or, once the list is kept sorted, at its place in name order
  /// (after the children of an equal name).
  /// Returns this node. A null node is a programming error
  /// (std::invalid_argument).
  TSimpleXML& addObject(std::unique_ptr<TSimpleXML> node);
  /// Adds a new element child named `name` and returns it.
  TSimpleXML& addContainer(std::string_view name);
  /// Adds a new element child with a name and a value.
  void addString(std::string_view name, std::string_view value);
  void setValue(std::string_view value);
  /// Appends a processing instruction, written "<" + text + ">" ahead of
  /// this node, e.g. «?xml version="1.0" encoding="ISO-8859-1"?».
  void addProcessingInstruction(std::string_view text);

  /// True: written as a child element; false: written as an attribute in
  /// the parent's start tag.
  [[nodiscard]] bool expandValue() const noexcept { return expandValue_; }
  void setExpandValue(bool expand) noexcept { expandValue_ = expand; }

  // ---- reading -----------------------------------------------------------

  [[nodiscard]] const std::string& getName() const noexcept { return name_; }
  [[nodiscard]] const std::string& getString() const noexcept { return stringValue_; }
  /// Processing instructions of this node, each with both "?" marks.
  [[nodiscard]] const std::vector<std::string>& processingInstruction() const noexcept {
    return processingInstruction_;
  }
  /// Comments met while reading this node, each as «!-- text --»; never
  /// written back.
  [[nodiscard]] const std::vector<std::string>& comments() const noexcept { return comments_; }

  /// Number of children.
  [[nodiscard]] std::size_t getNodeCount() const noexcept { return children_.size(); }
  /// Number of children. With `sort`, the children are first put in name
  /// order (ignoring case) and the list stays in name order from then on:
  /// later children are inserted at their place.
  std::size_t getNodeCount(bool sort);
  /// The child at `index` (0-based); std::out_of_range outside the list.
  [[nodiscard]] TSimpleXML* getNode(std::size_t index);
  [[nodiscard]] const TSimpleXML* getNode(std::size_t index) const;
  /// The `index`-th child (0-based, in name order) whose name is exactly
  /// `name`, or nullptr. Puts the children in name order (ignoring case)
  /// first; unlike getNodeCount(true) this does not keep later children in
  /// order, so a tree to be written in document order must be written before
  /// it is searched by name.
  [[nodiscard]] TSimpleXML* getNode(std::string_view name, std::size_t index);
  /// The value of getNode(name, 0), or XML_UNDEFINED_NODE.
  [[nodiscard]] std::string getNodeString(std::string_view name);
  /// Sorts the children by a caller's comparison (stable). A list kept in
  /// name order by getNodeCount(true) stays as it is.
  void customSort(const CompareFn& compare);

  // ---- text --------------------------------------------------------------

  /// Reads one element (with any processing instructions and comments ahead
  /// of it) into this node: it takes the element's name, its value, and its
  /// attributes and child elements as further children. An element whose
  /// start tag "<" + name + ">" occurs in `excludePattern` is read without
  /// children. Children already present stay (read into a fresh node).
  /// Empty text changes nothing. Raises XmlError; children read completely
  /// before the error stay in the tree.
  void parseXML(std::string_view text, std::string_view excludePattern = {});
  /// parseXML on the file's lines, each ended by CR LF. A file that does not
  /// exist leaves the node unchanged; one that cannot be read raises
  /// std::filesystem::filesystem_error.
  void parseXMLFile(const std::filesystem::path& fileName, std::string_view excludePattern = {});
  /// This node as text, indented by `shift` spaces, two more per level; a
  /// negative shift indents nothing. Lines end with CR LF.
  [[nodiscard]] std::string toString(int shift = 0) const;
  /// Writes toString(0) as the whole file; std::filesystem::filesystem_error
  /// when it cannot be written.
  void WriteToFile(const std::filesystem::path& fileName) const;
  /// This node as an attribute: « name="value"», the value as stored.
  [[nodiscard]] std::string toStringCompact() const;

 private:
  struct Child {
    std::string key;  // the child's name when it was added
    std::unique_ptr<TSimpleXML> node;
  };
  friend class XmlReader;

  void sortByName();
  void forgetLookup() noexcept { lookupValid_ = false; }
  void writeTo(std::string& out, int shift) const;

  std::string name_;
  std::string stringValue_;
  bool expandValue_ = true;
  std::vector<std::string> processingInstruction_;
  std::vector<std::string> comments_;
  std::vector<Child> children_;
  // Kept in name order by getNodeCount(true); new children go to their place.
  bool sorted_ = false;
  // Known to be in name order already (a stable sort would change nothing).
  bool nameOrdered_ = true;
  // Where the last getNode(name, index) found its node, so that walking all
  // children of one name by rising index costs one step per child.
  bool lookupValid_ = false;
  std::string lookupName_;
  std::size_t lookupIndex_ = 0;
  std::size_t lookupPosition_ = 0;
};

/// Encodes "&", ">", "<", the double quote, the apostrophe and the bytes 15,
/// 1, 2 and 3 as character references.
[[nodiscard]] std::string xmlEnc(std::string_view text);
/// Decodes the references xmlEnc writes (and "&gt;", "&lt;", "&#62;",
/// "&#60;", "&#34;", "&#39;", "&#15;", "&#01;".."&#03;"); others stay as
/// they are. "&amp;" is decoded last, so "&amp;lt;" becomes "&lt;".
[[nodiscard]] std::string xmlDeEnc(std::string_view text);
/// The numeric character reference ("&#N;" or "&#xN;", hexadecimal digits
/// in either case) starting at `pos`: its length, with the character it
/// names in `c` (0x110000 for a value beyond U+10FFFF); 0 when there is
/// none (no digits, a stranger among them, no closing ";").
[[nodiscard]] constexpr std::size_t readNumericReference(std::string_view text, std::size_t pos,
                                                         std::uint32_t& c) noexcept {
  if (text.size() < pos + 4 || text[pos] != '&' || text[pos + 1] != '#') {
    return 0;
  }
  std::size_t i = pos + 2;
  const bool hex = text[i] == 'x' || text[i] == 'X';
  if (hex) {
    ++i;
  }
  std::uint32_t value = 0;
  const std::size_t digitsStart = i;
  for (; i < text.size() && text[i] != ';'; ++i) {
    const char d = text[i];
    std::uint32_t digit = 0;
    if (d >= '0' && d <= '9') {
      digit = static_cast<std::uint32_t>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      digit = static_cast<std::uint32_t>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      digit = static_cast<std::uint32_t>(d - 'A' + 10);
    } else {
      return 0;
    }
    value = value * (hex ? 16U : 10U) + digit;
    if (value > 0x10FFFF) {
      value = 0x110000;  // out of range, and kept from wrapping round
    }
  }
  if (i == text.size() || i == digitsStart) {
    return 0;
  }
  c = value;
  return i + 1 - pos;
}
/// `n` spaces; empty for n <= 0.
[[nodiscard]] std::string doShift(int n);
/// The first position at or after `pos` that is not a tab, LF, CR or space
/// (text.size() when there is none).
[[nodiscard]] std::size_t skip(std::string_view text, std::size_t pos) noexcept;

namespace xml_detail {

/// Where an element named `name`, whose start tag ends just before `from`,
/// ends in `text`: its content is text[from, contentEnd) and reading goes
/// on at `next`, just past «</name>». Nested start tags written exactly
/// «<name>» are counted. When there is no matching end tag, the content is
/// empty and `next` is text.size(). Exposed for tests.
struct ElementEnd {
  std::size_t contentEnd;
  std::size_t next;
  bool found;
};
[[nodiscard]] ElementEnd findElementEnd(std::string_view text, std::size_t from, std::string_view name);

}  // namespace xml_detail

}  // namespace tessa

#endif  // TESSA_FOUNDATION_SIMPLE_XML_H
