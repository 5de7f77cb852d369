// The on-screen keyboard shown beside a password entry: one program started as a child
// process that this object owns and ends.
#pragma once

#include <QObject>
#include <QStringList>

class QProcess;

namespace oskora::platform::shell {

class OnScreenKeyboard : public QObject {
  Q_OBJECT
 public:
  // command: the program followed by its arguments, started without a shell; an empty
  // list means no keyboard.
  explicit OnScreenKeyboard(const QStringList& command, QObject* parent = nullptr);
  ~OnScreenKeyboard() override;  // stops the keyboard

  // {"onboard"} when onboard is on PATH, else empty.
  static QStringList defaultCommand();

  // Starts the keyboard unless it runs already. A program that cannot be started is
  // silently absent.
  void start();
  // Ends the process that start() made (SIGTERM, then SIGKILL if it lingers) and reaps it.
  // Never touches another process, whatever its name.
  void stop();

  bool isRunning() const;
  qint64 processId() const;  // 0 when not running

 private:
  QStringList command_;
  QProcess* process_ = nullptr;
};

}  // namespace oskora::platform::shell
