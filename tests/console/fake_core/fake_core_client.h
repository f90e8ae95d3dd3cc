// Test access to the fake tessacore libraries: where they are built, and
// their record of calls.
#ifndef TESSA_TESTS_CONSOLE_FAKE_CORE_CLIENT_H
#define TESSA_TESTS_CONSOLE_FAKE_CORE_CLIENT_H

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/library_binding.h"

namespace tessa::test {

/// The folder (with a trailing separator) of a fake library variant:
/// "complete" or "without_xml".
inline std::string fakeCoreFolder(std::string_view variant) {
  return std::string(TESSA_FAKE_CORE_DIR) + "/" + std::string(variant) + "/";
}

/// True when the library file is in memory.
inline bool isInMemory(const std::string& libraryFile) {
  void* handle = ::dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    return false;
  }
  ::dlclose(handle);
  return true;
}

/// Holds a fake library open of its own, so its record of calls outlives an
/// unload by the binding, and reads that record.
class FakeCoreClient {
 public:
  explicit FakeCoreClient(std::string_view variant)
      : handle_(::dlopen((fakeCoreFolder(variant) + std::string(kTessacoreFileName)).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ != nullptr) {
      calls_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "FakeCoreCalls"));
      reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "FakeCoreReset"));
    }
  }
  FakeCoreClient(const FakeCoreClient&) = delete;
  FakeCoreClient& operator=(const FakeCoreClient&) = delete;
  ~FakeCoreClient() {
    if (handle_ != nullptr) {
      ::dlclose(handle_);
    }
  }

  [[nodiscard]] bool ready() const { return calls_ != nullptr && reset_ != nullptr; }
  void reset() const { reset_(); }
  /// The calls since the last reset, one entry each.
  [[nodiscard]] std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream text(calls_());
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line);
    }
    return lines;
  }
  /// The calls without their arguments: the entry point names only.
  [[nodiscard]] std::vector<std::string> callNames() const {
    std::vector<std::string> names = calls();
    for (std::string& name : names) {
      name = name.substr(0, name.find(' '));
    }
    return names;
  }

 private:
  void* handle_;
  const char* (*calls_)() = nullptr;
  void (*reset_)() = nullptr;
};

}  // namespace tessa::test

#endif  // TESSA_TESTS_CONSOLE_FAKE_CORE_CLIENT_H
