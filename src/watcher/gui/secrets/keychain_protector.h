// Keeps the league password out of the settings file: the clear value goes
// to the desktop's secret store, and the file holds only a reference text
// naming where it went.
#ifndef TESSA_WATCHER_GUI_SECRETS_KEYCHAIN_PROTECTOR_H
#define TESSA_WATCHER_GUI_SECRETS_KEYCHAIN_PROTECTOR_H

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "watcher/settings/menu_settings.h"

namespace tessa::watch::gui {

/// Where secrets are kept: write and read one value by key. Both answer
/// false / none when the store does not answer or refuses.
class TSecretStore {
 public:
  virtual ~TSecretStore() = default;
  /// Stores `value` under `key`; empty `error` is left when it worked.
  virtual bool write(std::string_view key, std::string_view value, std::string& error) = 0;
  [[nodiscard]] virtual std::optional<std::string> read(std::string_view key, std::string& error) = 0;
};

/// The desktop's secret store through QtKeychain (Secret Service, KWallet).
/// Its jobs answer asynchronously: each call waits in a local event loop,
/// at most `timeout`, so a store that never answers cannot hang the window.
/// Never falls back to a clear-text file. The wait runs queued work of the
/// GUI thread (event deliveries among it): call it from the GUI thread and
/// never while holding the environment's state lock.
class TKeychainStore final : public TSecretStore {
 public:
  static constexpr std::string_view kService = "tessawatch";
  explicit TKeychainStore(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
      : timeout_(timeout) {}
  bool write(std::string_view key, std::string_view value, std::string& error) override;
  [[nodiscard]] std::optional<std::string> read(std::string_view key, std::string& error) override;

 private:
  std::chrono::milliseconds timeout_;
};

/// The value protector of the settings store on a secret store: protect
/// puts the clear value in the store under one fixed key and answers the
/// reference text; unprotect reads the value back for that reference. When
/// the store does not answer, nothing is saved (protect answers none, so
/// the file keeps an empty value) and one log line says so, once for the
/// protector's life.
class TSecretStoreProtector final : public TValueProtector {
 public:
  static constexpr std::string_view kKey = "DLAccountPass";
  /// What the settings file holds instead of the password.
  static constexpr std::string_view kReferenceText = "secret-store:tessawatch/DLAccountPass";
  static constexpr std::string_view kUnavailableText =
      "No secret store answered: the league password was not saved";

  explicit TSecretStoreProtector(std::unique_ptr<TSecretStore> store = std::make_unique<TKeychainStore>())
      : store_(std::move(store)) {}

  [[nodiscard]] std::optional<std::string> protect(std::string_view clearText) override;
  [[nodiscard]] std::optional<std::string> unprotect(std::string_view stored) override;

  /// Writes the one line about a missing store; the log itself when unset
  /// (the window sets it to log under the environment's state lock).
  std::function<void(std::string_view)> logLine;

 private:
  void reportUnavailable(const std::string& error);

  std::unique_ptr<TSecretStore> store_;
  bool reported_ = false;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_SECRETS_KEYCHAIN_PROTECTOR_H
