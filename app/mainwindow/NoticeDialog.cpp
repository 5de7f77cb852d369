/*
 * Builds a message card with a single button: the shared dialog frame supplies card, layout and
 * button style, and the text and button line are added here. Pressing the button accepts the
 * dialog.
 */
#include "NoticeDialog.h"

#include "DialogFrame.h"
#include "UiScale.h"
#include "UniversalButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

NoticeDialog::NoticeDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent)
{
    QVBoxLayout* layout = DialogFrame::setUpCard(this, QSize(480, 220), title,
        QMargins(uiScaled(20), uiScaled(30), uiScaled(20), uiScaled(30)), uiScaled(20));
    setWindowTitle(title);
    QWidget* card = layout->parentWidget();

    m_text = new QLabel(text, card);
    m_text->setObjectName("noticeText");
    // Markup in the message is shown as typed, not interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(uiScaledStyle("font-size:16px;color:#FFFFFF;"));
    layout->addWidget(m_text, 1);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    UniversalButton* ok = DialogFrame::createButton(card, tr("确定"));
    ok->setObjectName("okButton");
    line->addStretch();
    line->addWidget(ok);
    line->addStretch();
    layout->addLayout(line);
    ok->setDefault(true);
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    // Called last, so that it finds the text and the button line already in the layout.
    DialogFrame::fitToContent(this);
}

QString NoticeDialog::text() const
{
    return m_text->text();
}
