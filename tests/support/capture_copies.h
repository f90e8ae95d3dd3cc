// Large captures made from a small real one, for benchmarks and load tests:
// every TCP stream of the source is repeated on ports of its own, the copies
// interleaved frame by frame so that many connections are open at once.
#ifndef TESSA_TESTS_SUPPORT_CAPTURE_COPIES_H
#define TESSA_TESTS_SUPPORT_CAPTURE_COPIES_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace tessa::test {

struct CaptureCopies {
  std::size_t frames = 0;  // frames written
  std::string error;       // empty on success
};

/// Writes `copies` copies of the Ethernet capture `source` to `target`. In
/// copy k every port other than the well-known game ports (6112-6200) is
/// moved to a port of that copy's own; frames whose headers cannot be read
/// are copied as they are.
CaptureCopies writeCaptureCopies(const std::filesystem::path& source, const std::filesystem::path& target,
                                 std::size_t copies);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_CAPTURE_COPIES_H
