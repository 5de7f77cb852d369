#pragma once

#include <QLabel>

class QTimer;

// A short message over the video: sized to its (elided) text, hidden after a while. The text
// is plain text; the caller places the label.
class ToastLabel : public QLabel {
    Q_OBJECT
public:
    enum ToastType { Default = 0, Info = 1, Error = 2 };

    explicit ToastLabel(QWidget* parent = nullptr);

    void setMaxWidth(int width);
    // Shows text with the look of type; hides it after durationMs (>= 1), or leaves it shown
    // (<= 0). A new toast restarts the time.
    void showToast(const QString& text, int type, int durationMs);
    // The look of type (1 info, 2 error, anything else the default).
    void applyStyle(int type);
    // Elides the text to the maximum width and fixes the size to it.
    void adjustToText();

private:
    int m_maxWidth = 520;
    QTimer* m_hideTimer;
};
