#include "foundation/simple_xml.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "foundation/log.h"

namespace tessa {

bool xmlDebug = false;

namespace {

constexpr std::size_t npos = std::string_view::npos;

[[nodiscard]] unsigned char foldCase(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Byte-wise comparison without regard to ASCII case.
[[nodiscard]] int compareIgnoringCase(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = foldCase(a[i]);
    const unsigned char y = foldCase(b[i]);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

[[nodiscard]] bool isBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

[[nodiscard]] std::string_view trimControl(std::string_view text) noexcept {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
    ++first;
  }
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
    --last;
  }
  return text.substr(first, last - first);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = text.find(from);
  if (pos == npos) {
    return;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (pos != npos) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
    pos = text.find(from, start);
  }
  out.append(text, start);
  text = std::move(out);
}

void appendShift(std::string& out, int shift) {
  if (shift > 0) {
    out.append(static_cast<std::size_t>(shift), ' ');
  }
}

// Line ends of any kind (CR LF, LF, CR) become CR LF, and a last line
// without an end gets one: the text a line-by-line read gives back.
[[nodiscard]] std::string joinLinesWithCrLf(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 16 + 2);
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '\r' || c == '\n') {
      out.append("\r\n");
      i += (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  if (!raw.empty() && raw.back() != '\r' && raw.back() != '\n') {
    out.append("\r\n");
  }
  return out;
}

[[nodiscard]] std::filesystem::filesystem_error fileError(const char* what, const std::filesystem::path& fileName) {
  const int code = errno != 0 ? errno : EIO;
  return std::filesystem::filesystem_error(what, fileName, std::error_code(code, std::generic_category()));
}

// Whether the bytes at `at` begin with `prefix` (the caller knows they are
// long enough).
[[nodiscard]] bool startsWith(const char* at, std::string_view prefix) noexcept {
  return prefix.empty() || std::memcmp(at, prefix.data(), prefix.size()) == 0;
}

// Every occurrence of a pattern in a text, overlapping ones included, in
// rising order, with the Knuth-Morris-Pratt automaton: linear in the text
// whatever the pattern looks like.
class OccurrenceScanner {
 public:
  OccurrenceScanner(std::string_view pattern, std::string_view text, std::size_t from)
      : pattern_(pattern), border_(pattern.size(), 0), text_(text), pos_(from) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < pattern_.size(); ++i) {
      while (k > 0 && pattern_[i] != pattern_[k]) {
        k = border_[k - 1];
      }
      if (pattern_[i] == pattern_[k]) {
        ++k;
      }
      border_[i] = k;
    }
  }

  // Start of the next occurrence, npos when there is none.
  [[nodiscard]] std::size_t next() {
    const char* const pattern = pattern_.data();
    const std::size_t* const border = border_.data();
    const std::size_t length = pattern_.size();
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    std::size_t pos = pos_;
    std::size_t matched = matched_;
    while (pos < size) {
      if (matched == 0) {
        // Nothing matched yet: jump to the next byte that can begin a match.
        const void* hit = std::memchr(text + pos, pattern[0], size - pos);
        if (hit == nullptr) {
          pos = size;
          break;
        }
        pos = static_cast<std::size_t>(static_cast<const char*>(hit) - text);
      }
      const char c = text[pos++];
      while (matched > 0 && pattern[matched] != c) {
        matched = border[matched - 1];
      }
      if (pattern[matched] == c) {
        ++matched;
      }
      if (matched == length) {
        pos_ = pos;
        matched_ = border[matched - 1];
        return pos - length;
      }
    }
    pos_ = pos;
    matched_ = matched;
    return npos;
  }

 private:
  std::string pattern_;
  std::vector<std::size_t> border_;
  std::string_view text_;
  std::size_t pos_;
  std::size_t matched_ = 0;
};

}  // namespace

// ---- free functions -----------------------------------------------------------

