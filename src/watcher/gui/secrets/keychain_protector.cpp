#include "watcher/gui/secrets/keychain_protector.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include "foundation/lang.h"
#include "foundation/log.h"

namespace tessa::watch::gui {
namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// What a finished job left behind; shared with the job's finished handler,
/// which may outlive the wait when the store answers too late.
struct TJobOutcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString errorText;
  QString text;
};

/// Starts `job` (which deletes itself when finished) and waits for it at
/// most `timeout`. The job's answer after the wait is dropped: the handler
/// is tied to `context`, which ends with this call.
template <typename Job>
TJobOutcome runJob(Job* job, std::chrono::milliseconds timeout) {
  TJobOutcome outcome;
  QEventLoop loop;
  QObject context;
  QObject::connect(job, &QKeychain::Job::finished, &context, [&outcome, &loop](QKeychain::Job* done) {
    outcome.finished = true;
    outcome.error = done->error();
    outcome.errorText = done->errorString();
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.text = reader->textData();
    loop.quit();
  });
  QTimer::singleShot(timeout, &context, [&loop] { loop.quit(); });
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->start();
  if (!outcome.finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!outcome.finished) outcome.errorText = QStringLiteral("the secret store did not answer in time");
  return outcome;
}

}  // namespace

bool TKeychainStore::write(std::string_view key, std::string_view value, std::string& error) {
  auto* job = new QKeychain::WritePasswordJob(toQString(kService));  // deletes itself when finished
  job->setKey(toQString(key));
  job->setTextData(toQString(value));
  const TJobOutcome outcome = runJob(job, timeout_);
  if (outcome.finished && outcome.error == QKeychain::NoError) return true;
  error = outcome.errorText.toStdString();
  return false;
}

std::optional<std::string> TKeychainStore::read(std::string_view key, std::string& error) {
  auto* job = new QKeychain::ReadPasswordJob(toQString(kService));  // deletes itself when finished
  job->setKey(toQString(key));
  const TJobOutcome outcome = runJob(job, timeout_);
  if (outcome.finished && outcome.error == QKeychain::NoError) return outcome.text.toStdString();
  error = outcome.errorText.toStdString();
  return std::nullopt;
}

std::optional<std::string> TSecretStoreProtector::protect(std::string_view clearText) {
  std::string error;
  if (!store_->write(kKey, clearText, error)) {
    reportUnavailable(error);
    return std::nullopt;
  }
  return std::string(kReferenceText);
}

std::optional<std::string> TSecretStoreProtector::unprotect(std::string_view stored) {
  // Only the store's own reference is read back: any other text in the
  // file (an older clear value, an edit by hand) is not a password source.
  if (stored != kReferenceText) return std::nullopt;
  std::string error;
  std::optional<std::string> value = store_->read(kKey, error);
  if (!value) reportUnavailable(error);
  return value;
}

void TSecretStoreProtector::reportUnavailable(const std::string& error) {
  if (reported_) return;
  reported_ = true;
  std::string line = loadResString(kUnavailableText);
  if (!error.empty()) line += " (" + error + ")";
  if (logLine) {
    logLine(line);
  } else {
    linked_log(line);
  }
}

}  // namespace tessa::watch::gui
