/*
 * Builds a frameless dark card with a white box for the QR code and a caption, and shows it
 * centred for each new image. The widgets are made once in the constructor; showQRCode then swaps
 * the pixmap in m_qrLabel, places the window and brings it to the front, so one dialog serves many
 * photos.
 */
#include "ShareDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "UiScale.h"
#include "WindowShape.h"

ShareDialog::ShareDialog(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("shareCard"));
    card->setFixedSize(uiScaled(480), uiScaled(450));
    // The QWidget rule also reaches the card's children, which is why the button, the box and the
    // title set colours of their own.
    card->setStyleSheet(QStringLiteral("QWidget{background-color:#111;border-radius:20px;}"));
    outer->addWidget(card);

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(uiScaled(20), uiScaled(20), uiScaled(20), uiScaled(30));

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto* closeButton = new QPushButton(QStringLiteral("×"), card);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(30, 30);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;background:transparent;font-size:22px;border:none;}"
        "QPushButton:hover{color:#aaa;}"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    closeRow->addWidget(closeButton);
    cardLayout->addLayout(closeRow);

    auto* box = new QWidget(card);
    box->setObjectName(QStringLiteral("qrBox"));
    box->setFixedSize(uiScaled(340), uiScaled(340));
    // Having no selector, this style covers the label inside as well, which gives the code its
    // white surround.
    box->setStyleSheet(QStringLiteral("background:white;border-radius:10px;"));
    auto* boxLayout = new QVBoxLayout(box);
    m_qrLabel = new QLabel(box);
    m_qrLabel->setObjectName(QStringLiteral("qrLabel"));
    boxLayout->addWidget(m_qrLabel, 0, Qt::AlignCenter);
    cardLayout->addWidget(box, 0, Qt::AlignCenter);

    cardLayout->addSpacing(uiScaled(20));

    auto* title = new QLabel(QStringLiteral("扫码取图"), card);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color:white;font-size:22px;"));
    cardLayout->addWidget(title);

    // Only the card shows and takes clicks, also without a compositing manager.
    WindowShape::roundedCard(this, card, 20);
}

void ShareDialog::showQRCode(const QImage& img)
{
    // The ratio is kept, so a square code fills 300 by 300 without distortion.
    m_qrLabel->setPixmap(
        QPixmap::fromImage(img).scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Placed before show() so that the window does not jump. Without a primary screen it keeps its
    // former place.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    show();
    raise();
}
