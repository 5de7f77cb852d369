// CameraController: the signal bridge between the stream-0 preview view, the main
// window and the settings windows. Lives on the GUI thread.
#ifndef OSKORA_CAMERACONTROLLER_H
#define OSKORA_CAMERACONTROLLER_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

class CameraController : public QObject {
    Q_OBJECT
public:
    explicit CameraController(QObject* parent = nullptr);

    void setRecordOutputDir(const QString& dir);
    void setRecordMinutes(int minutes);
    int recordMinutes() const;
    QString recordOutputDir() const;
    // The standard-control names last received: all of them, and the camera-control part.
    QStringList puCtPropertyList() const;
    QStringList controlPropertyList() const;
    // The microphone list last received and its selected entry (-1 before any list).
    QStringList audioList() const;
    int audioDefaultSel() const;
    // The record dialog's choices, applied when a recording starts: whether it keeps the
    // microphone's audio, and the microphone (the list's selected entry; a user's pick stays
    // chosen, by name, through the lists that still hold it, otherwise a list brings its own).
    void setRecordKeepAudio(bool keep);
    bool recordKeepAudio() const;
    void selectAudio(int index);

signals:
    void sigRecordMinutesChanged(int minutes);
    void sigEnableFrequency(bool bEnable);
    void sigSetFrequency(int index);
    void sigEnableAudioMode(bool bEnable, bool bEnable1);
    void sigAcousticBaffle(QStringList acousticBaffleList);
    void sigSetAudioMode(int on, int on1, int id);
    void sigPuCtPropertyList(QStringList puCtPropertyList);
    void sigPuCtPropertyTypeChanged(int type);
    void sigInitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue,
                       bool bIsSupportAuto, bool bDefaultAuto);
    void sigSetSliderPos(int nValue);
    void sigCtlPuCtPropertyList(QStringList list);
    void sigCtlInitSlider(int type, bool bEnable, int min, int max, int step, int value,
                          bool bIsSupportAuto, bool bDefaultAuto);
    void sigCtlEnableSlider(int type, bool enable);
    void sigCtlEnableSliderAuto(int type, bool enable);
    void sigUpdateVideoWidgetProperty(int type, int value);
    void sigUpdateVideoWidgetPropertyAuto(int type, bool bIsAuto);
    void sigResetVideoWidgetProperty(int type);
    void sigUpdateFrequency(int index);
    void sigAudioList(QStringList audios, int nDefaultSel);
    void sigRecordOutputDirChanged(QString dir);
    void sigShowOverlayInfo(bool show);
    void sigShowDataWater(bool show);
    void sigShowDelayCapture(bool show);
    void sigShowScanCapture(bool show);
    void sigUpdateEnableFlip(bool bEnable);
    void sigUpdateSetFlip(bool bChecked);
    void sigUpdateEnableMirror(bool bEnable);
    void sigUpdateSetMirror(bool bChecked);
    void sigChangeMirror(bool bChecked);
    void sigChangeFlip(bool bChecked);
    void sigVersionChecked(int result);

public slots:
    void EnableFrequency(bool bEnable);
    void SetFrequency(int index);
    void EnableAudioMode(bool bEnable, bool bEnable1);
    void AcousticBaffle(QStringList acousticBaffleList);
    void SetAudioMode(int on, int on1, int id);
    void PuCtPropertyList(QStringList puCtPropertyList);
    void onSetPuCtPropertyType(int type);
    // The answer for one control type; it goes to the dialog of that type.
    void InitSlider(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue,
                    bool bIsSupportAuto, bool bDefaultAuto);
    void SetSliderPos(int nValue);
    void SetAudioList(QStringList audios, int nDefaultSel);
    void onSetPuCtPropertyValue(int type, int value);
    void onSetPuCtPropertyAutoValue(int type, bool bIsAuto);
    // A camera dialog's reset of one control to the camera's default.
    void onResetPuCtProperty(int type);
    void onSetFrequency(int index);
    void setShowOverlayInfo(bool show);
    void setShowDataWater(bool show);
    void setShowDelayCapture(bool show);
    void setShowScanCapture(bool show);
    void onSetMirror(bool bChecked);
    void onSetFlip(bool bChecked);
    void EnableFlip(bool bEnable);
    void SetFlip(bool bChecked);
    void EnableMirror(bool bEnable);
    void SetMirror(bool bChecked);
    void slotVersionChecked(int result);

private:
    QStringList m_imagePropertyList;
    QStringList m_controlPropertyList;
    QStringList m_audioList;
    int m_nAudioDefaultSel = -1;
    QString m_pickedAudio; // null: no pick, or the picked microphone left
    bool m_bRecordKeepAudio = true;
    QString m_recordOutputDir;
    QStringList m_puCtPropertyList;
    int m_nRecordMinutes = 10;
    // Control types asked for and not yet answered, oldest first; at most kMaxPending.
    std::deque<int> m_pendingPropertyTypes;
};

#endif
