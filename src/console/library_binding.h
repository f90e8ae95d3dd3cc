// Run-time binding of the tessacore library, shared by both programs.
//
// The programs never link against tessacore: they load it by file name from
// their own folder and resolve its exports by name. A missing library or
// export never stops a program; every entry point that is not bound answers
// 0 (no object, no text, status 0) or does nothing, so each one can be called
// at any time, before loading, after a failed load and after unloading.
#ifndef TESSA_CONSOLE_LIBRARY_BINDING_H
#define TESSA_CONSOLE_LIBRARY_BINDING_H

#include <string>
#include <string_view>
#include <type_traits>

#include "engine/interface/tessacore.h"

namespace tessa {

namespace binding_detail {

/// One bound export. Until it is bound it holds `noEntryPoint`, which does
/// nothing and answers 0 of the export's own result type; there is one stub
/// per signature, so no function is ever called through a pointer of another
/// type.
template <typename Fn>
struct EntryPoint;

template <typename R, typename... Args>
struct EntryPoint<R(W3G_CALL*)(Args...)> {
  using Pointer = R(W3G_CALL*)(Args...);

  static R W3G_CALL noEntryPoint(Args...) noexcept {
    if constexpr (!std::is_void_v<R>) {
      return R{};
    }
  }

  R operator()(Args... args) const { return fn(args...); }

