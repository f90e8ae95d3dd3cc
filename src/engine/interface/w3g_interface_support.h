// Helpers for the object interfaces: no error may pass the library boundary.
#ifndef TESSA_ENGINE_W3G_INTERFACE_SUPPORT_H
#define TESSA_ENGINE_W3G_INTERFACE_SUPPORT_H

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/interface/tessacore.h"

namespace tessa::engine {

/// Runs `body` and turns any escaping error into the interface failure status.
template <typename Body>
W3gStatus guarded(Body&& body) noexcept {
  try {
    body();
    return W3G_OK;
  } catch (...) {
    return W3G_E_UNEXPECTED_INTERFACE;
  }
}

/// The output argument; a missing one is a failure of the operation.
template <typename T>
T& requireOutput(T* out) {
  if (out == nullptr) {
    throw std::invalid_argument("no output argument");
  }
  return *out;
}

/// Delivers `value` through `out`; a missing output argument is a failure.
template <typename T, typename V>
W3gStatus deliver(T* out, const V& value) noexcept {
  return guarded([&] { requireOutput(out) = static_cast<T>(value); });
}

/// A malloc'ed copy the caller owns and releases with std::free.
inline char* duplicateText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

inline W3gStatus deliverCopy(char** out, const std::string& text) noexcept {
  return guarded([&] {
    char*& target = requireOutput(out);  // before allocating, so nothing leaks
    target = duplicateText(text);
  });
}

inline W3gStatus deliverView(const char** out, const std::string& text) noexcept {
  return guarded([&] { requireOutput(out) = text.c_str(); });
}

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_INTERFACE_SUPPORT_H
