#include "CameraController.h"

#include <QtDebug>

namespace {
// Types below this go to the image-settings dialog, the others to the camera-control dialog.
const int kFirstControlType = 12;
}

CameraController::CameraController(QObject* parent) : QObject(parent) {}

void CameraController::setRecordOutputDir(const QString& dir)
{
    if (dir == m_recordOutputDir)
        return;
    m_recordOutputDir = dir;
    emit sigRecordOutputDirChanged(dir);
}

void CameraController::setRecordMinutes(int minutes)
{
    if (minutes == m_nRecordMinutes)
        return;
    m_nRecordMinutes = minutes;
    qWarning() << "CameraController::setRecordMinutes =" << minutes;
    emit sigRecordMinutesChanged(minutes);
}

int CameraController::recordMinutes() const { return m_nRecordMinutes; }

QString CameraController::recordOutputDir() const { return m_recordOutputDir; }

QStringList CameraController::controlPropertyList() const { return m_controlPropertyList; }

void CameraController::EnableFrequency(bool bEnable) { emit sigEnableFrequency(bEnable); }

void CameraController::SetFrequency(int index) { emit sigSetFrequency(index); }

void CameraController::EnableAudioMode(bool bEnable, bool bEnable1)
{
    emit sigEnableAudioMode(bEnable, bEnable1);
}

void CameraController::AcousticBaffle(QStringList acousticBaffleList)
{
    emit sigAcousticBaffle(acousticBaffleList);
}

void CameraController::SetAudioMode(int on, int on1, int id) { emit sigSetAudioMode(on, on1, id); }

void CameraController::PuCtPropertyList(QStringList puCtPropertyList)
{
    m_puCtPropertyList = puCtPropertyList;
    m_imagePropertyList = puCtPropertyList.mid(0, kFirstControlType);
    m_controlPropertyList = puCtPropertyList.size() > kFirstControlType
                                ? puCtPropertyList.mid(kFirstControlType)
                                : QStringList();
    emit sigPuCtPropertyList(m_imagePropertyList);
    emit sigCtlPuCtPropertyList(m_controlPropertyList);
}

void CameraController::onSetPuCtPropertyType(int type)
{
    m_nCurrentPropertyType = type;
    m_nSliderMode = type < kFirstControlType ? 1 : 2;
    m_pendingPropertyTypes.push_back(type);
    emit sigPuCtPropertyTypeChanged(type);
}

void CameraController::InitSlider(bool bEnable, int nMin, int nMax, int nStep, int nValue,
                                  bool bIsSupportAuto, bool bDefaultAuto)
{
    // Each answer belongs to the oldest request still waiting for one.
    if (m_pendingPropertyTypes.empty())
        return;
    const int type = m_pendingPropertyTypes.front();
    m_pendingPropertyTypes.pop_front();
    if (type < 0)
        return;
    if (type < kFirstControlType)
        emit sigInitSlider(type, bEnable, nMin, nMax, nStep, nValue, bIsSupportAuto, bDefaultAuto);
    else
        emit sigCtlInitSlider(type, bEnable, nMin, nMax, nStep, nValue, bIsSupportAuto,
                              bDefaultAuto);
}

void CameraController::SetSliderPos(int nValue) { emit sigSetSliderPos(nValue); }

void CameraController::SetAudioList(QStringList audios, int nDefaultSel)
{
    m_audioList = audios;
    m_nAudioDefaultSel = nDefaultSel;
    emit sigAudioList(audios, nDefaultSel);
}

void CameraController::onSetPuCtPropertyValue(int type, int value)
{
    emit sigUpdateVideoWidgetProperty(type, value);
}

void CameraController::onSetPuCtPropertyAutoValue(int type, bool bIsAuto)
{
    emit sigUpdateVideoWidgetPropertyAuto(type, bIsAuto);
}

void CameraController::onSetFrequency(int index) { emit sigUpdateFrequency(index); }

void CameraController::setShowOverlayInfo(bool show)
{
    qWarning("CameraController::setShowOverlayInfo show:%d\n", show ? 1 : 0);
    emit sigShowOverlayInfo(show);
}

void CameraController::setShowDataWater(bool show) { emit sigShowDataWater(show); }

void CameraController::setShowDelayCapture(bool show) { emit sigShowDelayCapture(show); }

void CameraController::setShowScanCapture(bool show) { emit sigShowScanCapture(show); }

void CameraController::onSetMirror(bool bChecked) { emit sigChangeMirror(bChecked); }

void CameraController::onSetFlip(bool bChecked) { emit sigChangeFlip(bChecked); }

void CameraController::EnableFlip(bool bEnable) { emit sigUpdateEnableFlip(bEnable); }

void CameraController::SetFlip(bool bChecked) { emit sigUpdateSetFlip(bChecked); }

void CameraController::EnableMirror(bool bEnable) { emit sigUpdateEnableMirror(bEnable); }

void CameraController::SetMirror(bool bChecked) { emit sigUpdateSetMirror(bChecked); }

void CameraController::slotVersionChecked(int result)
{
    qWarning() << "CameraController got result:" << result;
    emit sigVersionChecked(result);
}
