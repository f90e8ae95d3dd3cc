#include "console/library_binding.h"

#include <bit>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessa {
namespace {

[[maybe_unused]] const bool kRevisionRegistered = [] {
  checkSvn("$Rev: 1278 $");
  return true;
}();

// ---- platform ---------------------------------------------------------------
// The only code that differs between platforms: opening a library by file
// name, finding an export by name, closing it, and the program's own file.

using RawEntry = void (*)();

#if defined(_WIN32)

void* openModule(const std::string& fileName) noexcept {
  return reinterpret_cast<void*>(::LoadLibraryA(fileName.c_str()));
}

RawEntry findEntry(void* module, const char* name) noexcept {
  return reinterpret_cast<RawEntry>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module) noexcept { ::FreeLibrary(static_cast<HMODULE>(module)); }

std::string programFileName() {
  char path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return (length == 0 || length == MAX_PATH) ? std::string{} : std::string(path, length);
}

#else

void* openModule(const std::string& fileName) noexcept {
  // A name without a slash would send dlopen searching the system's library
  // folders; the library must come from the named folder only.
  const std::string path = fileName.find('/') == std::string::npos ? "./" + fileName : fileName;
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

RawEntry findEntry(void* module, const char* name) noexcept { return std::bit_cast<RawEntry>(::dlsym(module, name)); }

void closeModule(void* module) noexcept { ::dlclose(module); }

std::string programFileName() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string{} : self.string();
}

#endif

// ---- binding ----------------------------------------------------------------

/// An open library, closed when the holder goes.
class Module {
 public:
  Module() = default;
  explicit Module(void* handle) noexcept : handle_(handle) {}
  Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { reset(); }

  [[nodiscard]] bool isOpen() const noexcept { return handle_ != nullptr; }
  [[nodiscard]] RawEntry find(const char* name) const noexcept { return findEntry(handle_, name); }
  void reset() noexcept {
    if (handle_ != nullptr) {
      closeModule(std::exchange(handle_, nullptr));
    }
  }

 private:
  void* handle_ = nullptr;
};

struct BindingState {
  std::string folder;
  // Also kept after a failed load: the exports bound before the missing one
  // still point into it.
  Module module;
  bool loaded = false;
  std::string loadError;
  TessacoreEntryPoints entries;
};

BindingState& state() {
  static BindingState binding;
  return binding;
}

}  // namespace

void LoadLibraryDll(std::string_view folder) {
  BindingState& binding = state();
  if (binding.loaded) {
    return;
  }
  binding.folder = std::string(folder);
  const std::string fileName = binding.folder + std::string(kTessacoreFileName);
  Module module(openModule(fileName));

  bool complete = module.isOpen();
  TessacoreEntryPoints entries;
  forEachEntryPoint(entries, [&](std::string_view name, auto& entry) {
    if (!complete) {
      return;  // stays on its noEntryPoint
    }
    const RawEntry found = module.find(std::string(name).c_str());
    if (found == nullptr) {
      complete = false;
      return;
    }
    // The export has exactly the declared type: its address goes back to it.
    entry.fn = reinterpret_cast<typename std::remove_reference_t<decltype(entry)>::Pointer>(found);
  });

  // The entry points change before an earlier, half-bound library is let go.
  binding.entries = entries;
  binding.module = std::move(module);
  binding.loaded = complete;
  if (!complete) {
    binding.loadError = fileName + std::string(kTessacoreLoadError);
    setStatus(kTessacoreStatusName, binding.loadError);
  }
}

void UnloadLibraryDll() {
  BindingState& binding = state();
  // Nothing may call into the library once it is gone; this also lets go of
  // a library a failed load left half-bound.
  binding.entries = TessacoreEntryPoints{};
  binding.module.reset();
  binding.loaded = false;
}

bool isLibraryLoaded() noexcept { return state().loaded; }

const std::string& libraryFolder() noexcept { return state().folder; }

const std::string& libraryLoadErrorText() noexcept { return state().loadError; }

const TessacoreEntryPoints& tessacore() noexcept { return state().entries; }

std::string runningProgramPath(std::string_view fallback) {
  std::string path = programFileName();
  return path.empty() ? std::string(fallback) : path;
}

}  // namespace tessa
