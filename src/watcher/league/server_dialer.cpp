#include "watcher/league/server_dialer.h"

#include <curl/curl.h>

#include <mutex>

#include "foundation/log.h"

namespace tessa::watch {

namespace {

constexpr std::string_view kMask = "***";

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body = nullptr;
  std::size_t cap = 0;
  bool overflow = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (bytes > sink.cap - sink.body->size()) {
    sink.overflow = true;
    return 0;  // ends the transfer with a write error
  }
  sink.body->append(data, bytes);
  return bytes;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

/// Site answers go into the log cut to a readable length.
std::string excerpt(std::string text) {
  constexpr std::size_t kMax = 2000;
  if (text.size() > kMax) {
    text.resize(kMax);
    text += "...";
  }
  return text;
}

}  // namespace

struct TserverDialer::Curl {
  CURL* handle = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Curl() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

TserverDialer::TserverDialer(std::string host, std::string port, TDialerLimits limits)
    : http_(std::make_unique<Curl>()), host_(std::move(host)), port_(std::move(port)), limits_(limits) {
  initialiseCurlOnce();
  CURL* h = curl_easy_init();
  http_->handle = h;
  if (h == nullptr) return;
  // An empty cookie file switches the in-memory cookie engine on: the
  // session the login opens is kept for every later request.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxResponse));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, http_->error);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "tessawatch");
}

TserverDialer::~TserverDialer() = default;

void TserverDialer::setServer(std::string_view host, std::string_view port) {
  host_ = host;
  port_ = port;
}

std::string TserverDialer::urlOf(std::string_view path) const {
  std::string url = "http://";
  url += host_;
  url += ':';
  url += port_;
  url += '/';
  url += path;
  return url;
}

void TserverDialer::setSecret(std::string_view secret) { secret_ = secret; }

std::string TserverDialer::masked(std::string_view text) const {
  std::string out(text);
  if (secret_.empty()) return out;
  replaceAll(out, secret_, kMask);
  const std::string encoded = formEncode(secret_);
  if (encoded != secret_) replaceAll(out, encoded, kMask);
  return out;
}

TSiteResult TserverDialer::perform(std::string_view path, const std::string* body, std::string_view contentType) {
  TSiteResult result;
  CURL* h = http_->handle;
  if (h == nullptr) {
    result.error = "no HTTP client";
    return result;
  }
  if (host_.empty()) {
    // No site named: nothing is looked up or asked.
    result.error = "no league site is set";
    return result;
  }
  const std::string url = urlOf(path);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_slist* headers = nullptr;
  std::string typeHeader;
  if (body != nullptr) {
    typeHeader = "Content-Type: " + std::string(contentType);
    headers = curl_slist_append(headers, typeHeader.c_str());
    // The site answers at once; waiting for a "100 Continue" only delays.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  Sink sink{&result.body, limits_.maxResponse};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  http_->error[0] = '\0';
  const CURLcode code = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
  curl_slist_free_all(headers);
  if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
    result.error = "answer larger than " + std::to_string(limits_.maxResponse) + " bytes";
  } else if (code != CURLE_OK) {
    result.error = http_->error[0] != '\0' ? std::string(http_->error) : std::string(curl_easy_strerror(code));
  } else {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) result.error = "HTTP status " + std::to_string(status);
  }
  result.error = masked(result.error);
  return result;
}

TSiteResult TserverDialer::get(std::string_view path) { return perform(path, nullptr, {}); }

std::string TserverDialer::post(std::string_view path, const TFormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += formEncode(name);
    body += '=';
    body += formEncode(value);
  }
  return perform(path, &body, "application/x-www-form-urlencoded").body;
}

TSiteResult TserverDialer::postBody(std::string_view path, std::string_view contentType, std::string_view body) {
  const std::string copy(body);
  return perform(path, &copy, contentType);
}

// ---- the league site ------------------------------------------------------------------

std::string accountIdOf(std::string_view answer) {
  static constexpr std::string_view kProfile = "?section=profile&id=";
  static constexpr std::string_view kId = "&id=";
  const std::size_t profile = answer.find(kProfile);
  if (profile == std::string_view::npos) return {};
  const std::size_t start = answer.find(kId, profile) + kId.size();
  const std::size_t quote = answer.find('"', start);
  if (quote == std::string_view::npos) return {};
  return std::string(answer.substr(start, quote - start));
}

TMsMultiPartFormDataStream commentForm(std::string_view sectionId, std::string_view comment, const TFormClock& clock) {
  TMsMultiPartFormDataStream form(clock);
  form.addField("value_comment", comment);
  form.addField("comment_sectionid", sectionId);
  form.addField("submit_comment", "submit data");
  form.finish();
  return form;
}

bool TDLserverDialer::login(std::string_view user, std::string_view password) {
  setSecret(password);
  const std::string answer =
      post("?section=login",
           {{"login_user", std::string(user)}, {"login_pass", std::string(password)}, {"loginSubmit", "submit"}});
  id = accountIdOf(answer);
  if (id.empty()) linked_log("League site login failed: " + excerpt(masked(answer)));
  return !id.empty();
}

TSiteResult TDLserverDialer::getVipList() { return get("module/instant-viplist.php?id=" + formEncode(id)); }

TSiteResult TDLserverDialer::getServerTime() { return get("extra/time.php"); }

bool TDLserverDialer::postComment(std::string_view sectionId, std::string_view comment) {
  const TMsMultiPartFormDataStream form = commentForm(sectionId, comment, formClock_);
  const TSiteResult answer = postBody("?section=comments&mode=instant", form.contentType(), form.data());
  if (answer.body.find("<span class=\"green\">Comment successfully saved!</span>") != std::string::npos) {
    return true;
  }
  linked_log("League site comment not saved: " +
             excerpt(masked(answer.ok() ? answer.body : answer.error + " " + answer.body)));
  return false;
}

}  // namespace tessa::watch
