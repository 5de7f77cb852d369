#pragma once

#include <QSvgRenderer>
#include <QWidget>

// A fixed-size SVG picture that lets the mouse through.
class SvgIconLabel : public QWidget {
    Q_OBJECT
public:
    explicit SvgIconLabel(QWidget* parent = nullptr);

    void setSvgPath(const QString& path);
    void setIconSize(const QSize& size);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_renderer;
    QSize m_iconSize{16, 16};
};
