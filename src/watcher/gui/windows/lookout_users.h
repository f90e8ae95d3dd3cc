// The users window: the Battle.net names the host watches for. Its list is
// saved to "ini\users.ini" (one name a line) and copied into the
// environment's users list after every change, under the state lock, since
// the capture thread's decoders read that list.
#ifndef TESSA_WATCHER_GUI_WINDOWS_LOOKOUT_USERS_H
#define TESSA_WATCHER_GUI_WINDOWS_LOOKOUT_USERS_H

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QListWidget;
class QPushButton;

namespace tessa::watch {
class TMcpEnv;
}

namespace tessa::watch::gui {

/// The users file, relative to the program folder.
inline constexpr std::string_view kUsersFile = "ini\\users.ini";
/// A users file larger than this is not read: a list of names is small.
inline constexpr std::uintmax_t kMaxUsersFileSize = 1024u * 1024u;

/// The names of a users file's text: one a line (CR LF or LF), blanks
/// around a name dropped, empty lines skipped.
[[nodiscard]] std::vector<std::string> parseUsersText(std::string_view text);

class TFormLookoutUser final : public QWidget {
  Q_OBJECT

 public:
  /// `env` (may be absent) receives the list; it must outlive the window.
  explicit TFormLookoutUser(TMcpEnv* env, QWidget* parent = nullptr);

  /// Asks for a new name: title, prompt; none when cancelled. An input box
  /// unless replaced (tests answer here).
  std::function<std::optional<std::string>(std::string_view title, std::string_view prompt)> askName;

  /// Replaces the list with the names of `path`; false (list unchanged)
  /// when the file is missing, unreadable or too large.
  bool loadFromFile(const std::filesystem::path& path);
  /// Writes the list to `path`, one name a line (CR LF), replacing the file
  /// whole; false with `error` set when it cannot.
  bool saveToFile(const std::filesystem::path& path, std::string& error) const;

  [[nodiscard]] std::vector<std::string> names() const;
  [[nodiscard]] QListWidget& userListBox() const noexcept { return *userListBox_; }

  /// "Add an user": asks for a name and appends it.
  void button4Click();
  /// "Delete selected User": deletes the selected names.
  void button5Click();

 private:
  void setNames(const std::vector<std::string>& names);
  /// Copies the list into the environment's users list.
  void publish();

  TMcpEnv* env_;
  QListWidget* userListBox_;
  QPushButton* button4_;
  QPushButton* button5_;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_WINDOWS_LOOKOUT_USERS_H