std::string xmlEnc(std::string_view text) {
  // One pass gives the same text as replacing "&" first and then each other
  // byte in turn: no reference written contains a byte replaced after it.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '"':
        out.append("&#034;");
        break;
      case '\'':
        out.append("&#039;");
        break;
      case '\x0f':
        out.append("&#015;");
        break;
      case '\x01':
        out.append("&#001;");
        break;
      case '\x02':
        out.append("&#002;");
        break;
      case '\x03':
        out.append("&#003;");
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

std::string xmlDeEnc(std::string_view text) {
  // The long spellings are first brought to one short numeric form, then
  // the short forms to bytes, and "&amp;" last of all, so "&amp;lt;" stays a
  // reference. Each step is a plain replace-all over the previous result.
  struct Step {
    std::string_view from;
    std::string_view to;
  };
  static constexpr Step kSteps[] = {
      {"&gt;", "&#62;"},   {"&lt;", "&#60;"},   {"&#062;", "&#62;"}, {"&#060;", "&#60;"}, {"&#034;", "&#34;"},
      {"&#62;", ">"},      {"&#60;", "<"},      {"&#34;", "\""},     {"&#039;", "&#39;"}, {"&#015;", "&#15;"},
      {"&#001;", "&#01;"}, {"&#002;", "&#02;"}, {"&#003;", "&#03;"}, {"&#39;", "'"},      {"&#15;", "\x0f"},
      {"&#01;", "\x01"},   {"&#02;", "\x02"},   {"&#03;", "\x03"},   {"&amp;", "&"},
  };
  std::string out(text);
  if (out.find('&') == npos) {
    return out;
  }
  for (const Step& step : kSteps) {
    replaceAll(out, step.from, step.to);
  }
  return out;
}

std::string doShift(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

std::size_t skip(std::string_view text, std::size_t pos) noexcept {
  while (pos < text.size() && isBlank(text[pos])) {
    ++pos;
  }
  return std::min(pos, text.size());
}

namespace xml_detail {

ElementEnd findElementEnd(std::string_view text, std::size_t from, std::string_view name) {
  if (from > text.size()) {
    return {text.size(), text.size(), false};
  }
  const ElementEnd notFound{from, text.size(), false};
  const std::size_t n = name.size();
  std::size_t depth = 0;

  if (name.find('<') == npos) {
    // The plain walk from "<" to "<". A comparison at one "<" fails at the
    // next "<" at the latest (the name holds none), so the walk is linear.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin + from;; ++p) {
      p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
      if (p == nullptr) {
        return notFound;
      }
      const auto after = static_cast<std::size_t>(end - p) - 1;  // bytes after the "<"
      const char* const q = p + 1;
      if (after >= n + 2 && q[0] == '/' && q[n + 1] == '>' && startsWith(q + 1, name)) {
        const auto at = static_cast<std::size_t>(p - begin);
        if (depth == 0) {
          return {at, at + n + 3, true};
        }
        --depth;
      } else if (after >= n + 1 && q[n] == '>' && startsWith(q, name)) {
        ++depth;
      }
    }
  }

  // A name holding "<" would have the plain walk compare the same bytes again
  // at every "<" inside it. Instead one automaton finds every «name>»; the
  // byte or two ahead of each tell a start tag from an end tag. That meets
  // the same tags in the same order: one «name>» is never both, and a later
  // one never belongs to an earlier tag.
  std::string pattern(name);
  pattern.push_back('>');
  OccurrenceScanner scanner(pattern, text, from);
  for (std::size_t hit = scanner.next(); hit != npos; hit = scanner.next()) {
    if (hit >= from + 2 && text[hit - 2] == '<' && text[hit - 1] == '/') {
      if (depth == 0) {
        return {hit - 2, hit + n + 1, true};
      }
      --depth;
    } else if (hit >= from + 1 && text[hit - 1] == '<') {
      ++depth;
    }
  }
  return notFound;
}

}  // namespace xml_detail

// ---- reader -------------------------------------------------------------------

// Reads elements out of one document. Every text it works on is a view into
// that document, so positions in errors are document offsets.
class XmlReader {
 public:
  XmlReader(std::string_view document, std::string_view excludePattern)
      : document_(document), excludePattern_(excludePattern) {}

  void readElement(TSimpleXML& node, std::string_view text, std::size_t& cursor, std::size_t depth) {
    if (cursor >= text.size()) {
      return;
    }
    std::string_view tag = readTag(text, cursor);
    for (;;) {
      if (isProcessingInstruction(tag)) {
        node.processingInstruction_.emplace_back(tag);
      } else if (isComment(tag)) {
        node.comments_.emplace_back(tag);
      } else {
        break;
      }
      tag = readTag(text, cursor);
    }

    const std::string_view trimmed = trimControl(tag);
    const std::size_t space = trimmed.find(' ');
    std::string name(trimmed.substr(0, space));
    if (space != npos) {
      readAttributes(node, name, trimmed.substr(space + 1));
    }

    std::string_view content;
    if (!name.empty() && name.back() == '/') {
      name.pop_back();  // empty-element tag
    } else {
      const xml_detail::ElementEnd end = xml_detail::findElementEnd(text, cursor, name);
      content = text.substr(cursor, end.contentEnd - cursor);
      cursor = end.next;
    }
    node.name_ = name;
    if (!name.empty() && name.front() == '/') {
      return;  // a stray end tag read as an element: nothing more to take
    }

    if (content.find('<') != npos && content.find('>') != npos) {
      if (!isExcluded(name)) {
        readChildren(node, content, depth);
      }
    } else {
      node.setValue(xmlDeEnc(content));
    }
  }

 private:
  [[nodiscard]] static bool isProcessingInstruction(std::string_view tag) noexcept {
    return !tag.empty() && tag.front() == '?' && tag.back() == '?';
  }
  [[nodiscard]] static bool isComment(std::string_view tag) noexcept {
    return tag.size() >= 3 && tag.substr(0, 3) == "!--" && tag.substr(tag.size() - 2) == "--";
  }

  [[nodiscard]] std::size_t offsetOf(std::string_view text, std::size_t pos) const noexcept {
    return static_cast<std::size_t>(text.data() - document_.data()) + std::min(pos, text.size());
  }

  [[nodiscard]] bool isExcluded(std::string_view name) const {
    if (excludePattern_.empty()) {
      return false;
    }
    std::string startTag = "<";
    startTag.append(name).push_back('>');
    return excludePattern_.find(startTag) != npos;
  }

  // The text between the next "<" and its ">" ("-->" for a comment); the
  // cursor moves past it.
  std::string_view readTag(std::string_view text, std::size_t& cursor) {
    const std::size_t lt = text.find('<', cursor);
    if (lt == npos) {
      throw XmlError(kXmlNoLessThan, offsetOf(text, cursor));
    }
    std::size_t end = npos;
    if (text.substr(lt + 1, 3) == "!--") {
      const std::size_t close = text.find("-->", lt + 4);
      if (close != npos) {
        end = close + 2;
      }
    } else {
      end = text.find('>', lt + 1);
    }
    if (end == npos) {
      throw XmlError(kXmlNoGreaterThan, offsetOf(text, lt));
    }
    cursor = end + 1;
    return text.substr(lt + 1, end - lt - 1);
  }

  // name="value" pairs become attribute children; a lone "/" at the end
  // marks an empty-element tag and is appended to the name.
  void readAttributes(TSimpleXML& node, std::string& name, std::string_view attributes) {
    std::size_t pos = 0;
    for (;;) {
      pos = skip(attributes, pos);
      if (pos >= attributes.size()) {
        return;
      }
      if (attributes.substr(pos) == "/") {
        name.push_back('/');
        return;
      }
      const std::size_t equals = attributes.find("=\"", pos);
      if (equals == npos) {
        throw XmlError(kXmlNoEqualsQuote, offsetOf(attributes, pos));
      }
      const std::size_t valueStart = equals + 2;
      const std::size_t quote = attributes.find('"', valueStart);
      if (quote == npos) {
        throw XmlError(kXmlNoQuote, offsetOf(attributes, valueStart));
      }
      auto attribute = std::make_unique<TSimpleXML>(attributes.substr(pos, equals - pos),
                                                    attributes.substr(valueStart, quote - valueStart));
      attribute->expandValue_ = false;
      node.addObject(std::move(attribute));
      pos = quote + 1;
    }
  }

  // Child elements until the content is used up; text between them is
  // dropped. A child is added once it is read completely.
  void readChildren(TSimpleXML& node, std::string_view content, std::size_t depth) {
    std::size_t cursor = 0;
    do {
      if (depth >= kXmlMaxNestingDepth) {
        throw XmlError(kXmlTooDeep, offsetOf(content, cursor));
      }
      auto child = std::make_unique<TSimpleXML>();
      readElement(*child, content, cursor, depth + 1);
      node.addObject(std::move(child));
      cursor = skip(content, cursor);
    } while (cursor < content.size());
  }

  std::string_view document_;
  std::string_view excludePattern_;
};

// ---- TSimpleXML ---------------------------------------------------------------

TSimpleXML::TSimpleXML(std::string_view name) : name_(name) {}

TSimpleXML::TSimpleXML(std::string_view name, std::string_view value) : name_(name) { setValue(value); }

TSimpleXML::~TSimpleXML() {
  processingInstruction_.clear();
  comments_.clear();
  while (!children_.empty()) {
    children_.pop_back();
  }
}

std::unique_ptr<TSimpleXML> TSimpleXML::createContainer(std::string_view name) {
  return std::make_unique<TSimpleXML>(name);
}

std::unique_ptr<TSimpleXML> TSimpleXML::createString(std::string_view name, std::string_view value) {
  return std::make_unique<TSimpleXML>(name, value);
}

TSimpleXML& TSimpleXML::addObject(std::unique_ptr<TSimpleXML> node) {
  if (!node) {
    throw std::invalid_argument("TSimpleXML::addObject: no node given");
  }
  forgetLookup();
  Child child{node->name_, std::move(node)};
  if (sorted_) {
    const auto place = std::upper_bound(
        children_.begin(), children_.end(), child.key,
        [](const std::string& key, const Child& other) { return compareIgnoringCase(key, other.key) < 0; });
    children_.insert(place, std::move(child));
  } else {
    if (nameOrdered_ && !children_.empty() && compareIgnoringCase(children_.back().key, child.key) > 0) {
      nameOrdered_ = false;
    }
    children_.push_back(std::move(child));
  }
  return *this;
}

TSimpleXML& TSimpleXML::addContainer(std::string_view name) {
  auto child = createContainer(name);
  TSimpleXML& result = *child;
  addObject(std::move(child));
  return result;
}

void TSimpleXML::addString(std::string_view name, std::string_view value) { addObject(createString(name, value)); }

void TSimpleXML::setValue(std::string_view value) {
  stringValue_ = value;
  if (xmlDebug) {
    std::string line = "(";
    line.append(name_).append(")=").append(value);
    linked_log(line);
  }
}

void TSimpleXML::addProcessingInstruction(std::string_view text) { processingInstruction_.emplace_back(text); }

void TSimpleXML::sortByName() {
  if (nameOrdered_) {
    return;  // a stable sort would leave everything where it is
  }
  std::stable_sort(children_.begin(), children_.end(),
                   [](const Child& a, const Child& b) { return compareIgnoringCase(a.key, b.key) < 0; });
  nameOrdered_ = true;
  forgetLookup();
}

std::size_t TSimpleXML::getNodeCount(bool sort) {
  if (sort && !sorted_) {
    sortByName();
    sorted_ = true;
  }
  return children_.size();
}

TSimpleXML* TSimpleXML::getNode(std::size_t index) { return children_.at(index).node.get(); }

const TSimpleXML* TSimpleXML::getNode(std::size_t index) const { return children_.at(index).node.get(); }

TSimpleXML* TSimpleXML::getNode(std::string_view name, std::size_t index) {
  sortByName();
  const auto remember = [&](std::size_t position) {
    lookupValid_ = true;
    lookupName_.assign(name);
    lookupIndex_ = index;
    lookupPosition_ = position;
    return children_[position].node.get();
  };

  std::size_t position = 0;
  std::size_t count = 0;
  if (lookupValid_ && lookupPosition_ < children_.size() && lookupName_ == name && index >= lookupIndex_) {
    if (index == lookupIndex_) {
      return children_[lookupPosition_].node.get();
    }
    // Go on from the last match instead of counting from the first again.
    position = lookupPosition_ + 1;
    count = lookupIndex_ + 1;
  } else {
    const auto first = std::lower_bound(
        children_.begin(), children_.end(), name,
        [](const Child& child, std::string_view key) { return compareIgnoringCase(child.key, key) < 0; });
    position = static_cast<std::size_t>(first - children_.begin());
  }
  // Exact matches all sit in the run of names equal without regard to case.
  for (; position < children_.size() && compareIgnoringCase(children_[position].key, name) == 0; ++position) {
    if (children_[position].key == name) {
      if (count == index) {
        return remember(position);
      }
      ++count;
    }
  }
  return nullptr;
}

std::string TSimpleXML::getNodeString(std::string_view name) {
  const TSimpleXML* node = getNode(name, 0);
  return node != nullptr ? node->stringValue_ : std::string(XML_UNDEFINED_NODE);
}

void TSimpleXML::customSort(const CompareFn& compare) {
  if (sorted_) {
    return;
  }
  std::stable_sort(children_.begin(), children_.end(),
                   [&compare](const Child& a, const Child& b) { return compare(*a.node, *b.node) < 0; });
  nameOrdered_ = false;
  forgetLookup();
}

void TSimpleXML::parseXML(std::string_view text, std::string_view excludePattern) {
  XmlReader reader(text, excludePattern);
  std::size_t cursor = 0;
  reader.readElement(*this, text, cursor, 1);
}

void TSimpleXML::parseXMLFile(const std::filesystem::path& fileName, std::string_view excludePattern) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(fileName, ignored)) {
    return;
  }
  errno = 0;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    throw fileError("cannot open XML file", fileName);
  }
  std::ostringstream raw;
  raw << in.rdbuf();
  if (in.bad()) {
    throw fileError("cannot read XML file", fileName);
  }
  parseXML(joinLinesWithCrLf(raw.view()), excludePattern);
}

