#include "watcher/framework/plug_packet.h"

#include <cctype>
#include <stdexcept>

#include "foundation/log.h"
#include "foundation/str_util.h"
#include "watcher/framework/watcher_framework.h"

namespace tessa::watch {

namespace {

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    value = (value << 8) | bytes[i - 1];
  }
  return value;
}

constexpr std::size_t kHeaderFields = 3;  // class, id, length

}  // namespace

bool isFieldLetter(char letter) noexcept {
  if (letter >= '1' && letter <= '9') {
    return true;
  }
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'B':
    case 'W':
    case 'D':
    case 'I':
    case 'S':
    case 'T':
      return true;
    default:
      return letter == 'r';
  }
}

void TBlizzardDatatype::clear() noexcept {
  number_ = 0;
  text_.clear();
  raw_.fill(0);
}

void TBlizzardDatatype::read(std::span<const std::uint8_t> packet, std::size_t& position) {
  clear();
  const std::size_t left = position < packet.size() ? packet.size() - position : 0;
  auto fixed = [&](std::size_t width) -> std::span<const std::uint8_t> {
    if (left < width) {
      return {};
    }
    const auto bytes = packet.subspan(position, width);
    position += width;
    return bytes;
  };
  if (letter_ >= '1' && letter_ <= '9') {
    const auto width = static_cast<std::size_t>(letter_ - '0');
    if (left >= width) {
      const auto bytes = packet.subspan(position, width);
      text_.assign(bytes.begin(), bytes.end());
      // The byte after the text is skipped; at the packet's end there is none.
      position += width + (left > width ? 1 : 0);
    }
    return;
  }
  switch (std::toupper(static_cast<unsigned char>(letter_))) {
    case 'B':
      if (const auto bytes = fixed(1); !bytes.empty()) number_ = bytes[0];
      return;
    case 'W':
      if (const auto bytes = fixed(2); !bytes.empty()) number_ = littleEndian(bytes);
      return;
    case 'D':
      if (const auto bytes = fixed(4); !bytes.empty()) number_ = littleEndian(bytes);
      return;
    case 'I':
      if (const auto bytes = fixed(16); !bytes.empty()) std::copy(bytes.begin(), bytes.end(), raw_.begin());
      return;
    case 'S': {
      if (left == 0) {
        return;
      }
      const auto rest = packet.subspan(position);
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == 0) {
          text_.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(i));
          position += i + 1;
          return;
        }
      }
      // No terminator: the text stops before the packet's last byte, and
      // the packet is used up.
      text_.assign(rest.begin(), rest.end() - 1);
      position = packet.size();
      return;
    }
    case 'T': {
      if (left == 0) {
        return;
      }
      const auto rest = packet.subspan(position);
      text_.assign(rest.begin(), rest.end());
      position = packet.size();
      return;
    }
    default:
      return;  // "r" reads nothing
  }
}

std::string TBlizzardDatatype::textForm() const {
  if (letter_ >= '1' && letter_ <= '9') {
    return text_;
  }
  switch (letter_) {
    case 'B':
    case 'W':
    case 'D':
      return std::to_string(number_);
    case 'S':
      return text_;
    case 'T': {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
      return hexDump(std::span<const std::uint8_t>(bytes, text_.size()));
    }
    default:
      return {};  // lower case, "I" and "r"
  }
}

std::string hexDump(std::span<const std::uint8_t> bytes) {
  std::string out;
  const std::size_t lines = bytes.size() / 16 + 1;
  out.reserve(lines * 70);
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t base = line * 16;
    out += "[ ";
    for (std::size_t i = 0; i < 16; ++i) {
      if (i > 0 && i % 4 == 0) {
        out += '|';
      }
      if (base + i < bytes.size()) {
        appendHexByte(out, bytes[base + i]);
        out += ' ';
      } else {
        out += "   ";
      }
    }
    out += ']';
    for (std::size_t i = 0; i < 16; ++i) {
      if (base + i < bytes.size()) {
        const std::uint8_t b = bytes[base + i];
        out += (b >= 32 && b <= 122) ? static_cast<char>(b) : '.';
      } else {
        out += ' ';
      }
    }
    out += "\r\n";
  }
  return out;
}

