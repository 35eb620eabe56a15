/*
 * Adapts QtKeychain's asynchronous password jobs to coroutines under one service name. Each
 * operation creates a job it owns and sets the key. It then queues the job's start on the event
 * loop and awaits the finished signal through runJob before it inspects the job's error. A missing
 * entry becomes nullopt for read and success for remove. Any other error raises PlatformError.
 */
#include "platform/secret_store.h"

#include "core/errors.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace tavrel {

namespace {

const QString kService = QStringLiteral("Tavrel");

template <class Job>
QCoro::Task<> runJob(Job* job) {
  // The unique_ptr in each caller owns the job; a self-deleting job would be gone before error()
  // is read after finished.
  job->setAutoDelete(false);
  // With no secure backend available the job fails instead of keeping the secret in unencrypted
  // storage.
  job->setInsecureFallback(false);
  co_await qCoro(job, &QKeychain::Job::finished);
}

class KeychainSecretStore final : public SecretStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(kService));
    job->setKey(key);
    auto* raw = job.get();
    // Starting through the queue lets runJob connect to finished first, so a job that finishes at
    // once cannot emit before anyone listens.
    QMetaObject::invokeMethod(raw, [raw] { raw->start(); }, Qt::QueuedConnection);
    co_await runJob(raw);
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw PlatformError(job->errorString());
    co_return job->textData();
  }

  QCoro::Task<> write(QString key, QString value) override {
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(kService));
    job->setKey(key);
    job->setTextData(value);
    auto* raw = job.get();
    QMetaObject::invokeMethod(raw, [raw] { raw->start(); }, Qt::QueuedConnection);
    co_await runJob(raw);
    if (job->error() != QKeychain::NoError) throw PlatformError(job->errorString());
  }

  QCoro::Task<> remove(QString key) override {
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(kService));
    job->setKey(key);
    auto* raw = job.get();
    QMetaObject::invokeMethod(raw, [raw] { raw->start(); }, Qt::QueuedConnection);
    co_await runJob(raw);
    if (job->error() == QKeychain::EntryNotFound) co_return;
    if (job->error() != QKeychain::NoError) throw PlatformError(job->errorString());
  }
};

}  // namespace

std::unique_ptr<SecretStore> createSystemSecretStore() { return std::make_unique<KeychainSecretStore>(); }

}  // namespace tavrel
