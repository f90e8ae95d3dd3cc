/*
 * Parses JSON text by recursive descent into a tree of Value objects and gives kind-checked access
 * to that tree. The parsing methods share one cursor, pos_, and each leaves it just past what it
 * consumed. Syntax errors throw JsonError with an offset into the text, while the accessors throw
 * it without one. Repeated member names, malformed UTF-8 and numbers beyond the range of double
 * are refused as well.
 */
#include "support/json_reader.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tessa::test::json {

const char* kindName(Value::Kind kind) noexcept {
  switch (kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "boolean";
    case Value::Kind::Int:
      return "integer";
    case Value::Kind::Double:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
  }
  return "?";
}

namespace {

// Being noreturn lets the accessors below end in this call without a return value.
[[noreturn]] void wrongKind(Value::Kind wanted, Value::Kind actual) {
  throw JsonError(std::string("expected ") + kindName(wanted) + ", found " + kindName(actual));
}

// Holds only a view, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Value document() {
    skipSpace();
    Value v = value(0);
    skipSpace();
    // Exactly one value is allowed: for "1 2" the cursor stops at offset 2 of 3 and this fails.
    if (pos_ != text_.size()) {
      fail("text after the value");
    }
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw JsonError(what, pos_); }

  [[nodiscard]] bool atEnd() const noexcept { return pos_ >= text_.size(); }
  // Throws at the end of the text, so callers can test the next character without a length check.
  [[nodiscard]] char peek() const {
    if (atEnd()) {
      fail("unexpected end of text");
    }
    return text_[pos_];
  }
  void expect(char c) {
    if (peek() != c) {
      fail(std::string("expected '") + c + "'");
    }
    ++pos_;
  }
  void skipSpace() noexcept {
    while (!atEnd()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        return;
      }
      ++pos_;
    }
  }

  // The caller must skip white space first, as a blank would fall through to number() and be
  // refused. depth counts the containers around this value: in "[[1]]" the outer array gets 1 and
  // the inner one 2.
  Value value(std::size_t depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return Value(string());
      case 't':
        literal("true");
        return Value(true);
      case 'f':
        literal("false");
        return Value(false);
      case 'n':
        literal("null");
        return Value();
      default:
        return number();
    }
  }

  void literal(std::string_view word) {
    // Near the end substr() returns fewer characters, so "tru" simply compares unequal. Trailing
    // letters as in "truex" are left for the caller to refuse.
    if (text_.substr(pos_, word.size()) != word) {
      fail("unknown literal");
    }
    pos_ += word.size();
  }

  // Bounds the recursion, so deeply nested text ends in an error instead of exhausting the stack.
  // A depth equal to kMaxDepth still passes.
  void enter(std::size_t depth) const {
    if (depth > kMaxDepth) {
      fail("nesting too deep");
    }
  }

  Value object(std::size_t depth) {
    enter(depth);
    expect('{');
    Members members;
    skipSpace();
    // The empty object is settled before the loop, so after a comma a name is required and
    // {"a":1,} fails.
    if (peek() == '}') {
      ++pos_;
      return Value(std::move(members));
    }
    for (;;) {
      skipSpace();
      if (peek() != '"') {
        fail("expected a member name");
      }
      const std::size_t nameAt = pos_;
      std::string name = string();
      for (const auto& member : members) {
        if (member.first == name) {
          // Thrown directly because fail() would report pos_, which is already past the name.
          throw JsonError("member \"" + name + "\" given twice", nameAt);
        }
      }
      skipSpace();
      expect(':');
      skipSpace();
      Value v = value(depth);
      members.emplace_back(std::move(name), std::move(v));
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect('}');
      return Value(std::move(members));
    }
  }

  Value array(std::size_t depth) {
    enter(depth);
    expect('[');
    Elements items;
    skipSpace();
    // As with objects, only a wholly empty array may close here. In "[1,]" the bracket after the
    // comma reaches number() and is refused.
    if (peek() == ']') {
      ++pos_;
      return Value(std::move(items));
    }
    for (;;) {
      skipSpace();
      items.push_back(value(depth));
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect(']');
      return Value(std::move(items));
    }
  }

  // Checks the JSON grammar by hand before converting, because from_chars alone would accept forms
  // such as "01" or "inf". Any fraction or exponent makes the result a double, so asInt() refuses
  // 1.0 and 1e3.
  Value number() {
    const std::size_t start = pos_;
    bool integral = true;
    if (!atEnd() && text_[pos_] == '-') {
      ++pos_;
    }
    if (atEnd() || !isDigit(text_[pos_])) {
      fail("expected a value");
    }
    if (text_[pos_] == '0') {
      ++pos_;
      if (!atEnd() && isDigit(text_[pos_])) {
        fail("leading zero in a number");
      }
    } else {
      skipDigits();
    }
    if (!atEnd() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (atEnd() || !isDigit(text_[pos_])) {
        fail("expected a digit after the decimal point");
      }
      skipDigits();
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      if (atEnd() || !isDigit(text_[pos_])) {
        fail("expected a digit in the exponent");
      }
      skipDigits();
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // 9223372036854775807 still fits and stays an integer; 9223372036854775808 falls through to
    // the conversion below.
    if (integral) {
      std::int64_t i = 0;
      const auto [end, ec] = std::from_chars(first, last, i);
      if (ec == std::errc{} && end == last) {
        return Value(i);
      }
      // Too large for 64 bits: kept as a floating-point number.
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d);
    // A value such as 1e400 ends here. The offset given is the start of the number, not its end.
    if (ec != std::errc{} || end != last || !std::isfinite(d)) {
      throw JsonError("number out of range", start);
    }
    return Value(d);
  }

  static bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
  void skipDigits() noexcept {
    while (!atEnd() && isDigit(text_[pos_])) {
      ++pos_;
    }
  }

  // Expects a valid code point, which unicodeEscape() ensures. U+20AC takes the three-byte branch
  // and becomes E2 82 AC.
  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::uint32_t hex4() {
    // pos_ never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) {
      fail("\\u escape cut short");
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail("bad hexadecimal digit in \\u escape");
      }
      v = v * 16 + digit;
      ++pos_;
    }
    return v;
  }

  // One \u escape (the backslash and u consumed), joining a surrogate pair.
  std::uint32_t unicodeEscape() {
    // Steps back over the consumed backslash and u, so that surrogate errors point at the start of
    // the escape.
    const std::size_t at = pos_ - 2;
    const std::uint32_t first = hex4();
    // Has to precede the next test, which would let a lone low surrogate through as an ordinary
    // code point.
    if (first >= 0xDC00 && first <= 0xDFFF) {
      throw JsonError("low surrogate without a high one", at);
    }
    if (first < 0xD800 || first > 0xDBFF) {
      return first;
    }
    if (text_.substr(pos_, 2) != "\\u") {
      throw JsonError("high surrogate without a low one", at);
    }
    pos_ += 2;
    const std::uint32_t second = hex4();
    if (second < 0xDC00 || second > 0xDFFF) {
      throw JsonError("high surrogate without a low one", at);
    }
    // Each half carries ten bits: for D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  // Copies one UTF-8 sequence of the text, refusing malformed ones
  // (overlong forms, encoded surrogates, code points above U+10FFFF).
  void copyUtf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    // The lead ranges leave out continuation bytes, C0 and C1, which could only start overlong
    // forms, and F5 upwards, which would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07u;
    } else {
      fail("invalid UTF-8 in a string");
    }
    if (text_.size() - pos_ < length) {
      fail("UTF-8 sequence cut short");
    }
    for (std::size_t i = 1; i < length; ++i) {
      const auto c = static_cast<unsigned char>(text_[pos_ + i]);
      if ((c & 0xC0) != 0x80) {
        fail("invalid UTF-8 in a string");
      }
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Two-byte forms need no test, since a lead of C2 already means at least 0x80. E0 80 AF
    // decodes to 0x2F, below 0x800, and is refused.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      fail("invalid UTF-8 in a string");
    }
    out.append(text_.substr(pos_, length));
    pos_ += length;
  }

  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      // Read as unsigned, because with a signed char bytes from 0x80 up would be negative and fail
      // the control character test.
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) {
        fail("control character in a string");
      }
      if (c >= 0x80) {
        copyUtf8(out);
        continue;
      }
      // Moves past the byte first, so that after a backslash peek() sees the escape letter, or
      // throws if the text ends there.
      ++pos_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          appendUtf8(out, unicodeEscape());
          break;
        default:
          // Steps back so that the reported offset is that of the unknown letter.
          --pos_;
          fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool Value::asBool() const {
  if (const auto* b = std::get_if<bool>(&data_)) {
    return *b;
  }
  wrongKind(Kind::Bool, kind());
}

