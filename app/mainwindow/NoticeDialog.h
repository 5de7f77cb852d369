#pragma once

#include <QDialog>

class QLabel;

// A short notice in the style of the settings dialogs: a frameless rounded card with a title,
// the text and one "确定" button that closes it; only the card shows, with or without a
// compositing manager.
class NoticeDialog : public QDialog {
    Q_OBJECT
public:
    NoticeDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    QString text() const;

private:
    QLabel* m_text;
};
