#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QSlider;

// One standard camera control in a camera dialog: its name, a slider, the slider's value and
// an "auto" check box. The row knows nothing of the camera; the dialog fills it from the
// camera's answer and forwards its two signals.
class CameraParamRow : public QWidget {
    Q_OBJECT
public:
    explicit CameraParamRow(const QString& name, QWidget* parent = nullptr);
    ~CameraParamRow() override;

    // Fills the row from one answer; the slider's signals stay quiet, the check box's do not.
    void setRange(int min, int max, int step, int value, bool supportAuto, bool defaultAuto);
    void setRowEnabled(bool enabled);
    void setAutoSupported(bool supported);
    // Sets the check box without emitting autoChanged.
    void setAuto(bool on);
    void applyAutoState(bool on);
    void setAutoLocked(bool locked);
    void setValue(int value);
    int value() const;
    bool isAuto() const;

signals:
    void valueChanged(int value);
    void autoChanged(bool on);

private:
    static void repolish(QWidget* widget);

    QLabel* m_nameLabel;
    QSlider* m_slider;
    QLabel* m_valueLabel;
    QWidget* m_frame;
    QCheckBox* m_checkBox;
    QLabel* m_tick;
};
