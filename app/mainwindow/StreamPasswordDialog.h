#pragma once

#include "AppConfig.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QTimer;

namespace oskora::platform::shell {
class OnScreenKeyboard;
}

// The white password card of the hidden modes. 100 ms after it is shown it starts the
// on-screen keyboard (keyboardCommand: program and arguments, no shell; empty for none); it
// ends that keyboard, and only that one, when it closes.
class StreamPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit StreamPasswordDialog(QWidget* parent = nullptr,
        const QStringList& keyboardCommand = AppConfig::current().keyboardCommand());
    ~StreamPasswordDialog() override;

    QString password() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_passwordEdit;
    QTimer* m_keyboardTimer;
    oskora::platform::shell::OnScreenKeyboard* m_keyboard;
    bool m_keyboardScheduled = false;
};
