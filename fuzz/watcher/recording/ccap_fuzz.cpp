// The capture-file reader. The same bytes read from memory and as a stream
// must give the same records; whatever was read must write back and read
// again to the same bytes; a file read to its end without a cut record
// must be exactly as long as its records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

#include "watcher/recording/ccap_file.h"

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessa::watch;
  const TCcapContent fromMemory = readCcap(std::span(data, size));
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  const TCcapContent fromStream = readCcap(stream);

  require(fromMemory.records.size() == fromStream.records.size());
  require(fromMemory.cutShort == fromStream.cutShort);
  require(fromMemory.problem == fromStream.problem);
  const std::string written = encodeCcap(fromMemory.records);
  require(encodeCcap(fromStream.records) == written);

  std::size_t expected = 0;
  for (const TPacketInfo& record : fromMemory.records) {
    require(record.dataLength >= 0 && static_cast<std::size_t>(record.dataLength) == record.data.size());
    expected += kCcapFixedSize + record.data.size();
  }
  require(written.size() == expected);
  if (fromMemory.problem.empty() && !fromMemory.cutShort) {
    require(written.size() == size);
  }

  const TCcapContent again = readCcap(bytesOf(written));
  require(again.problem.empty());
  require(!again.cutShort);
  require(again.records.size() == fromMemory.records.size());
  require(encodeCcap(again.records) == written);
  return 0;
}
