// ShareDialog: the dark card that shows a photo's QR code in the middle of the primary
// screen. Starts hidden; the close button only hides it.
#ifndef OSKORA_SHAREDIALOG_H
#define OSKORA_SHAREDIALOG_H

#include <QImage>
#include <QWidget>

class QLabel;

class ShareDialog : public QWidget {
    Q_OBJECT
public:
    explicit ShareDialog(QWidget* parent = nullptr);

    void showQRCode(const QImage& img);

private:
    QLabel* m_qrLabel;
};

#endif
