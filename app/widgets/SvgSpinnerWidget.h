#pragma once

#include <QSvgRenderer>
#include <QWidget>

class QPropertyAnimation;

// A busy indicator: an SVG picture drawn turned about the widget's centre. The large form
// turns once every 3 seconds from construction on; the small form stands still.
class SvgSpinnerWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double angle READ angle WRITE setAngle)
public:
    explicit SvgSpinnerWidget(const QString& svgPath, QWidget* parent = nullptr, bool large = true);

    double angle() const { return m_angle; }
    void setAngle(double degrees);
    // Whether a spinner turns is fixed when it is built: these change nothing.
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_renderer;
    double m_angle = 0.0;
    QPropertyAnimation* m_animation;
};
