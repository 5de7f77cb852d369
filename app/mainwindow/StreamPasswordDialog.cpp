/*
 * Asks for a password in a frameless card and ties an on-screen keyboard to the time the dialog is
 * open. The constructor builds the card and connects the timer to the keyboard but starts neither;
 * the first show event starts the timer, and its timeout starts the keyboard. Both buttons lead
 * through accept or reject to done, which stops timer and keyboard. The password stays readable
 * afterwards, as the line edit lives as long as the dialog.
 */
#include "StreamPasswordDialog.h"

#include "UiScale.h"
#include "WindowShape.h"

#include <oskora/platform/keyboard.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kKeyboardDelayMs = 100;
}

StreamPasswordDialog::StreamPasswordDialog(QWidget* parent, const QStringList& keyboardCommand)
    : QDialog(parent)
    , m_keyboardTimer(new QTimer(this))
    , m_keyboard(new oskora::platform::shell::OnScreenKeyboard(keyboardCommand, this))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(uiScaled(815), uiScaled(260));

    auto* card = new QWidget(this);
    card->setObjectName("card");
    // The #card selector keeps the white background and the rounding off the card's child widgets.
    card->setStyleSheet(uiScaledStyle("QWidget#card{background: white;border-radius: 4px;}"));

    // Every length grows and shrinks with the UI, the fonts with the card.
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(uiScaled(30), uiScaled(40), uiScaled(30), uiScaled(10));
    box->setSpacing(uiScaled(30));

    auto* title = new QLabel("密码", card);
    title->setStyleSheet(uiScaledStyle("font-size:20px;font-weight:600;color:#000000;"));
    box->addWidget(title);

    m_passwordEdit = new QLineEdit(card);
    m_passwordEdit->setObjectName("passwordEdit");
    m_passwordEdit->setPlaceholderText("密码");
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setFixedHeight(uiScaled(36));
    m_passwordEdit->setStyleSheet(uiScaledStyle("QLineEdit{border: none;border-bottom: 1px solid #B0BEC5;font-size: 16px;}"
                                                "QLineEdit:focus{border-bottom: 1px solid #666666;}"));
    box->addWidget(m_passwordEdit);
    box->addSpacing(uiScaled(20));

    const QString buttonStyle = uiScaledStyle("QPushButton{border: none;background: transparent;color: #03DAC5;"
                                              "font-size: 20px;font-weight:600;padding: 6px 12px;}"
                                              "QPushButton:hover{color: #26A69A;}");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton("取消", card);
    cancel->setObjectName("cancelButton");
    cancel->setStyleSheet(buttonStyle);
    auto* confirm = new QPushButton("确认", card);
    confirm->setObjectName("confirmButton");
    confirm->setStyleSheet(buttonStyle);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    // Enter and Return confirm (also from the line edit); Escape cancels.
    cancel->setAutoDefault(false);
    // A focused auto-default button takes the Enter key from the default one, hence cancel gives
    // that up above.
    confirm->setDefault(true);
    box->addLayout(buttons);
    box->addSpacing(uiScaled(30));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    // Only the card shows, also without a compositing manager.
    WindowShape::roundedCard(this, card, uiScaled(4), Qt::white);

    m_keyboardTimer->setSingleShot(true);
    m_keyboardTimer->setInterval(kKeyboardDelayMs);
    connect(m_keyboardTimer, &QTimer::timeout, m_keyboard, &oskora::platform::shell::OnScreenKeyboard::start);
}

StreamPasswordDialog::~StreamPasswordDialog() = default;

QString StreamPasswordDialog::password() const
{
    // The typed text, not the masked one, and the same after a cancel: the caller has to look at
    // the dialog's result first.
    return m_passwordEdit->text();
}

void StreamPasswordDialog::done(int result)
{
    // The timer goes first: after a close within the first 100 ms it could otherwise still start
    // the keyboard.
    m_keyboardTimer->stop();
    m_keyboard->stop();
    QDialog::done(result);
}

void StreamPasswordDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag is not reset, so the timer starts once per object however many show events come.
    if (!m_keyboardScheduled) {
        m_keyboardScheduled = true;
        m_keyboardTimer->start();
    }
}
