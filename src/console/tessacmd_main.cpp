// tessacmd: analyses the Warcraft III replays named on the command line.
#include <iostream>
#include <string>
#include <vector>

#include "console/batch/worker_process.h"
#include "console/console_driver.h"
#include "console/library_binding.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Lines already end with CR LF; text mode would double the CR.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string programPath = tessa::runningProgramPath(argc > 0 ? argv[0] : "tessacmd");
  const int status =
      tessa::runConsole(args, programPath, std::cout, std::cin, std::cerr, tessa::batch::standardErrorIsTerminal());
  std::cout.flush();
  return status;
}
