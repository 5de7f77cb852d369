#include "oskora/platform/keyboard.h"

#include <QProcess>
#include <QStandardPaths>

namespace oskora::platform::shell {

namespace {
constexpr int kTerminateWaitMs = 1500;
constexpr int kKillWaitMs = 1000;
}  // namespace

OnScreenKeyboard::OnScreenKeyboard(const QStringList& command, QObject* parent)
    : QObject(parent), command_(command) {}

OnScreenKeyboard::~OnScreenKeyboard() { stop(); }

QStringList OnScreenKeyboard::defaultCommand() {
  if (QStandardPaths::findExecutable(QStringLiteral("onboard")).isEmpty()) return {};
  return {QStringLiteral("onboard")};
}

void OnScreenKeyboard::start() {
  if (isRunning() || command_.isEmpty() || command_.front().isEmpty()) return;
  if (process_) {
    delete process_;
    process_ = nullptr;
  }
  const QString program = command_.front();
  // A name without a path is looked up on PATH here, so that a missing program is
  // simply absent instead of a start failure reported later.
  if (!program.contains(QLatin1Char('/')) && QStandardPaths::findExecutable(program).isEmpty())
    return;
  process_ = new QProcess(this);
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  process_->start(program, command_.mid(1), QIODevice::NotOpen);
}

void OnScreenKeyboard::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    // Lets the start settle, so the signal reaches the started program itself.
    process_->waitForStarted(kTerminateWaitMs);
    if (process_->state() != QProcess::NotRunning) {
      process_->terminate();
      if (!process_->waitForFinished(kTerminateWaitMs)) {
        process_->kill();
        process_->waitForFinished(kKillWaitMs);
      }
    }
  }
  delete process_;
  process_ = nullptr;
}

bool OnScreenKeyboard::isRunning() const {
  return process_ && process_->state() != QProcess::NotRunning;
}

qint64 OnScreenKeyboard::processId() const { return isRunning() ? process_->processId() : 0; }

}  // namespace oskora::platform::shell
