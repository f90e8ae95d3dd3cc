// A small league site on the loopback address for the league client's tests:
// a login that opens a session cookie, the booked-players list and the
// clock behind that session, and the comment form. It records what arrives.
#ifndef TESSA_TESTS_WATCHER_LEAGUE_FAKE_LEAGUE_SITE_H
#define TESSA_TESTS_WATCHER_LEAGUE_FAKE_LEAGUE_SITE_H

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessa::watch::test {

// The login accepts this name only together with the password below and the submit field.
inline constexpr const char* kSiteUser = "alice";
/// Holds bytes a form must encode.
inline constexpr const char* kSitePassword = "p&ss w%rd+1";
// Written as name=value, just as a client sends it back. The "; Path=/" added at login is an
// attribute and does not return, so the header can be compared whole.
inline constexpr const char* kSiteCookie = "dlsession=c00k1e";
// Without a line end; the handler adds the CR LF.
inline constexpr const char* kSiteTime = "2026-12-15 10:11:12";
inline constexpr const char* kSavedAnswer = "<p><span class=\"green\">Comment successfully saved!</span></p>";

/// The example list: header, then four booked players.
inline constexpr const char* kExampleList =
    "xdl.single.7 ap\r\nA Sentinel x: 1\r\nB Scourge x: 2\r\nC Sentinel x: 3\r\nD Scourge x: 4\r\n";

// One comment post as it arrived, kept whether or not the session was valid.
struct SiteComment {
  std::string cookie;
  std::string contentType;
  // The length the client announced, 0 if it sent none.
  std::size_t contentLength = 0;
  std::string comment;
  std::string sectionId;
  std::string submit;
  // The number of multipart fields, so a test can notice one too many.
  std::size_t parts = 0;
};

// The handlers run on the server's threads while the test sets answers and reads records from its
// own, so the lists and answers they share are touched only under mutex_.
class FakeLeagueSite {
 public:
  FakeLeagueSite() {
    server_.Post("/", [this](const httplib::Request& req, httplib::Response& res) { onPost(req, res); });
    server_.Get("/module/instant-viplist.php", [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Noted before the session check, so refused requests show up as well.
      listCookies.push_back(req.get_header_value("Cookie"));
      // The id must be the 42 from the profile link in the login answer. The whole header is
      // compared, so a second cookie beside the right one is refused too.
      if (req.get_header_value("Cookie") != kSiteCookie || req.get_param_value("id") != "42") {
        res.status = 403;
        res.set_content("not logged in", "text/plain");
        return;
      }
      // Reached only with a valid session; an empty target means no redirect.
      if (!listRedirect.empty()) {
        res.set_redirect(listRedirect);
        return;
      }
      res.set_content(listBody, "text/plain");
    });
    // Answers without looking at the cookie and touches no member, hence no lock.
    server_.Get("/extra/time.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kSiteTime) + "\r\n", "text/plain");
    });
    // Bound before the thread starts, so the port the system picked is known at once and clients
    // can be pointed at it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server whose accept loop has not begun yet.
    while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeLeagueSite() {
    // Stopping makes the listening call return, so the join can finish. Destroying a thread that
    // is still joinable would end the process.
    server_.stop();
    thread_.join();
  }
  // The thread and the handlers hold this object's address, so it must stay where it is.
  FakeLeagueSite(const FakeLeagueSite&) = delete;
  FakeLeagueSite& operator=(const FakeLeagueSite&) = delete;

  [[nodiscard]] std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

  // Applies from the next request on, also while the site is running.
  void setList(std::string body) {
    const std::lock_guard<std::mutex> lock(mutex_);
    listBody = std::move(body);
  }
  void setListRedirect(std::string to) {
    const std::lock_guard<std::mutex> lock(mutex_);
    listRedirect = std::move(to);
  }
  void setCommentAnswer(std::string answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    commentAnswer = std::move(answer);
  }
  // Hands out a copy made under the lock, so the caller can go through it while more posts arrive.
  [[nodiscard]] std::vector<SiteComment> comments() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return comments_;
  }
  [[nodiscard]] std::vector<std::string> loginBodies() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return loginBodies_;
  }
  [[nodiscard]] std::vector<std::string> listCookieHeaders() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return listCookies;
  }

 private:
  void onPost(const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // For a comment the body is multipart, so section and mode come from the query string; a login
    // may carry them in its encoded body.
    const std::string section = req.get_param_value("section");
    if (section == "login") {
      loginBodies_.push_back(req.body);
      const std::string user = req.get_param_value("login_user");
      const std::string pass = req.get_param_value("login_pass");
      // The password matches only if the client encoded it: a bare & would end the field and a
      // bare + would arrive as a space.
      if (user == kSiteUser && pass == kSitePassword && req.get_param_value("loginSubmit") == "submit") {
        res.set_header("Set-Cookie", std::string(kSiteCookie) + "; Path=/");
        res.set_content("<html><a href=\"?section=profile&id=42\">Your profile</a></html>", "text/html");
      } else {
        // A careless site repeats what it was sent.
        res.set_content("Wrong password " + pass + " for " + user + " (" + req.body + ")", "text/html");
      }
      return;
    }
    if (section == "comments" && req.get_param_value("mode") == "instant") {
      SiteComment comment;
      comment.cookie = req.get_header_value("Cookie");
      comment.contentType = req.get_header_value("Content-Type");
      // The leading 0 makes a missing header read as 0, where stoul would throw on an empty
      // string; "123" becomes "0123", still 123 in base ten.
      comment.contentLength = static_cast<std::size_t>(std::stoul("0" + req.get_header_value("Content-Length")));
      comment.comment = req.get_file_value("value_comment").content;
      comment.sectionId = req.get_file_value("comment_sectionid").content;
      comment.submit = req.get_file_value("submit_comment").content;
      comment.parts = req.files.size();
      comments_.push_back(comment);
      // A refused comment, like a failed login, is answered with status 200, so a client has to
      // read the text.
      res.set_content(comment.cookie == kSiteCookie ? commentAnswer : std::string("Please log in"), "text/html");
      return;
    }
    res.status = 404;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::string listBody = kExampleList;
  std::string listRedirect;
  std::string commentAnswer = kSavedAnswer;
  std::vector<SiteComment> comments_;
  std::vector<std::string> loginBodies_;
  std::vector<std::string> listCookies;
};

/// A port on the loopback address that takes connections into its backlog
/// and never answers them.
class SilentPort {
 public:
  SilentPort() {
    // Port 0 lets the system choose a free one, and getsockname() then reads it back. port_ stays
    // 0 if any step fails. As accept() is never called, the system completes the connection on its
    // own and a client waits in vain for a reply.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_LEAGUE_FAKE_LEAGUE_SITE_H
