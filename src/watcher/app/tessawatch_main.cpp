// tessawatch: the watcher without a window; reads a capture file and reports
// what the watcher learns from it.
#include <iostream>
#include <string>
#include <vector>

#include "console/library_binding.h"
#include "watcher/headless/offline_runner.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // tessacore is loaded from the program's own folder.
  const std::string programPath = tessa::runningProgramPath(argc > 0 ? argv[0] : "tessawatch");
  const std::size_t slash = programPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : programPath.substr(0, slash + 1);
  return tessa::watch::runTessawatch(args, folder, std::cout, std::cerr);
}