TPlugPacket::TPlugPacket(std::uint8_t classByte, std::uint8_t id, std::string_view format,
                         std::uint8_t directionMask)
    : signature_{classByte, id}, directionMask_(directionMask) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char letter = format[i];
    if (!isFieldLetter(letter)) {
      throw std::invalid_argument("Unknown field letter in packet format: " + std::string(format));
    }
    fields_.emplace_back(letter);
    if (letter == 'r') {
      if (fields_.size() == 1) {
        throw std::invalid_argument("A repeated group needs a count field before it: " + std::string(format));
      }
      repeatField_ = fields_.size() - 1;
      repeat_.assign(format.substr(i + 1));
      for (const char repeated : repeat_) {
        if (!isFieldLetter(repeated) || repeated == 'r') {
          throw std::invalid_argument("Unknown field letter in packet format: " + std::string(format));
        }
      }
      break;
    }
  }
}

void TPlugPacket::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  attach(framework.env());
  switch (kind) {
    case kRegisterInChain:
      framework.analyzer().add(*this);
      break;
    case kRegisterAsDefault:
      framework.analyzer().setDefault(*this);
      break;
    case kRegisterAsIgnore:
      framework.analyzer().setIgnore(*this);
      break;
    default:
      break;
  }
}

std::string TPlugPacket::valuesText() {
  std::string text;
  for (const TBlizzardDatatype& f : fields_) {
    text += f.textForm();
  }
  return text;
}

void TPlugPacket::describe(TDescribedPlugins& lines) {
  std::string line = describeLine();
  line += " - Packet signature: [0x";
  appendHexByte(line, signature_[0]);
  appendHexByte(line, signature_[1]);
  line += "]";
  lines.push_back(TDescribedPlugin{std::move(line), this});
  if (next() != nullptr) {
    next()->describe(lines);
  }
}

bool TPlugPacket::matches(const TpacketData& packet) {
  return enabled() && packet.data.size() >= 4 && packet.data[0] == signature_[0] &&
         packet.data[1] == signature_[1] && (packet.direction & ~directionMask_) == 0;
}

void TPlugPacket::readRepeats(std::span<const std::uint8_t> packet, std::size_t& position) {
  // Fields after "r" left from an earlier packet go.
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(repeatField_ + 1), fields_.end());
  // By index: the fields grow below, which moves them.
  const std::size_t countField = repeatField_ - 1;
  const std::uint32_t count = fields_[countField].number();
  for (std::uint32_t done = 0; done < count; ++done) {
    const std::size_t before = position;
    for (const char letter : repeat_) {
      fields_.emplace_back(letter);
      fields_.back().read(packet, position);
    }
    const std::uint32_t read = done + 1;
    const bool last = read == count;
    // A group that read nothing would read nothing again: the count cannot
    // be trusted beyond the bytes there are.
    const bool stalled = position == before;
    if ((!last && position >= packet.size()) || stalled) {
      linked_log(std::string(className()) +
                 " : Errounous data in repeat structure of packet captured, correcting it to the actual detected "
                 "size...");
      if (stalled) {
        fields_.erase(fields_.end() - static_cast<std::ptrdiff_t>(repeat_.size()), fields_.end());
        fields_[countField].setNumber(done);
      } else {
        fields_[countField].setNumber(read);
      }
      return;
    }
  }
}

void TPlugPacket::analyse(const TpacketData& packet) {
  if (!matches(packet)) {
    return;
  }
  const std::span<const std::uint8_t> bytes(packet.data);
  std::size_t position = 0;
  captureTime_ = packet.captureTime;
  if (env() != nullptr) {
    env()->setLastPacketTime(packet.captureTime);
  }
  const std::size_t plain = repeatField_ != 0 ? repeatField_ : fields_.size();
  for (std::size_t i = 0; i < kHeaderFields && i < plain; ++i) {
    fields_[i].read(bytes, position);
  }
  const std::uint32_t declared = plain > 2 ? fields_[2].number() : 0;
  if (bytes.size() < declared) {
    std::string warning = "Warning packet length of 0x";
    appendHexByte(warning, bytes[0]);
    appendHexByte(warning, bytes[1]);
    warning += " is too short " + std::to_string(declared) + " > " + std::to_string(bytes.size());
    linked_log(warning);
    linked_log(hexDump(bytes));
    return;
  }
  try {
    for (std::size_t i = kHeaderFields; i < plain; ++i) {
      fields_[i].read(bytes, position);
    }
    if (repeatField_ != 0) {
      readRepeats(bytes, position);
    }
  } catch (const std::exception&) {
    linked_log("Error when parsing data of 0x" + hexDump(signature_) + "\r\n" + hexDump(bytes) + "\r\n\r\n");
    return;
  }
  // A packet whose peer is unknown (one built by hand) still reaches its
  // decoder with the side it has.
  TConInformation* side = otherParty(packet);
  process(side != nullptr ? side : packet.connection.get());
}

}  // namespace tessa::watch
