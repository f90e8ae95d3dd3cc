// The league site's client: plain HTTP/1.1 to one host and port, with the
// site's session cookies kept between requests.
//
// The site is a stranger's server: only http is spoken, redirects are not
// followed, no proxy is used, every request has a connect and a total time
// limit and an answer larger than a fixed cap is cut off as a failure. The
// account password goes out in the login form and nowhere else: every text
// this client hands back for logging or showing has it replaced by "***".
#ifndef TESSA_WATCHER_LEAGUE_SERVER_DIALER_H
#define TESSA_WATCHER_LEAGUE_SERVER_DIALER_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "watcher/league/multipart_form.h"

namespace tessa::watch {

struct TDialerLimits {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds total{15000};
  /// Answers beyond this many bytes fail: a strange site must not fill memory.
  std::size_t maxResponse = std::size_t{4} * 1024 * 1024;
};

/// An answer: its body, or why there is none.
struct TSiteResult {
  std::string body;
  /// Empty on success; otherwise the reason (the transfer's error text or
  /// the HTTP status), the password masked.
  std::string error;
  [[nodiscard]] bool ok() const noexcept { return error.empty(); }
};

using TFormFields = std::vector<std::pair<std::string, std::string>>;

/// A form value as application/x-www-form-urlencoded wants it: letters,
/// digits and "-._~" stay, a blank becomes "+", every other byte "%XX".
[[nodiscard]] std::string formEncode(std::string_view text);

class TserverDialer {
 public:
  explicit TserverDialer(std::string host = {}, std::string port = "80", TDialerLimits limits = {});
  virtual ~TserverDialer();
  TserverDialer(const TserverDialer&) = delete;
  TserverDialer& operator=(const TserverDialer&) = delete;

  void setServer(std::string_view host, std::string_view port);
  [[nodiscard]] const std::string& host() const noexcept { return host_; }
  [[nodiscard]] const std::string& port() const noexcept { return port_; }
  /// "http://" + host + ":" + port + "/" + path.
  [[nodiscard]] std::string urlOf(std::string_view path) const;

  /// GET; the body on a 2xx answer, otherwise the reason.
  [[nodiscard]] TSiteResult get(std::string_view path);
  /// POST of url-encoded fields (each value form-encoded); the body, or
  /// what arrived before a failure (usually nothing).
  std::string post(std::string_view path, const TFormFields& fields);
  /// POST of a body ready made, with its content type.
  TSiteResult postBody(std::string_view path, std::string_view contentType, std::string_view body);

  /// `text` with the secret (as typed and as form-encoded) replaced by "***".
  [[nodiscard]] std::string masked(std::string_view text) const;

 protected:
  /// The text masked() hides from now on.
  void setSecret(std::string_view secret);

 private:
  struct Curl;
  TSiteResult perform(std::string_view path, const std::string* body, std::string_view contentType);

  std::unique_ptr<Curl> http_;
  std::string host_;
  std::string port_;
  TDialerLimits limits_;
  std::string secret_;
};

class TDLserverDialer final : public TserverDialer {
 public:
  using TserverDialer::TserverDialer;

  /// Logs in; `id` becomes the account id the answer's profile link names
  /// (empty when it names none). True when an id was found.
  bool login(std::string_view user, std::string_view password);
  [[nodiscard]] TSiteResult getVipList();
  [[nodiscard]] TSiteResult getServerTime();
  /// True when the site confirms the comment; otherwise its answer (or the
  /// failure) is logged and the result is false.
  bool postComment(std::string_view sectionId, std::string_view comment);

  /// The clock of the comment form's boundary (tests fix it).
  void setFormClock(TFormClock clock) { formClock_ = std::move(clock); }

  std::string id;

 private:
  TFormClock formClock_;
};

/// The comment form: "value_comment", "comment_sectionid", "submit_comment".
[[nodiscard]] TMsMultiPartFormDataStream commentForm(std::string_view sectionId, std::string_view comment,
                                                     const TFormClock& clock = {});
/// The account id in a login answer: the text after the first
/// "?section=profile&id=" up to the next double quote; empty when missing.
[[nodiscard]] std::string accountIdOf(std::string_view answer);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_LEAGUE_SERVER_DIALER_H
