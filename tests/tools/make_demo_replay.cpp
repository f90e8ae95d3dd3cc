// make_demo_replay <out.w3g>: writes a small, valid demo replay (a 1v1 melee
// game of version 1.26 with a few seconds of actions, a chat line and the
// players' leaves) so that the tools can be tried without a recorded game.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "support/replay_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_replay <out.w3g>\n");
    return 2;
  }
  try {
    const std::filesystem::path out(argv[1]);
    tessa::test::meleeDemoGame(8).save(out);
    std::printf("%s\n", out.string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_replay: %s\n", e.what());
    return 1;
  }
  return 0;
}
