#include "support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "engine/actions/w3g_action_detectors.h"
#include "foundation/log.h"

namespace fs = std::filesystem;

namespace tessa::fuzz {
namespace {

void removeScratchDir() {
  std::error_code ignored;
  fs::remove_all(scratchDir(), ignored);
}

}  // namespace

const std::string& scratchDir() {
  static const std::string dir = [] {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
      base = "/tmp";
    }
    const fs::path path = base / ("tessa-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path, error);
    if (error) {
      std::fprintf(stderr, "cannot make the scratch folder %s: %s\n", path.c_str(), error.message().c_str());
      std::abort();
    }
    return path.string();
  }();
  static const bool registered = [] { return std::atexit(removeScratchDir) == 0; }();
  (void)registered;
  return dir;
}

std::string writeScratchFile(const std::string& name, std::span<const std::uint8_t> data) {
  const std::string path = scratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
    std::abort();
  }
  return path;
}

std::string sourcePath(const std::string& relative) { return std::string(TESSA_SOURCE_DIR) + "/" + relative; }

engine::TactionDetectorList& shippedActionDefinitions() {
  static const std::unique_ptr<engine::TactionDetectorList> definitions = [] {
    auto list = std::make_unique<engine::TactionDetectorList>();
    list->parseFile(sourcePath("data/ini/w3g_actions.txt"));
    return list;
  }();
  return *definitions;
}

void resetLog() { clearlog(); }

}  // namespace tessa::fuzz
