/*
 * Declares the page as a two-way link between the user's switches and the camera's state, without
 * talking to the camera itself. Whoever owns the page connects its signals to the device and feeds
 * reports back through the setters. Support setters and masks control which rows are visible,
 * while checked setters control the switches; the two can be called independently. Private helpers
 * keep competing features exclusive and tie each sub-row to its parent.
 */
#pragma once

#include "FeatureMask.h"

#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class CameraController;
class CameraControlDialog;
class CameraImageDialog;
class CameraRecordDialog;
class GesturePopupWidget;
class OverlayScrollArea;
class QFrame;
class QTimer;
class SidePopupSelector;
class SwitchRow;
class UniversalButton;

// The settings panel's page of image and AI feature settings: buttons that open the camera
// dialogs, the privacy, angle and non-stitching rows and one switch per AI feature. User
// changes leave through the signals; what the camera reports comes in through the setters,
// which never emit (the angle selector excepted).
class CameraSettingImagePage : public QWidget {
    Q_OBJECT
public:
    // The controller is stored for the dialogs that the page opens and is not owned, so it must
    // outlive them.
    CameraSettingImagePage(CameraController* controller, QWidget* parent = nullptr);
    ~CameraSettingImagePage() override;

    void setSensorSupported(bool supported);
    void setSensorList(const QStringList& names);
    // nCurrentIndex is the camera's sensor number, counted from 1.
    void setCurrentSensor(int nCurrentIndex);
    void setHideModeSupported(bool supported);
    void setHideModeChecked(bool checked);
    void setFaceTrackingSupported(bool supported);
    void setFaceTrackingChecked(bool checked);
    void setSoundTrackingSupported(bool supported);
    void setSoundTrackingChecked(bool checked);
    void setNonStitchingSupported(bool supported);
    void setNonStitchingChecked(bool checked);
    void setPipSupported(bool supported);
    void setPipChecked(bool checked);
    // Takes a mode id, not a mask position; an id without a row switches the group's rows off.
    void setCheckedHandGesture(int id);
    void setCheckedCanvas(int id);
    void setCheckedMosaic(int id);
    // One entry per mode, in id order from 1; the value 1 means the camera offers it.
    void setHandGestureMask(const FeatureMask& mask);
    void setCanvasMask(const FeatureMask& mask);
    void setMosaicMask(const FeatureMask& mask);
    void setSub1AiMask(const FeatureMask& mask);
    // Gates the masks and the picture-in-picture support; may be called before or after they are
    // set.
    void setSupportAdvanceXU(bool on);

signals:
    // The selector's own index, whereas setCurrentSensor counts from 1.
    void sensorChanged(int index);
    void hideChanged(bool bEnable);
    void faceTracking(bool bEnable);
    void soundTracking(bool bEnable);
    // 0 ends the current mode. Switching from one feature to another sends the new id without a 0
    // in between.
    void sigSetGesture(int index);
    // 1 gallery, 2 grid, 3 roundtable, 0 none.
    void sigSetCanvas(int index);
    void sigSetPip(bool bChecked);
    void sigSetMoasic(int index);
    void sigSetSub1Ai(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    using RowTable = QMap<int, SwitchRow*>;
    using PopupItems = QVector<QPair<QString, QString>>;

    void setupUi();
    void initConnections();
    void setAiRowsVisible(bool visible);
    // Applies a reported id; uncheckOtherFeatures is its counterpart for toggles by the user.
    void checkExclusive(const RowTable& table, int id);
    void uncheckOtherFeatures(SwitchRow* row, bool on);
    void showPopupCentered();

    // Connects a feature row's switch: on, it reports with emitOn, switches the other features
    // off, shows its sub-rows and explains itself in the popup; off, the reverse.
    void connectFeature(SwitchRow* row, const std::function<void()>& emitOn, const std::function<void()>& emitOff,
                        const QList<SwitchRow*>& subRows, const PopupItems& popup, int popupSize);
    void showFeaturePopup(const PopupItems& items, int sizeIndex);
    void hidePopup();
    // Switches a row off with its signals blocked and hides it.
    static void switchOffAndHide(SwitchRow* row);
    static void setSwitch(SwitchRow* row, bool on);
    static bool isOn(const SwitchRow* row);
    // The three tables are filled on first call, so they must not be asked for before setupUi has
    // run.
    const RowTable& handGestureTable();
    const RowTable& canvasTable();
    const RowTable& mosaicTable();
    void openDialog(QWidget* dialog, int x, int y);

    CameraController* m_controller;
    OverlayScrollArea* m_scrollArea = nullptr;
    QWidget* m_angleRow = nullptr;
    SidePopupSelector* m_angleSelector = nullptr;
    SwitchRow* m_nonStitchingRow = nullptr;
    SwitchRow* m_privacyRow = nullptr;
    SwitchRow* m_handRaiseRow = nullptr;
    SwitchRow* m_faceRow = nullptr;
    SwitchRow* m_faceGestureRow = nullptr;
    SwitchRow* m_soundRow = nullptr;
    SwitchRow* m_soundGestureRow = nullptr;
    SwitchRow* m_standRow = nullptr;
    SwitchRow* m_standGestureRow = nullptr;
    SwitchRow* m_whiteboardRow = nullptr;
    SwitchRow* m_whiteboardGestureRow = nullptr;
    SwitchRow* m_enhancementRow = nullptr;
    SwitchRow* m_gesturePtzRow = nullptr;
    SwitchRow* m_gestureCameraRow = nullptr;
    SwitchRow* m_galleryRow = nullptr;
    SwitchRow* m_gridRow = nullptr;
    SwitchRow* m_roundtableRow = nullptr;
    SwitchRow* m_whiteboardDetectRow = nullptr;
    SwitchRow* m_blackboardDetectRow = nullptr;
    SwitchRow* m_greenboardDetectRow = nullptr;
    QWidget* m_detectionDivider = nullptr;
    QWidget* m_canvasDivider = nullptr;
    QFrame* m_beautifySeparator = nullptr;
    QFrame* m_pipSeparator = nullptr;
    QWidget* m_gestureDivider = nullptr;
    SwitchRow* m_beautifyRow = nullptr;
    SwitchRow* m_blurRow = nullptr;
    SwitchRow* m_mosaicRow = nullptr;
    SwitchRow* m_pipRow = nullptr;
    SwitchRow* m_virtualResolutionRow = nullptr;
    // Top-level features that exclude one another, across gesture, canvas and mosaic; sub-rows are
    // not members.
    QVector<SwitchRow*> m_exclusiveRows;
    // True while uncheckOtherFeatures is at work, to stop it from being entered again.
    bool m_unchecking = false;
    GesturePopupWidget* m_popup = nullptr;
    QTimer* m_popupTimer = nullptr;
    // While false, masks are stored without changing any row.
    bool m_advancedXu = false;
    FeatureMask m_handGestureMask;
    FeatureMask m_canvasMask;
    FeatureMask m_sub1AiMask;
    FeatureMask m_mosaicMask;
    bool m_pipSupported = false;
    UniversalButton* m_cameraControlButton = nullptr;
    UniversalButton* m_imageButton = nullptr;
    UniversalButton* m_recordButton = nullptr;
    CameraControlDialog* m_cameraControlDialog = nullptr;
    // This dialog and the record dialog stay null until their buttons are first clicked.
    CameraImageDialog* m_imageDialog = nullptr;
    CameraRecordDialog* m_recordDialog = nullptr;
    // Mode id to row; the rows are owned by the widget tree, not by the tables.
    RowTable m_handGestureTable;
    RowTable m_canvasTable;
    RowTable m_mosaicTable;
};
