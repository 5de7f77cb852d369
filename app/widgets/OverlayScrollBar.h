#pragma once

#include <QWidget>

class QScrollBar;

// A thin orange handle that shows and sets the value of a (hidden) vertical QScrollBar; the
// track is transparent. The handle is at least 30 pixels long, and never longer than the bar.
class OverlayScrollBar : public QWidget {
    Q_OBJECT
public:
    explicit OverlayScrollBar(QWidget* parent = nullptr);

    void setScrollBar(QScrollBar* scrollBar);
    void setContentMetrics(int contentHeight, int viewportHeight);
    // Empty when there is nothing to scroll.
    QRect handleRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollBar* m_scrollBar = nullptr;
    int m_contentHeight = 0;
    int m_viewportHeight = 0;
    bool m_dragging = false;
    int m_dragOffset = 0;
};
