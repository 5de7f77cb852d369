#pragma once

#include <QDialog>

class CameraController;
class SidePopupSelector;
class SwitchRow;

// The "录像设置" card: the maximum length of a recording and whether it keeps the sound, both
// stored in the controller, and the microphone list; "重置" brings the length and the sound
// back to what the program starts with. It closes on a press outside it.
class CameraRecordDialog : public QDialog {
    Q_OBJECT
public:
    CameraRecordDialog(CameraController* controller, QWidget* parent = nullptr);
    ~CameraRecordDialog() override;

    void sync();
    // Minutes of the length selector's entry index (10 for an index outside the list).
    static int minutesForIndex(int index);

public slots:
    void deviceTimeSelected(int index);
    void deviceAudioSelected(int index);

private:
    void fillMicrophones(const QStringList& names, int current);
    void resetToDefaults();

    SwitchRow* m_keepAudioRow;
    SidePopupSelector* m_lengthSelector;
    CameraController* m_controller;
    SidePopupSelector* m_audioSelector;
};