  Pointer fn = &noEntryPoint;
};

}  // namespace binding_detail

/// One variable per bound export, named as the export and called like it.
/// The types come from the declarations, in unevaluated context only: the
/// programs never refer to the library's symbols themselves.
struct TessacoreEntryPoints {
  binding_detail::EntryPoint<decltype(&::W3gSetPaths)> W3gSetPaths;
  binding_detail::EntryPoint<decltype(&::W3gSetAfk)> W3gSetAfk;
  binding_detail::EntryPoint<decltype(&::W3gLoadReplay)> W3gLoadReplay;
  binding_detail::EntryPoint<decltype(&::W3gCloseReplay)> W3gCloseReplay;
  binding_detail::EntryPoint<decltype(&::W3gGetReplayGameInfo)> W3gGetReplayGameInfo;
  binding_detail::EntryPoint<decltype(&::W3gGetNbPlayer)> W3gGetNbPlayer;
  binding_detail::EntryPoint<decltype(&::W3gGetPlayerInfo)> W3gGetPlayerInfo;
  binding_detail::EntryPoint<decltype(&::W3gGetSVNRevision)> W3gGetSVNRevision;
  binding_detail::EntryPoint<decltype(&::W3gGetVersion)> W3gGetVersion;
  binding_detail::EntryPoint<decltype(&::W3gGetXML)> W3gGetXML;
  binding_detail::EntryPoint<decltype(&::W3gGetDataReplay)> W3gGetDataReplay;
  binding_detail::EntryPoint<decltype(&::W3gGetIReplay)> W3gGetIReplay;
  binding_detail::EntryPoint<decltype(&::W3gGetActionDetectorList)> W3gGetActionDetectorList;
  binding_detail::EntryPoint<decltype(&::W3gGetImagePoolHandler)> W3gGetImagePoolHandler;
  binding_detail::EntryPoint<decltype(&::W3gGetItemDetectorListHandler)> W3gGetItemDetectorListHandler;
  binding_detail::EntryPoint<decltype(&::W3gCreateItemDetectorList)> W3gCreateItemDetectorList;
  binding_detail::EntryPoint<decltype(&::W3gFreeItemDetectorList)> W3gFreeItemDetectorList;
  binding_detail::EntryPoint<decltype(&::W3gGetLog)> W3gGetLog;
  binding_detail::EntryPoint<decltype(&::W3gGetStatus)> W3gGetStatus;
  binding_detail::EntryPoint<decltype(&::W3gSetCalcTiming)> W3gSetCalcTiming;
  binding_detail::EntryPoint<decltype(&::W3gExtractIcons)> W3gExtractIcons;
  binding_detail::EntryPoint<decltype(&::W3gCreateMinimalistReplay)> W3gCreateMinimalistReplay;
  binding_detail::EntryPoint<decltype(&::W3gParseaction)> W3gParseaction;
  binding_detail::EntryPoint<decltype(&::W3gClearSwearList)> W3gClearSwearList;
  binding_detail::EntryPoint<decltype(&::W3gAddSwearKeyword)> W3gAddSwearKeyword;
};

/// Calls `visit(name, entryPoint)` for every export, in the order they are
/// bound; binding stops at the first one the library lacks.
template <typename Entries, typename Visitor>
requires std::is_same_v<std::remove_const_t<Entries>, TessacoreEntryPoints>
void forEachEntryPoint(Entries& entries, Visitor&& visit) {
  visit("W3gSetPaths", entries.W3gSetPaths);
  visit("W3gSetAfk", entries.W3gSetAfk);
  visit("W3gLoadReplay", entries.W3gLoadReplay);
  visit("W3gCloseReplay", entries.W3gCloseReplay);
  visit("W3gGetReplayGameInfo", entries.W3gGetReplayGameInfo);
  visit("W3gGetNbPlayer", entries.W3gGetNbPlayer);
  visit("W3gGetPlayerInfo", entries.W3gGetPlayerInfo);
  visit("W3gGetSVNRevision", entries.W3gGetSVNRevision);
  visit("W3gGetVersion", entries.W3gGetVersion);
  visit("W3gGetXML", entries.W3gGetXML);
  visit("W3gGetDataReplay", entries.W3gGetDataReplay);
  visit("W3gGetIReplay", entries.W3gGetIReplay);
  visit("W3gGetActionDetectorList", entries.W3gGetActionDetectorList);
  visit("W3gGetImagePoolHandler", entries.W3gGetImagePoolHandler);
  visit("W3gGetItemDetectorListHandler", entries.W3gGetItemDetectorListHandler);
  visit("W3gCreateItemDetectorList", entries.W3gCreateItemDetectorList);
  visit("W3gFreeItemDetectorList", entries.W3gFreeItemDetectorList);
  visit("W3gGetLog", entries.W3gGetLog);
  visit("W3gGetStatus", entries.W3gGetStatus);
  visit("W3gSetCalcTiming", entries.W3gSetCalcTiming);
  visit("W3gExtractIcons", entries.W3gExtractIcons);
  visit("W3gCreateMinimalistReplay", entries.W3gCreateMinimalistReplay);
  visit("W3gParseaction", entries.W3gParseaction);
  visit("W3gClearSwearList", entries.W3gClearSwearList);
  visit("W3gAddSwearKeyword", entries.W3gAddSwearKeyword);
}

/// The library's file name on this platform.
#if defined(_WIN32)
inline constexpr std::string_view kTessacoreFileName = "tessacore.dll";
#else
inline constexpr std::string_view kTessacoreFileName = "libtessacore.so";
#endif
/// The status entry under which a failed load is recorded.
inline constexpr std::string_view kTessacoreStatusName = "tessacore.dll";
/// Follows the library's full file name in the status of a failed load.
inline constexpr std::string_view kTessacoreLoadError =
    "ERROR: tessacore.dll could not be loaded or failed to load - The program won't be able to work correctly ";

/// Loads the library `folder` + kTessacoreFileName and binds its exports in
/// order. Does nothing while a library is loaded. On failure (no library, or
/// an export missing) the exports before the missing one stay bound, the rest
/// answer 0, and the status kTessacoreStatusName holds the library's file name
/// followed by kTessacoreLoadError. A later call tries again.
void LoadLibraryDll(std::string_view folder);
/// Unloads the library (also one a failed load left half-bound); every entry
/// point then answers 0 again.
void UnloadLibraryDll();
/// True while the library is loaded with all its exports bound.
[[nodiscard]] bool isLibraryLoaded() noexcept;
/// The folder given to the last LoadLibraryDll.
[[nodiscard]] const std::string& libraryFolder() noexcept;
/// The status text recorded by the last failed load, empty if none failed.
[[nodiscard]] const std::string& libraryLoadErrorText() noexcept;

/// The entry points, callable at any time.
[[nodiscard]] const TessacoreEntryPoints& tessacore() noexcept;

/// The full file name of the running program; `fallback` (usually argv[0])
/// when the platform cannot tell.
[[nodiscard]] std::string runningProgramPath(std::string_view fallback);

}  // namespace tessa

#endif  // TESSA_CONSOLE_LIBRARY_BINDING_H
