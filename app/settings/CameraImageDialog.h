#pragma once

#include <QDialog>
#include <QPair>
#include <QStringList>
#include <QVector>

class CameraController;
class CameraParamRow;
class PuCtSliderSequence;
class QLabel;
class SidePopupSelector;
class SvgSpinnerWidget;
class UniversalButton;

// The "图像设置" card: the nine image controls filled from the camera one at a time, and the
// power-line frequency selector. It closes on a press outside it.
class CameraImageDialog : public QDialog {
    Q_OBJECT
public:
    CameraImageDialog(CameraController* controller, QWidget* parent = nullptr);
    ~CameraImageDialog() override;

    void finishLoading();
    void syncWithController();
    bool isLoading() const;

signals:
    void deviceSelected(int index);
    void sigSetPuCtPropertyType(int index);
    void sigSetPuCtPropertyValue(int type, int value);
    void sigSetPuCtPropertyAutoValue(int type, bool IsAuto);
    // 重置: one control back to the camera's default (and automatic mode where it has one).
    void sigResetPuCtProperty(int type);
    void sigSetFrequency(int index);

public slots:
    void onPuCtPropertyList(QStringList list);
    void onEnableSetFrequency(bool bEnable);
    void onSetFrequency(int index);
    void onInitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue, bool bIsSupportAuto,
                      bool bDefaultAuto);

private:
    // Resets every control the camera offers, then reads them all again.
    void resetToDefaults();
    // Hides the rows behind the spinner and runs the slider sequence.
    void reload();
    void setContentVisible(bool visible);

    SvgSpinnerWidget* m_spinner;
    CameraParamRow* m_brightnessRow;
    CameraParamRow* m_contrastRow;
    CameraParamRow* m_hueRow;
    CameraParamRow* m_saturationRow;
    CameraParamRow* m_sharpnessRow;
    CameraParamRow* m_gammaRow;
    CameraParamRow* m_whiteBalanceRow;
    CameraParamRow* m_backlightRow;
    CameraParamRow* m_gainRow;
    QWidget* m_bottomDivider;
    QWidget* m_content;
    UniversalButton* m_resetButton;
    UniversalButton* m_exitButton;
    SidePopupSelector* m_frequencySelector;
    QLabel* m_frequencyLabel;
    // Set while onSetFrequency shows the camera's value, which it reports on itself.
    bool m_showingCameraFrequency = false;
    CameraController* m_controller;
    PuCtSliderSequence* m_sequence;
    // (type, row) in screen and query order.
    QVector<QPair<int, CameraParamRow*>> m_rows;
};
