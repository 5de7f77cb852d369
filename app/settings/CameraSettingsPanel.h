#pragma once

#include "CameraSettingImagePage.h"
#include "StreamSettings.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

class CameraController;
class CameraSettingDevicePage;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SidePopupSelector;
class SvgSpinnerWidget;

// The settings window: a frameless tool window over the main window, transparent but for a
// column at its left edge that holds a loading spinner or the tab area (camera, image and
// device pages). In multi-stream mode two cards with the settings of streams 1 and 2 float to
// the right of the column. While it is shown, a press outside the column, the shown cards and
// the windows the panel owns hides it and goes no further. The window is shaped to the column
// and the shown cards, so the picture below stays visible without a compositing manager.
class CameraSettingsPanel : public QWidget {
    Q_OBJECT
public:
    // parent is the main window, whose height sizes the panel.
    CameraSettingsPanel(CameraController* controller, QWidget* parent);

    void showUI();
    void showLoading();
    // Stored; the next showUI fills the camera selector from it.
    void setCameraList(const QStringList& cameras);
    // Refills the camera selector with current (the camera in use) chosen, the first camera
    // when current is outside the list. Emits nothing.
    void updateCameraList(const QStringList& cameras, int current);
    void setStreamCount(int count);
    void setSupportStream(bool on);
    // The camera runs stream 0 alone: the buttons of streams 1 and 2 go off and their cards
    // hide. Emits nothing.
    void showStreamZeroAlone();
    void resetApplyState();

    // A stream's lists; the default index is clamped to the list. While an Apply is pending
    // the resolution and frame-rate lists are refused.
    void setMediaTypeList(int streamId, const QStringList& items, int defaultIndex);
    void setResolutionList(int streamId, const QStringList& items, int defaultIndex);
    void setFpsList(int streamId, const QStringList& items, int defaultIndex);

    // The image page, for the camera's reports that the main window hands to it directly.
    CameraSettingImagePage* imagePage() const { return m_imagePage; }

    // Forwarded to the image page.
    void setSupportAdvanceXU(bool on);
    void setSensorList(const QStringList& sensors);
    void setHandGestureMask(const FeatureMask& mask);
    void setCanvasMask(const FeatureMask& mask);
    void setMosaicMask(const FeatureMask& mask);
    void setSub1AiMask(const FeatureMask& mask);

    // Forwarded to the device page.
    void setDeviceName(const QString& text);
    void setDeviceVendor(const QString& text);
    void setDevicePidVid(const QString& text);
    void setDeviceMid(const QString& text);
    void setDeviceFwVersion(const QString& text);
    void setDeviceXuVersion(const QString& text);
    void setDeviceSdkVersion(const QString& text);

signals:
    void deviceSelected(int index);
    void mediaChanged(int streamId, int mediaIndex);
    void resolutionChanged(int streamId, int resolutionIndex);
    void fpsChanged(int streamId, int fpsIndex);
    void streamToggled(int index, bool checked);
    void settingsApplied(QVector<StreamSettings> settings, int nStreamCount);
    void changeStreamCount(int nStreamCount);
    void sensorChanged(int index);
    void hideChanged(bool bEnable);
    void faceTracking(bool bEnable);
    void soundTracking(bool bEnable);
    void setGesture(int index);
    void setCanvas(int index);
    void setPip(bool bChecked);
    void setMoasic(int index);
    void setSub1Ai(int index);

public slots:
    void enableBpsChanged(int streamId, bool enable);
    void enableGopChanged(int streamId, bool enable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum { kStreams = 3 };

    void buildTabArea();
    QWidget* buildCameraPage(QWidget* parent);
    void buildStreamButtons(QWidget* page);
    QVBoxLayout* buildStreamSection(int stream, bool compact, QWidget* owner);
    QWidget* buildStreamCard(int stream);
    void connectPages();
    // Shapes the window to its visible parts (the column and the shown cards).
    void updateWindowMask();

    void onTabClicked(int id);
    void onStreamButtonToggled(int stream, bool checked);
    void showStreamMark(int stream, bool checked);
    void onStreamToggled(int index, bool checked);
    void onFormatChanged(int stream);
    void applySettings();
    void refreshStreamCards();
    void placeStreamCards();
    void fillSelector(SidePopupSelector* selector, const QStringList& items, int defaultIndex);
    void updateRateRows(int stream, const QString& mediaType);
    void showRateRow(const QVector<QWidget*>& rows, const QVector<QLineEdit*>& fields, int stream, bool on);

    // Whether this global position shows the panel: its column, a shown stream card, an open
    // selector popup or a visible window it owns.
    bool showsAt(const QPoint& global) const;
    void hideWithPopups();

    CameraController* m_controller;
    QStringList m_cameraList;
    QWidget* m_backdrop = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QStackedWidget* m_stack = nullptr;
    QButtonGroup* m_tabGroup = nullptr;
    QWidget* m_loader = nullptr;
    SvgSpinnerWidget* m_spinner = nullptr;
    SidePopupSelector* m_cameraSelector = nullptr;
    QLabel* m_cameraLabel = nullptr;
    int m_streamCount = 0;
    QWidget* m_tabArea = nullptr;
    CameraSettingImagePage* m_imagePage = nullptr;
    CameraSettingDevicePage* m_devicePage = nullptr;

    // Stream settings; per-stream arrays are indexed by stream number.
    bool m_multiStream = false;
    QWidget* m_streamCard1 = nullptr;
    QWidget* m_streamCard2 = nullptr;
    QVector<QLabel*> m_titleLabels;
    QVector<SidePopupSelector*> m_formatSelectors;
    QVector<SidePopupSelector*> m_resolutionSelectors;
    QVector<SidePopupSelector*> m_fpsSelectors;
    QVector<QLineEdit*> m_bitrateFields;
    QVector<QLineEdit*> m_gopFields;
    QVector<QWidget*> m_bitrateRows;
    QVector<QWidget*> m_gopRows;
    QWidget* m_streamButtonRow = nullptr;
    QHBoxLayout* m_streamButtonLayout = nullptr;
    QWidget* m_streamButtonSpacer = nullptr;
    QList<QPushButton*> m_streamButtons;
    QVector<QLabel*> m_streamMarks;
    QVector<bool> m_streamEnabled;
    bool m_applying = false;
    // Whether the touch sequence under way began on the panel's own parts.
    bool m_touchOnPanel = false;
    // A press outside was swallowed and its release has not come yet (swallowed too).
    bool m_pressSwallowed = false;
};
