#pragma once

#include <QDialog>
#include <QStringList>
#include <QVector>

class CameraController;
class CameraParamRow;
class PuCtSliderSequence;
class QLabel;
class SidePopupSelector;
class SvgSpinnerWidget;
class UniversalButton;

// The "相机控制" card: exposure, iris and focus rows filled from the camera one control at a
// time, and the horizontal and vertical mirror selectors. It closes on a press outside it.
class CameraControlDialog : public QDialog {
    Q_OBJECT
public:
    CameraControlDialog(CameraController* controller, QWidget* parent = nullptr);
    ~CameraControlDialog() override;

    void finishLoading();
    void syncWithController();
    bool isLoading() const;

signals:
    void sigSetPuCtPropertyType(int index);
    void sigSetPuCtPropertyValue(int type, int value);
    void sigSetPuCtPropertyAutoValue(int type, bool IsAuto);
    // 重置: one control back to the camera's default (and automatic mode where it has one).
    void sigResetPuCtProperty(int type);
    void sigSetChangeMirror(bool bChecked);
    void sigSetChangeFlip(bool bChecked);

public slots:
    void onPuCtPropertyList(QStringList list);
    void onInitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue, bool bIsSupportAuto,
                      bool bDefaultAuto);

private:
    // Resets every control the camera offers, then reads them all again.
    void resetToDefaults();
    // Hides the rows behind the spinner and runs the slider sequence.
    void reload();
    void connectRow(CameraParamRow* row, int type);
    void setContentVisible(bool visible);

    SvgSpinnerWidget* m_spinner;
    CameraController* m_controller;
    QLabel* m_autoHeading;
    CameraParamRow* m_focusRow;
    CameraParamRow* m_exposureRow;
    CameraParamRow* m_irisRow;
    UniversalButton* m_resetButton;
    UniversalButton* m_exitButton;
    SidePopupSelector* m_flipSelector;
    SidePopupSelector* m_mirrorSelector;
    QLabel* m_mirrorLabel;
    QLabel* m_flipLabel;
    QWidget* m_bottomDivider;
    PuCtSliderSequence* m_sequence;
};
