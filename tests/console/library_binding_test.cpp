#include "console/library_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "fake_core/fake_core_client.h"
#include "foundation/log.h"

namespace tessa {
namespace {

using test::FakeCoreClient;
using test::fakeCoreFolder;

const std::vector<std::string> kBindingOrder = {
    "W3gSetPaths",
    "W3gSetAfk",
    "W3gLoadReplay",
    "W3gCloseReplay",
    "W3gGetReplayGameInfo",
    "W3gGetNbPlayer",
    "W3gGetPlayerInfo",
    "W3gGetSVNRevision",
    "W3gGetVersion",
    "W3gGetXML",
    "W3gGetDataReplay",
    "W3gGetIReplay",
    "W3gGetActionDetectorList",
    "W3gGetImagePoolHandler",
    "W3gGetItemDetectorListHandler",
    "W3gCreateItemDetectorList",
    "W3gFreeItemDetectorList",
    "W3gGetLog",
    "W3gGetStatus",
    "W3gSetCalcTiming",
    "W3gExtractIcons",
    "W3gCreateMinimalistReplay",
    "W3gParseaction",
    "W3gClearSwearList",
    "W3gAddSwearKeyword",
};

template <typename R, typename... Args>
R callWithZeros(R(W3G_CALL* fn)(Args...)) {
  return fn(Args{}...);
}

/// Calls every entry point with zero and null arguments; returns the names
/// of those whose result was not 0 (a stub always answers 0).
std::vector<std::string> callEveryEntryPoint() {
  std::vector<std::string> nonZero;
  forEachEntryPoint(tessacore(), [&](std::string_view name, const auto& entry) {
    using Result = decltype(callWithZeros(entry.fn));
    if constexpr (std::is_void_v<Result>) {
      callWithZeros(entry.fn);
    } else if (callWithZeros(entry.fn) != Result{}) {
      nonZero.emplace_back(name);
    }
  });
  return nonZero;
}

/// The first `n` exports in binding order. A fake records only calls that
/// reach it, so its record after callEveryEntryPoint lists the bound ones.
std::vector<std::string> firstExports(std::size_t n) {
  return {kBindingOrder.begin(), kBindingOrder.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::string expectedStatus(const std::string& folder) {
  return "tessacore.dll:" + folder +
         "libtessacore.so"
         "ERROR: tessacore.dll could not be loaded or failed to load - The program won't be able to work "
         "correctly \r\n";
}

class LibraryBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnloadLibraryDll();
    resetDiagnosticsForTesting();
  }
  void TearDown() override { UnloadLibraryDll(); }
};

TEST_F(LibraryBindingTest, VisitsTheExportsInBindingOrder) {
  std::vector<std::string> names;
  forEachEntryPoint(tessacore(), [&](std::string_view name, const auto&) { names.emplace_back(name); });
  EXPECT_EQ(names, kBindingOrder);
}

TEST_F(LibraryBindingTest, EveryEntryPointAnswersZeroBeforeLoading) {
  EXPECT_FALSE(isLibraryLoaded());
  EXPECT_TRUE(callEveryEntryPoint().empty());
  // Programs switch timing before they load the library.
  tessacore().W3gSetCalcTiming(1);
  EXPECT_EQ(tessacore().W3gGetLog(), nullptr);
}

TEST_F(LibraryBindingTest, AbsentLibraryRecordsItsFileNameAndAnswersZero) {
  const std::string folder = "/no/such/tessaly/folder/";
  LoadLibraryDll(folder);

  EXPECT_FALSE(isLibraryLoaded());
  EXPECT_EQ(libraryFolder(), folder);
  EXPECT_EQ(StatusToText(), expectedStatus(folder));
  EXPECT_EQ(libraryLoadErrorText() + "\r\n", expectedStatus(folder).substr(std::string("tessacore.dll:").size()));
  EXPECT_TRUE(callEveryEntryPoint().empty());

  // A repeated failure replaces the entry.
  LoadLibraryDll(folder);
  EXPECT_EQ(StatusToText(), expectedStatus(folder));
}

TEST_F(LibraryBindingTest, CompleteLibraryBindsEveryExportInOrder) {
  const FakeCoreClient fake("complete");
  ASSERT_TRUE(fake.ready()) << "fake library missing under " << fakeCoreFolder("complete");
  fake.reset();

  LoadLibraryDll(fakeCoreFolder("complete"));
  ASSERT_TRUE(isLibraryLoaded());
  EXPECT_EQ(StatusToText(), "");
  // Bound results come from the library: a stub would answer null.
  EXPECT_STREQ(tessacore().W3gGetVersion(), "fake tessacore");
  fake.reset();

  callEveryEntryPoint();
  EXPECT_EQ(fake.callNames(), kBindingOrder);
}

TEST_F(LibraryBindingTest, UnloadingReturnsEveryEntryPointToItsStub) {
  const FakeCoreClient fake("complete");
  ASSERT_TRUE(fake.ready());
  LoadLibraryDll(fakeCoreFolder("complete"));
  ASSERT_TRUE(isLibraryLoaded());

  UnloadLibraryDll();
  EXPECT_FALSE(isLibraryLoaded());
  fake.reset();
  EXPECT_TRUE(callEveryEntryPoint().empty());
  EXPECT_TRUE(fake.calls().empty());
  UnloadLibraryDll();  // a second unload does nothing
  EXPECT_FALSE(isLibraryLoaded());
}

TEST_F(LibraryBindingTest, LibraryLackingAnExportBindsOnlyThoseBeforeIt) {
  const FakeCoreClient fake("without_xml");
  ASSERT_TRUE(fake.ready());
  fake.reset();

  const std::string folder = fakeCoreFolder("without_xml");
  LoadLibraryDll(folder);
  EXPECT_FALSE(isLibraryLoaded());
  EXPECT_EQ(StatusToText(), expectedStatus(folder));

  const std::vector<std::string> nonZero = callEveryEntryPoint();
  EXPECT_EQ(fake.callNames(), firstExports(9));
  // Of the nine bound, these answer something other than 0; everything from
  // W3gGetXML on is a stub.
  const std::vector<std::string> expectedNonZero = {"W3gGetReplayGameInfo", "W3gGetNbPlayer", "W3gGetPlayerInfo",
                                                    "W3gGetSVNRevision", "W3gGetVersion"};
  EXPECT_EQ(nonZero, expectedNonZero);
}

TEST_F(LibraryBindingTest, UnloadReleasesAHalfBoundLibrary) {
  const std::string file = fakeCoreFolder("without_xml") + std::string(kTessacoreFileName);
  LoadLibraryDll(fakeCoreFolder("without_xml"));
  ASSERT_FALSE(isLibraryLoaded());
  // The exports bound before the missing one stay usable until then.
  EXPECT_STREQ(tessacore().W3gGetVersion(), "fake tessacore");
  EXPECT_TRUE(test::isInMemory(file));

  UnloadLibraryDll();
  EXPECT_TRUE(callEveryEntryPoint().empty());
  // Whether the loader then drops the file from memory is its own affair
  // (optimised builds of the fake keep unique symbols that pin it), so only
  // the binding's side is checked.
}

TEST_F(LibraryBindingTest, LoadAfterAFailureTriesAgain) {
  LoadLibraryDll(fakeCoreFolder("without_xml"));
  ASSERT_FALSE(isLibraryLoaded());

  LoadLibraryDll(fakeCoreFolder("complete"));
  EXPECT_TRUE(isLibraryLoaded());
  EXPECT_EQ(libraryFolder(), fakeCoreFolder("complete"));
  EXPECT_STREQ(tessacore().W3gGetVersion(), "fake tessacore");
}

TEST_F(LibraryBindingTest, SecondLoadKeepsTheLoadedLibrary) {
  const FakeCoreClient fake("complete");
  ASSERT_TRUE(fake.ready());
  LoadLibraryDll(fakeCoreFolder("complete"));
  ASSERT_TRUE(isLibraryLoaded());

  const std::string other = fakeCoreFolder("without_xml") + std::string(kTessacoreFileName);
  ASSERT_FALSE(test::isInMemory(other));
  LoadLibraryDll(fakeCoreFolder("without_xml"));

  EXPECT_TRUE(isLibraryLoaded());
  EXPECT_EQ(libraryFolder(), fakeCoreFolder("complete"));
  EXPECT_FALSE(test::isInMemory(other));
  fake.reset();
  tessacore().W3gGetXML(0, 0, nullptr);
  EXPECT_EQ(fake.calls(), std::vector<std::string>{"W3gGetXML"});
}

}  // namespace
}  // namespace tessa
