// MainWindow: the program's one top-level window. Full screen and black, it owns the
// camera controller, the three stream views with their hints, the settings panel and the
// floating capture overlay over view 0, keeps the two sub-stream views in the right-hand
// corners and wires the user interface together. GUI thread only.
#ifndef OSKORA_MAINWINDOW_H
#define OSKORA_MAINWINDOW_H

#include <QMainWindow>

class CameraController;
class CameraSettingsPanel;
class OverlayWidget;
class SubVideoHintOverlay;
class VideoWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The views of streams 0, 1 and 2 and their hints; null outside 0..2.
    VideoWidget* videoWidget(int stream) const;
    SubVideoHintOverlay* hintOverlay(int stream) const;
    OverlayWidget* overlayWidget() const { return overlay; }
    CameraSettingsPanel* settingsPanelWidget() const { return settingsPanel; }
    CameraController* controller() const { return cameraController; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Places the sub-stream views, the hints, the panel and the overlay; event may be null.
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Form;

    // The first layout, posted by the constructor to the first pass of the event loop.
    void firstLayout();

    // ---- Wiring (MainWindowWiring.cpp) ---------------------------------------------------
    void initConnections();
    // Handlers of the two connections the constructor makes before initConnections.
    void onSettingsClicked();
    void onVideoReady();
    // Posted by the constructor one second after start.
    void startUpdateCheck();

    // ---- Fields --------------------------------------------------------------------------
    Form* ui = nullptr;
    QWidget* centralWidget = nullptr;
    bool bNoCamera = true;
    VideoWidget* videoWidgets[3] = {nullptr, nullptr, nullptr};
    CameraSettingsPanel* settingsPanel = nullptr;
    OverlayWidget* overlay = nullptr;
    bool bSettingsChanged = false;
    bool bSupportStream = false;
    SubVideoHintOverlay* hintOverlays[3] = {nullptr, nullptr, nullptr};
    CameraController* cameraController = nullptr;
    bool bFaceTrackingChecked = false;
};

#endif
