// Writes small pcap files for the capture tests through libpcap's own
// writer, and hands out temporary file names that clean up after themselves.
#ifndef TESSA_TESTS_WATCHER_CAPTURE_CAPTURE_FILE_WRITER_H
#define TESSA_TESTS_WATCHER_CAPTURE_CAPTURE_FILE_WRITER_H

#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "watcher/capture/frame_builder.h"

namespace tessa::watch::test {

struct FileRecord {
  std::int64_t seconds = 1'600'000'000;
  std::int64_t micros = 0;
  Bytes frame;
  /// Bytes kept in the file; by default the whole frame.
  std::optional<std::uint32_t> captured;
};

/// A file name in the temporary folder, removed when this goes.
class TempFile {
 public:
  explicit TempFile(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() /
              ("tessa_capture_" + tag + "_" + std::to_string(getpid()) + ".pcap")) {}
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline FileRecord fileRecord(Bytes frame, std::int64_t seconds = 1'600'000'000, std::int64_t micros = 0,
                             std::optional<std::uint32_t> captured = std::nullopt) {
  FileRecord record;
  record.seconds = seconds;
  record.micros = micros;
  record.frame = std::move(frame);
  record.captured = captured;
  return record;
}

inline void writeCaptureFile(const std::filesystem::path& file, int linkType, const std::vector<FileRecord>& records) {
  pcap_t* dead = pcap_open_dead(linkType, 65535);
  if (dead == nullptr) {
    throw std::runtime_error("pcap_open_dead failed");
  }
  pcap_dumper_t* dumper = pcap_dump_open(dead, file.c_str());
  if (dumper == nullptr) {
    const std::string error = pcap_geterr(dead);
    pcap_close(dead);
    throw std::runtime_error("pcap_dump_open failed: " + error);
  }
  for (const FileRecord& record : records) {
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(record.seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(record.micros);
    header.len = static_cast<bpf_u_int32>(record.frame.size());
    header.caplen = std::min(header.len, record.captured.value_or(header.len));
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, record.frame.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

inline void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_CAPTURE_CAPTURE_FILE_WRITER_H
