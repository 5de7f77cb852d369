#pragma once

#include <QString>
#include <QWidget>

class CameraController;
class InfoRow;
class OverlayScrollArea;
class SwitchRow;

// The output folder of photos and recordings: the documents folder followed by "/Oskora",
// created when it is missing (a failure is logged; the path is returned all the same).
QString defaultSaveDirectory();

// The device page of the settings panel: the save folder, the capture overlay's switches,
// the open camera's information and the program's version with the update marker.
class CameraSettingDevicePage : public QWidget {
    Q_OBJECT
public:
    explicit CameraSettingDevicePage(CameraController* controller, QWidget* parent = nullptr);

    // defaultSaveDirectory(), computed again on every call.
    QString saveDirectory() const;

    // The texts arrive formatted and are shown as plain text.
    void setDeviceName(const QString& text);
    // An empty text hides the vendor row.
    void setDeviceVendor(const QString& text);
    void setDevicePidVid(const QString& text);
    void setDeviceMid(const QString& text);
    void setDeviceFwVersion(const QString& text);
    // Stored in a row that stays hidden.
    void setDeviceXuVersion(const QString& text);
    void setDeviceSdkVersion(const QString& text);

signals:
    void sigRecordOutputPathChanged(QString path);

public slots:
    // The update check's result: " *" newer version offered, " L" up to date or newer, ""
    // when the server named no version (-999).
    void slotVersionChecked(int result);

private:
    void setupUi();
    void connectSwitches();
    static void setRowValue(InfoRow* row, const QString& text);

    OverlayScrollArea* m_scrollArea = nullptr;
    SwitchRow* m_overlayInfoRow = nullptr;
    SwitchRow* m_dataWaterRow = nullptr;
    SwitchRow* m_delayCaptureRow = nullptr;
    SwitchRow* m_scanCaptureRow = nullptr;
    InfoRow* m_nameRow = nullptr;
    InfoRow* m_vendorRow = nullptr;
    InfoRow* m_pidVidRow = nullptr;
    InfoRow* m_midRow = nullptr;
    InfoRow* m_fwVersionRow = nullptr;
    InfoRow* m_xuVersionRow = nullptr;
    InfoRow* m_sdkVersionRow = nullptr;
    CameraController* m_controller = nullptr;
    InfoRow* m_versionRow = nullptr;
};