// Kinds are not converted: a number stored as a double throws even when its value is whole.
std::int64_t Value::asInt() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_)) {
    return *i;
  }
  wrongKind(Kind::Int, kind());
}

double Value::asDouble() const {
  if (const auto* d = std::get_if<double>(&data_)) {
    return *d;
  }
  // Integers are accepted here as well; beyond 2^53 the conversion may round.
  if (const auto* i = std::get_if<std::int64_t>(&data_)) {
    return static_cast<double>(*i);
  }
  wrongKind(Kind::Double, kind());
}

const std::string& Value::asString() const {
  if (const auto* s = std::get_if<std::string>(&data_)) {
    return *s;
  }
  wrongKind(Kind::String, kind());
}

const Elements& Value::asArray() const {
  if (const auto* a = std::get_if<Elements>(&data_)) {
    return *a;
  }
  wrongKind(Kind::Array, kind());
}

const Members& Value::asObject() const {
  if (const auto* o = std::get_if<Members>(&data_)) {
    return *o;
  }
  wrongKind(Kind::Object, kind());
}

// Null means only that the name is absent; calling this on something other than an object throws.
// The pointer refers into this Value and must not outlive it.
const Value* Value::find(std::string_view name) const {
  for (const auto& [key, member] : asObject()) {
    if (key == name) {
      return &member;
    }
  }
  return nullptr;
}

// A member whose value is null counts as present and is returned, so callers have to test isNull()
// themselves.
const Value& Value::at(std::string_view name) const {
  const Value* member = find(name);
  if (member == nullptr) {
    throw JsonError("member \"" + std::string(name) + "\" missing");
  }
  return *member;
}

// The result owns its strings, so the text may be released after the call.
Value parse(std::string_view text) { return Parser(text).document(); }

}  // namespace tessa::test::json
