/*
 * Relays camera state and user requests between the preview side and the settings windows as Qt
 * signals. Record settings, control names and the microphone list are also stored, so a window can
 * read them back later. Range queries make a round trip: onSetPuCtPropertyType queues the type and
 * emits the request, and InitSlider lets an answer through only while a request is queued, then
 * picks the dialog by type. The queue and the stored values have no lock, so calls belong on the
 * object's own thread.
 */
#include "CameraController.h"

#include <QtDebug>
#include "OskoraLog.h"

namespace {
// Types below this go to the image-settings dialog, the others to the camera-control dialog.
const int kFirstControlType = 12;
// More requests than controls without an answer means answers were lost.
const size_t kMaxPending = 32;
}

CameraController::CameraController(QObject* parent) : QObject(parent) {}

// The value is stored before the signal goes out, so a receiver that calls recordOutputDir() gets
// the new folder. The comparison ends the loop when a receiver sets the same folder again.
void CameraController::setRecordOutputDir(const QString& dir)
{
    if (dir == m_recordOutputDir)
        return;
    m_recordOutputDir = dir;
    emit sigRecordOutputDirChanged(dir);
}

// Takes the number as given, without a range check. The stored value starts at 10, so a first call
// with 10 emits nothing.
void CameraController::setRecordMinutes(int minutes)
{
    if (minutes == m_nRecordMinutes)
        return;
    m_nRecordMinutes = minutes;
    qCDebug(lcModel) << "CameraController::setRecordMinutes =" << minutes;
    emit sigRecordMinutesChanged(minutes);
}

int CameraController::recordMinutes() const { return m_nRecordMinutes; }

QString CameraController::recordOutputDir() const { return m_recordOutputDir; }

QStringList CameraController::puCtPropertyList() const { return m_puCtPropertyList; }

QStringList CameraController::controlPropertyList() const { return m_controlPropertyList; }

QStringList CameraController::audioList() const { return m_audioList; }

int CameraController::audioDefaultSel() const { return m_nAudioDefaultSel; }

void CameraController::setRecordKeepAudio(bool keep) { m_bRecordKeepAudio = keep; }

bool CameraController::recordKeepAudio() const { return m_bRecordKeepAudio; }

// An index outside the list is ignored, and with an empty list that is every index. The name is
// kept beside the position because the next list may hold the same microphone at another place.
void CameraController::selectAudio(int index)
{
    if (index < 0 || index >= m_audioList.size())
        return;
    m_nAudioDefaultSel = index;
    m_pickedAudio = m_audioList.at(index);
}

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

// The position in the list doubles as the control type. Of the presenter's 17 names, entries 0 to
// 11 go to the image settings and 12 to 16, Ct_Roll to Ct_Focus, to the camera control. A list of
// 12 or fewer still emits an empty second part.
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
    if (m_pendingPropertyTypes.size() >= kMaxPending)
        m_pendingPropertyTypes.pop_front();
    // Queued before the signal, because a directly connected receiver may answer through
    // InitSlider inside the emit, and an answer that finds no request is dropped.
    m_pendingPropertyTypes.push_back(type);
    emit sigPuCtPropertyTypeChanged(type);
}

void CameraController::InitSlider(int type, bool bEnable, int nMin, int nMax, int nStep,
                                  int nValue, bool bIsSupportAuto, bool bDefaultAuto)
{
    // Only answers to requests go on. An answer out of step with the requests (one was
    // lost) still goes to the dialog of its own type, and the requests start afresh.
    if (m_pendingPropertyTypes.empty())
        return;
    // With 3, 4, 5 queued, answer 3 leaves 4, 5. If answer 4 comes first, it is passed on but the
    // whole queue is emptied.
    if (m_pendingPropertyTypes.front() == type)
        m_pendingPropertyTypes.pop_front();
    else
        m_pendingPropertyTypes.clear();
    // A negative type has used up its request by now, but must stop here, as the test below would
    // count it as an image setting.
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
    // The pick is found again by name: a microphone picked at position 1 that the new list holds
    // at 0 is selected at 0, whatever nDefaultSel says.
    const int picked = m_pickedAudio.isNull() ? -1 : audios.indexOf(m_pickedAudio);
    // A pick that is gone is forgotten, so it is not selected again if the microphone returns in a
    // later list.
    if (picked < 0)
        m_pickedAudio = QString();
    m_audioList = audios;
    m_nAudioDefaultSel = picked >= 0 ? picked : nDefaultSel;
    emit sigAudioList(audios, m_nAudioDefaultSel);
}

void CameraController::onSetPuCtPropertyValue(int type, int value)
{
    emit sigUpdateVideoWidgetProperty(type, value);
}

void CameraController::onSetPuCtPropertyAutoValue(int type, bool bIsAuto)
{
    emit sigUpdateVideoWidgetPropertyAuto(type, bIsAuto);
}

void CameraController::onResetPuCtProperty(int type)
{
    emit sigResetVideoWidgetProperty(type);
}

void CameraController::onSetFrequency(int index) { emit sigUpdateFrequency(index); }

void CameraController::setShowOverlayInfo(bool show)
{
    qCDebug(lcModel, "CameraController::setShowOverlayInfo show:%d", show ? 1 : 0);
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
    qCDebug(lcModel) << "CameraController got result:" << result;
    emit sigVersionChecked(result);
}
