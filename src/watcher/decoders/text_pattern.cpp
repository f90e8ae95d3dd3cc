#include "watcher/decoders/text_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

namespace tessa::watch {

void TTextPattern::CodeFree::operator()(pcre2_real_code_8* code) const noexcept { pcre2_code_free(code); }

void TTextPattern::MatchDataFree::operator()(pcre2_real_match_data_8* data) const noexcept {
  pcre2_match_data_free(data);
}

void TTextPattern::ContextFree::operator()(pcre2_real_match_context_8* context) const noexcept {
  pcre2_match_context_free(context);
}

TTextPattern::TTextPattern(std::string_view expression) : expression_(expression) {
  if (expression.empty()) {
    return;
  }
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), PCRE2_CASELESS,
                            &errorCode, &errorOffset, nullptr));
  if (!code_) {
    std::array<PCRE2_UCHAR, 256> message{};
    const int length = pcre2_get_error_message(errorCode, message.data(), message.size());
    error_.assign(reinterpret_cast<const char*>(message.data()), length > 0 ? static_cast<std::size_t>(length) : 0);
    if (error_.empty()) {
      error_ = "error " + std::to_string(errorCode);
    }
    error_ += " at offset " + std::to_string(errorOffset);
    return;
  }
  matchData_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  context_.reset(pcre2_match_context_create(nullptr));
  if (!matchData_ || !context_) {
    code_.reset();
    error_ = "out of memory";
    return;
  }
  pcre2_set_match_limit(context_.get(), kMatchLimit);
  pcre2_set_depth_limit(context_.get(), kMatchLimit);
  pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
}

bool TTextPattern::matches(std::string_view text) {
  matched_ = false;
  if (!code_) {
    return false;
  }
  subject_.assign(text);
  const int result = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), 0, 0,
                                 matchData_.get(), context_.get());
  // Below zero: no match, or a limit reached (which counts as none).
  matched_ = result >= 0;
  return matched_;
}

std::string_view TTextPattern::group(std::size_t n) const noexcept {
  // A moved-from pattern has no match data left.
  if (!matched_ || !matchData_ || n >= pcre2_get_ovector_count(matchData_.get())) {
    return {};
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_.get());
  const PCRE2_SIZE start = ovector[2 * n];
  const PCRE2_SIZE end = ovector[2 * n + 1];
  if (start == PCRE2_UNSET || end == PCRE2_UNSET || start > end || end > subject_.size()) {
    return {};
  }
  return std::string_view(subject_).substr(start, end - start);
}

}  // namespace tessa::watch
