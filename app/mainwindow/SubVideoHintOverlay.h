// SubVideoHintOverlay: the hint over a preview view while it shows no picture: a dimmed
// background, a camera icon with "无视频输入" (not while the loader turns), an optional loader and
// an optional message. It never takes mouse input.
#ifndef OSKORA_SUBVIDEOHINTOVERLAY_H
#define OSKORA_SUBVIDEOHINTOVERLAY_H

#include <QWidget>

class QLabel;
class QSvgWidget;
class SvgSpinnerWidget;

class SubVideoHintOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SubVideoHintOverlay(QWidget* parent = nullptr);

    // A non-empty text shows the message line with it; an empty one hides the line.
    void setText(const QString& text);
    void setLoading(bool on);
    // Over a view that a renderer draws into, where nothing can blend with the picture: the
    // hint becomes an opaque window of its own, which no frame drawn meanwhile can cover in
    // part (the renderer's drawing is clipped to the view's window outside it). Such a hint
    // covers its whole view whenever it shows.
    void coverRenderedView();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitMessage();

    QSvgWidget* m_icon;
    QLabel* m_hintLabel;
    SvgSpinnerWidget* m_loader;
    QLabel* m_messageLabel;
    bool m_opaque = false;
};

#endif
