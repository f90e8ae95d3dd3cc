#include "watcher/headless/json_writer.h"

namespace tessa::watch {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscapedByte(std::string& out, unsigned char byte) {
  out += "\\u00";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) noexcept {
  if (text.empty()) {
    return 0;
  }
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  // The allowed range of the second byte rules out overlong forms,
  // surrogates and code points beyond U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  if (at(1) < low || at(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            appendEscapedByte(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      appendEscapedByte(out, byte);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
}

void TJsonWriter::newline() {
  out_ += '\n';
  out_.append(hasValue_.size() * 2, ' ');
}

void TJsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasValue_.empty()) {
    if (hasValue_.back()) {
      out_ += ',';
    }
    hasValue_.back() = true;
    newline();
  }
}

void TJsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  hasValue_.push_back(false);
}

void TJsonWriter::endObject() {
  const bool any = hasValue_.back();
  hasValue_.pop_back();
  if (any) {
    newline();
  }
  out_ += '}';
  if (hasValue_.empty()) {
    out_ += '\n';
  }
}

void TJsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  hasValue_.push_back(false);
}

void TJsonWriter::endArray() {
  const bool any = hasValue_.back();
  hasValue_.pop_back();
  if (any) {
    newline();
  }
  out_ += ']';
  if (hasValue_.empty()) {
    out_ += '\n';
  }
}

void TJsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_ += ": ";
  afterKey_ = true;
}

void TJsonWriter::value(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
}

void TJsonWriter::value(std::int64_t number) {
  beforeValue();
  out_ += std::to_string(number);
}

void TJsonWriter::value(std::uint64_t number) {
  beforeValue();
  out_ += std::to_string(number);
}

void TJsonWriter::value(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
}

void TJsonWriter::null() {
  beforeValue();
  out_ += "null";
}

}  // namespace tessa::watch
