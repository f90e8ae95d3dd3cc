// A fresh folder under the system's temporary folder, removed with its
// content when the holder goes.
#ifndef TESSA_TESTS_CONSOLE_TEMP_FOLDER_H
#define TESSA_TESTS_CONSOLE_TEMP_FOLDER_H

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tessa::test {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tessa-console-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// The folder as text, with a trailing separator.
  [[nodiscard]] std::string folder() const { return path_.string() + "/"; }
  /// Writes a file inside the folder and returns its full name.
  std::string write(std::string_view name, std::string_view content = "") const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tessa::test

#endif  // TESSA_TESTS_CONSOLE_TEMP_FOLDER_H
