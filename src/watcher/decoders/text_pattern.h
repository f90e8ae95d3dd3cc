// A regular expression of the decoders' settings: Perl-style, letter case
// ignored, found anywhere in the text, with the groups of the last match.
//
// The expressions come from the user's settings and the texts from the
// network, on the capture thread: a match that would take too long or too
// much memory is given up and counts as no match.
#ifndef TESSA_WATCHER_DECODERS_TEXT_PATTERN_H
#define TESSA_WATCHER_DECODERS_TEXT_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace tessa::watch {

class TTextPattern {
 public:
  /// Backtracking steps one match may take before it is given up.
  static constexpr std::uint32_t kMatchLimit = 1'000'000;
  /// Memory (KiB) one match may use for its backtracking.
  static constexpr std::uint32_t kHeapLimitKiB = 16 * 1024;

  /// No expression: matches nothing.
  TTextPattern() = default;
  /// Compiles `expression`. An empty expression matches nothing; one that
  /// does not compile matches nothing and keeps PCRE2's error text.
  explicit TTextPattern(std::string_view expression);

  TTextPattern(TTextPattern&&) noexcept = default;
  TTextPattern& operator=(TTextPattern&&) noexcept = default;
  TTextPattern(const TTextPattern&) = delete;
  TTextPattern& operator=(const TTextPattern&) = delete;
  ~TTextPattern() = default;

  [[nodiscard]] const std::string& expression() const noexcept { return expression_; }
  /// False when the expression did not compile.
  [[nodiscard]] bool compiled() const noexcept { return error_.empty(); }
  /// PCRE2's text for why the expression did not compile, with the offset.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

  /// True when the expression matches somewhere in `text`; the groups of
  /// this match are kept until the next call. A match given up at a limit
  /// is no match.
  bool matches(std::string_view text);
  /// The text of group `n` (0: the whole match) of the last successful
  /// match; empty when it took no part or there was none.
  [[nodiscard]] std::string_view group(std::size_t n) const noexcept;

 private:
  struct CodeFree {
    void operator()(pcre2_real_code_8* code) const noexcept;
  };
  struct MatchDataFree {
    void operator()(pcre2_real_match_data_8* data) const noexcept;
  };
  struct ContextFree {
    void operator()(pcre2_real_match_context_8* context) const noexcept;
  };

  std::string expression_;
  std::string error_;
  std::unique_ptr<pcre2_real_code_8, CodeFree> code_;
  // One block per pattern, reused by every match.
  std::unique_ptr<pcre2_real_match_data_8, MatchDataFree> matchData_;
  std::unique_ptr<pcre2_real_match_context_8, ContextFree> context_;
  // The text of the last match, which the groups point into; its storage is
  // reused from match to match.
  std::string subject_;
  bool matched_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_DECODERS_TEXT_PATTERN_H
