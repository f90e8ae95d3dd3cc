// make_demo_capture <out.pcap>: writes the watcher's demo capture (a channel
// on Battle.net, then a 2v2 joined from it and played for a few minutes) so
// that the watcher can be tried without a recorded evening.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "support/demo_capture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_capture <out.pcap>\n");
    return 2;
  }
  try {
    const std::filesystem::path out(argv[1]);
    tessa::test::saveDemoCapture(out);
    std::printf("%s\n", out.string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_capture: %s\n", e.what());
    return 1;
  }
  return 0;
}