void TSimpleXML::writeTo(std::string& out, int shift) const {
  for (const std::string& instruction : processingInstruction_) {
    out.push_back('<');
    out.append(instruction);
    out.append(">\r\n");
  }
  if (!children_.empty()) {
    appendShift(out, shift);
    out.push_back('<');
    out.append(name_);
    for (const Child& child : children_) {
      if (!child.node->expandValue_) {
        out.append(child.node->toStringCompact());
      }
    }
    out.append(">\r\n");
    const int childShift = (shift < 0 || shift > INT_MAX - 2) ? shift : shift + 2;
    for (const Child& child : children_) {
      if (child.node->expandValue_) {
        child.node->writeTo(out, childShift);
      }
    }
    out.append(stringValue_);
    appendShift(out, shift);
    out.append("</");
    out.append(name_);
    out.append(">\r\n");
  } else if (!stringValue_.empty()) {
    appendShift(out, shift);
    out.push_back('<');
    out.append(name_);
    out.push_back('>');
    out.append(xmlEnc(stringValue_));
    out.append("</");
    out.append(name_);
    out.append(">\r\n");
  } else {
    appendShift(out, shift);
    out.push_back('<');
    out.append(name_);
    out.append("/>\r\n");
  }
}

std::string TSimpleXML::toString(int shift) const {
  std::string out;
  writeTo(out, shift);
  return out;
}

void TSimpleXML::WriteToFile(const std::filesystem::path& fileName) const {
  const std::string text = toString(0);
  errno = 0;
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw fileError("cannot create XML file", fileName);
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    throw fileError("cannot write XML file", fileName);
  }
}

std::string TSimpleXML::toStringCompact() const {
  std::string out = " ";
  out.append(name_).append("=\"").append(stringValue_).push_back('"');
  return out;
}

}  // namespace tessa
