/*
 * Checks that writing a whole file leaves exactly the new bytes on disk, whatever stood there
 * before, and that a failure raises an error naming the target. The tests work inside a scratch
 * folder owned by the fixture and read the result back to compare it.
 */
#include "foundation/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
 protected:
  // Binary mode matters: text mode may translate the \r\n of the binary case on some platforms.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const tessa::test::ScratchFolder scratch_{"tessa_file_io"};
  // Must stay declared after scratch_, since members are initialised in declaration order.
  const fs::path& folder_ = scratch_.path();
};

TEST_F(WholeFileTest, TheFileHoldsExactlyTheNewBytes) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    // A std::string, because the binary case has a zero byte among its 6 bytes.
    std::string after;
  };
  const Case cases[] = {
      {"new file", nullptr, "<report/>"},
      {"longer old content is cut", "0123456789abcdefghij", "short"},
      {"shorter old content grows", "ab", "a longer report text"},
      {"same length", "xxxx", "yyyy"},
      {"empty new content", "old", ""},
      {"binary bytes", "old", std::string("a\0b\r\n\xff", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder_ / "report.xml";
    fs::remove(file);
    if (c.before != nullptr) {
      // The temporary stream closes at the end of this statement, so the old content is on disk
      // before the write under test.
      std::ofstream(file, std::ios::binary) << c.before;
    }
    tessa::writeWholeFile(file, c.after);
    EXPECT_EQ(read(file), c.after);
    EXPECT_EQ(fs::file_size(file), c.after.size());
  }
}

TEST_F(WholeFileTest, ErrorsNameTheFile) {
  const fs::path missingFolder = folder_ / "missing" / "report.xml";
  const fs::path directory = folder_ / "a-folder";
  fs::create_directories(directory);
  for (const fs::path& target : {missingFolder, directory}) {
    SCOPED_TRACE(target.string());
    try {
      tessa::writeWholeFile(target, "text");
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_NE(std::string(error.what()).find("Cannot create file \"" + target.string() + "\""), std::string::npos)
          << error.what();
    }
  }
  EXPECT_FALSE(fs::exists(missingFolder));
  EXPECT_TRUE(fs::is_directory(directory));
}

}  // namespace
