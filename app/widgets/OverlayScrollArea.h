#pragma once

#include <QPoint>
#include <QWidget>

class OverlayScrollBar;
class QScrollArea;

// A scroll area without scroll bars of its own: a thin OverlayScrollBar lies over its right
// edge, and the content scrolls by dragging it with the mouse or a finger.
class OverlayScrollArea : public QWidget {
    Q_OBJECT
public:
    explicit OverlayScrollArea(QWidget* parent = nullptr);

    void setWidget(QWidget* content);
    QScrollArea* scrollArea() const { return m_scrollArea; }
    void setScrollBarTopMargin(int margin);
    void setScrollBarRightMargin(int margin);
    void updateScrollBarGeometry();
    void enableTouchScrolling();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* m_scrollArea = nullptr;
    OverlayScrollBar* m_overlayBar;
    bool m_mouseDragging = false;
    QPoint m_lastMousePos;
    QPoint m_lastTouchPos;
    bool m_touchDragging = false;
    int m_barTopMargin = 0;
    int m_barRightMargin = 6;
};
