// The main window's connections and handlers over a presenter that logs every call: the
// connection table, when each row runs, applied stream settings, stream counts, camera
// state, photos and recordings, and the AI feature states between camera, panel and icon.

#include "CameraController.h"
#include "CameraSettingImagePage.h"
#include "CameraSettingsPanel.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "OverlayWidget.h"
#include "SubVideoHintOverlay.h"
#include "SwitchButton.h"
#include "SwitchRow.h"
#include "VideoWidget.h"
#include "fake_presenter.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using Entries = std::vector<std::string>;

// Every Qt message of the process, so tests can read log lines and catch Qt's complaints
// about connections ("Cannot queue arguments", a failed connect).
class Messages {
public:
    static Messages& instance()
    {
        static Messages m;
        return m;
    }
    void install() { m_previous = qInstallMessageHandler(&Messages::handle); }
    void uninstall() { qInstallMessageHandler(m_previous); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The codes the overlay's feature icon was given, in order.
    std::vector<int> iconCodes() const
    {
        std::vector<int> codes;
        const QString prefix = QStringLiteral("OverlayWidget::setimageControlIcon: ");
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                codes.push_back(line.mid(prefix.size()).toInt());
        }
        return codes;
    }
    QStringList complaints() const
    {
        QStringList bad;
        for (const QString& line : lines()) {
            if (line.contains("Cannot queue arguments") || line.contains("QObject::connect"))
                bad << line;
        }
        return bad;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        Messages& m = instance();
        {
            std::lock_guard<std::mutex> lock(m.m_mutex);
            m.m_lines << text;
        }
        if (m.m_previous && type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
            m.m_previous(type, context, text);
    }
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

class WiringTest : public testing::Test {
protected:
    void SetUp() override
    {
        Messages::instance().install();
        Messages::instance().clear();
        log = std::make_shared<CallLog>();
        VideoWidget::setPresenterFactory([this](ICameraView* mainView) -> ICameraPresenter* {
            fake = new FakePresenter(mainView, log);
            fake->initResult = true;
            fake->setCameras({"Cam A"});
            return fake;
        });
        ASSERT_TRUE(out.isValid());
        created.start();
        window = new MainWindow;
        window->controller()->setRecordOutputDir(out.path());
        // the first preview start has run
        ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("StartPreview()"); }, 10000));
        QTest::qWait(50);
    }
    void TearDown() override
    {
        delete window;
        VideoWidget::setPresenterFactory(nullptr);
        const QStringList complaints = Messages::instance().complaints();
        Messages::instance().uninstall();
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
    }
    VideoWidget* view(int i) const { return window->videoWidget(i); }
    int rowsFrom(const QString& senderName) const
    {
        int n = 0;
        for (const ConnectionTable::Row& row : window->connections().rows())
            n += row.senderName == senderName;
        return n;
    }
    CameraSettingsPanel* panel() const { return window->settingsPanelWidget(); }
    OverlayWidget* overlay() const { return window->overlayWidget(); }
    // The log entries from index from on that name is a prefix of.
    Entries callsFrom(size_t from, const std::vector<std::string>& names = {}) const
    {
        Entries all = log->entries(), picked;
        for (size_t i = from; i < all.size(); ++i) {
            bool keep = names.empty();
            for (const std::string& n : names)
                keep = keep || all[i].rfind(n, 0) == 0;
            if (keep)
                picked.push_back(all[i]);
        }
        return picked;
    }
    static void settle() { QTest::qWait(30); }

    QTemporaryDir out;
    std::shared_ptr<CallLog> log;
    FakePresenter* fake = nullptr;
    MainWindow* window = nullptr;
    QElapsedTimer created;
};

// ---- the connection table ------------------------------------------------------------------

struct ExpectedRow {
    const char* sender;
    const char* signal;
    const char* receiver;
    Qt::ConnectionType type;
};

constexpr Qt::ConnectionType Q = Qt::QueuedConnection;
constexpr Qt::ConnectionType A = Qt::AutoConnection;
const char* const H = "main window (handler)";

const ExpectedRow kExpected[] = {
    // made by the constructor
    {"overlay", "settingsClicked()", H, A},
    {"view 0", "sigVideoReady()", H, A},
    // view 0
    {"view 0", "sigCameraState(int)", H, Q},
    {"view 0", "sigVideoInfo(int,QString)", "OverlayWidget::onVideoInfo", Q},
    {"view 0", "sigCameraListReady(QStringList)", "CameraSettingsPanel::setCameraList", Q},
    {"view 0", "sigStreamCountReady(int)", "CameraSettingsPanel::setStreamCount", Q},
    {"view 0", "sigMediaTypeListReady(int,QStringList,int)", H, Q},
    {"view 0", "sigResolutionListReady(int,QStringList,int)", H, Q},
    {"view 0", "sigEnableBps(int,bool)", "CameraSettingsPanel::enableBpsChanged", Q},
    {"view 0", "sigEnableGop(int,bool)", "CameraSettingsPanel::enableGopChanged", Q},
    {"view 0", "sigFPSListReady(int,QStringList,int)", H, Q},
    {"view 0", "sensorSupportChanged(bool)", H, Q},
    {"view 0", "getSensorList(QStringList)", H, Q},
    {"view 0", "setCurrentSensor(int)", H, Q},
    {"view 0", "enableHideMode(bool)", H, Q},
    {"view 0", "sigCheckHideMode(bool)", H, Q},
    {"view 0", "sigEnableHandGesture(FeatureMask)", "MainWindow::onEnableHandGesture", Q},
    {"view 0", "sigEnableCanvas(FeatureMask)", "MainWindow::onEnableCanvas", Q},
    {"view 0", "sigEnableMosaic(FeatureMask)", "MainWindow::onEnableMosaic", Q},
    {"view 0", "sigEnableSub1Ai(FeatureMask)", "MainWindow::onEnableSub1Ai", Q},
    {"view 0", "checkedHandGesture(int)", H, Q},
    {"view 0", "sigCheckMosaic(int)", H, Q},
    {"view 0", "sigCheckSub1Ai(int)", H, Q},
    {"view 0", "sigCheckedCanvas(int)", H, Q},
    {"view 0", "sigEnableFaceTracking(bool)", H, Q},
    {"view 0", "sigCheckFaceTracking(bool)", H, Q},
    {"view 0", "sigEnableSoundTracking(bool)", H, Q},
    {"view 0", "sigCheckSoundTracking(bool)", H, Q},
    {"view 0", "sigEnablePip(bool)", H, Q},
    {"view 0", "sigCheckPip(bool)", H, Q},
    {"view 0", "sigEnableNonStitching(bool)", H, A},
    {"view 0", "sigCheckNonStitching(bool)", H, Q},
    {"view 0", "sigDeviceName(QString)", H, Q},
    {"view 0", "sigDeviceMan(QString)", H, Q},
    {"view 0", "sigDevicePIDVID(QString)", H, Q},
    {"view 0", "sigDeviceMID(QString)", H, Q},
    {"view 0", "sigDeviceFWVersion(QString)", H, Q},
    {"view 0", "sigDeviceXuVersion(QString)", H, Q},
    {"view 0", "sigDeviceSDKVersion(QString)", H, Q},
    {"view 0", "sigEnableFrequency(bool)", "CameraController::EnableFrequency", Q},
    {"view 0", "sigSetFrequency(int)", "CameraController::SetFrequency", Q},
    {"view 0", "sigEnableAudioMode(bool,bool)", "CameraController::EnableAudioMode", Q},
    {"view 0", "sigAcousticBaffle(QStringList)", "CameraController::AcousticBaffle", Q},
    {"view 0", "sigSetAudioMode(int,int,int)", "CameraController::SetAudioMode", Q},
    {"view 0", "sigPuCtPropertyList(QStringList)", "CameraController::PuCtPropertyList", Q},
    {"view 0", "sigInitSlider(int,bool,int,int,int,int,bool,bool)", "CameraController::InitSlider", A},
    {"view 0", "sigSetSliderPos(int)", "CameraController::SetSliderPos", A},
    {"view 0", "sigAudioList(QStringList,int)", "CameraController::SetAudioList", A},
    {"view 0", "sigUpdateCameraList(QStringList,bool)", H, Q},
    {"view 0", "sigEnableFlip(bool)", "CameraController::EnableFlip", Q},
    {"view 0", "sigSetFlip(bool)", "CameraController::SetFlip", Q},
    {"view 0", "sigEnableMirror(bool)", "CameraController::EnableMirror", Q},
    {"view 0", "sigSetMirror(bool)", "CameraController::SetMirror", Q},
    // added: a recording the model ended by itself
    {"view 0", "sigRecordFailed(QString)", H, Q},
    // settings panel
    {"settings panel", "deviceSelected(int)", H, Q},
    {"settings panel", "mediaChanged(int,int)", H, Q},
    {"settings panel", "resolutionChanged(int,int)", H, Q},
    {"settings panel", "fpsChanged(int,int)", H, Q},
    {"settings panel", "settingsApplied(QVector<StreamSettings>,int)", "MainWindow::onCameraSettingsApplied", Q},
    {"settings panel", "changeStreamCount(int)", H, Q},
    {"settings panel", "sensorChanged(int)", H, Q},
    {"settings panel", "hideChanged(bool)", H, Q},
    {"settings panel", "setCanvas(int)", H, Q},
    {"settings panel", "setMoasic(int)", H, Q},
    {"settings panel", "setSub1Ai(int)", H, A},
    {"settings panel", "faceTracking(bool)", H, Q},
    {"settings panel", "soundTracking(bool)", H, Q},
    {"settings panel", "setGesture(int)", H, Q},
    {"settings panel", "setPip(bool)", H, Q},
    // overlay
    {"overlay", "setSupportStream(bool)", H, Q},
    {"overlay", "setSupportAdvanceXU(bool)", H, Q},
    {"overlay", "sigGetRecordParam()", H, Q},
    {"overlay", "sigStopRecord()", "VideoWidget::stopRecord", A},
    {"overlay", "sigCapture()", H, Q},
    {"overlay", "sigOpenFile()", H, Q},
    // controller
    {"controller", "sigPuCtPropertyTypeChanged(int)", H, Q},
    {"controller", "sigUpdateVideoWidgetProperty(int,int)", H, A},
    {"controller", "sigUpdateVideoWidgetPropertyAuto(int,bool)", H, A},
    {"controller", "sigUpdateFrequency(int)", H, A},
    {"controller", "sigShowOverlayInfo(bool)", H, A},
    {"controller", "sigShowDataWater(bool)", H, A},
    {"controller", "sigShowDelayCapture(bool)", H, A},
    {"controller", "sigShowScanCapture(bool)", H, A},
    {"controller", "sigChangeMirror(bool)", H, Q},
    {"controller", "sigChangeFlip(bool)", H, Q},
};
constexpr size_t kRows = sizeof(kExpected) / sizeof(kExpected[0]);
constexpr size_t kAddedRows = 1; // sigRecordFailed

TEST_F(WiringTest, EveryConnectionHasItsSenderSignalReceiverAndType)
{
    ASSERT_EQ(kRows - kAddedRows, 84u);
    const auto& rows = window->connections().rows();
    ASSERT_GE(rows.size(), kRows);
    const std::map<std::string, const QObject*> senders = {
        {"view 0", view(0)}, {"settings panel", panel()}, {"overlay", overlay()}, {"controller", window->controller()}};
    std::set<std::pair<const QObject*, std::string>> seen;
    for (size_t i = 0; i < kRows; ++i) {
        const ExpectedRow& e = kExpected[i];
        const ConnectionTable::Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << e.sender << " " << e.signal);
        EXPECT_EQ(r.senderName.toStdString(), e.sender);
        EXPECT_EQ(r.sender, senders.at(e.sender));
        EXPECT_EQ(r.signal.methodSignature().toStdString(), e.signal);
        EXPECT_EQ(r.receiverName.toStdString(), e.receiver);
        EXPECT_EQ(r.type, e.type);
        EXPECT_TRUE(seen.insert({r.sender, e.signal}).second) << "a signal connected twice";
    }
    // Later rows are only the update check's (one second after start).
    for (size_t i = kRows; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].senderName.toStdString(), "update manager");
}

TEST_F(WiringTest, ViewsOneAndTwoHaveNoConnectedSignal)
{
    const QMetaObject& meta = VideoWidget::staticMetaObject;
    int signalCount = 0;
    for (int m = meta.methodOffset(); m < meta.methodCount(); ++m) {
        const QMetaMethod signal = meta.method(m);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        ++signalCount;
        for (int v : {1, 2})
            EXPECT_FALSE(QObject::disconnect(view(v), signal, nullptr, QMetaMethod()))
                << "view " << v << " " << signal.methodSignature().toStdString();
    }
    EXPECT_GE(signalCount, 52);
}

// Emits a signal of sender with default (zero) arguments, directly on this thread.
bool emitWithDefaults(QObject* sender, const QMetaMethod& signal)
{
    std::vector<QVariant> values;
    values.reserve(10);
    QGenericArgument args[10];
    for (int i = 0; i < signal.parameterCount() && i < 10; ++i) {
        const int type = signal.parameterType(i);
        values.emplace_back(type, nullptr);
        args[i] = QGenericArgument(QMetaType::typeName(type), values.back().data());
    }
    return signal.invoke(sender, Qt::DirectConnection, args[0], args[1], args[2], args[3], args[4], args[5],
                         args[6], args[7], args[8], args[9]);
}

TEST_F(WiringTest, AutomaticRowsRunBeforeTheEmitReturnsQueuedRowsOnlyAfter)
{
    // No folder to open, no desktop launched.
    window->controller()->setRecordOutputDir(QDir(out.path()).filePath("missing"));
    const ConnectionTable& table = window->connections();
    for (size_t i = 0; i < kRows; ++i) {
        const ConnectionTable::Row& row = table.rows()[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << row.signal.methodSignature().toStdString());
        const int before = table.runs(i);
        ASSERT_TRUE(emitWithDefaults(const_cast<QObject*>(row.sender), row.signal));
        if (row.type == Qt::AutoConnection) {
            EXPECT_EQ(table.runs(i), before + 1) << "an automatic row did not run at once";
        } else {
            EXPECT_EQ(table.runs(i), before) << "a queued row ran within the emit";
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(table.runs(i), before + 1);
    }
}

TEST_F(WiringTest, TheStopButtonStopsTheRecordingWithinTheSameEvent)
{
    const size_t from = log->size();
    emit overlay()->sigStopRecord();
    EXPECT_EQ(callsFrom(from, {"StopRecord"}), Entries{"StopRecord()"});
}

// ---- stream settings -------------------------------------------------------------------------

StreamSettings stream(int id, int media, int res, int fps, int bitrate, int gop)
{
    StreamSettings s;
    s.streamId = id;
    s.mediaIndex = media;
    s.resolutionIndex = res;
    s.fpsIndex = fps;
    s.bitrate = bitrate;
    s.gop = gop;
    return s;
}

TEST_F(WiringTest, ApplyingStreamSettings)
{
    struct Case {
        bool multiStream;
        QVector<StreamSettings> settings;
        int count;
        Entries streamCalls; // Set* calls between the stop and the start
        bool view1, view2, hint1, hint2;
    };
    const Entries stream0 = {"SetMediaType(0,1)", "SetResolution(0,2)", "SetFps(0,3)", "SetBps(0,4000)", "SetGop(0,50)"};
    const Entries stream1 = {"SetMediaType(1,0)", "SetResolution(1,1)", "SetFps(1,2)", "SetBps(1,1000)", "SetGop(1,25)"};
    const Entries stream2 = {"SetMediaType(2,0)", "SetResolution(2,0)", "SetFps(2,0)", "SetBps(2,0)", "SetGop(2,0)"};
    auto join = [](std::initializer_list<Entries> parts) {
        Entries all;
        for (const Entries& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const StreamSettings s0 = stream(0, 1, 2, 3, 4000, 50), s1 = stream(1, 0, 1, 2, 1000, 25), s2 = stream(2, 0, 0, 0, 0, 0);
    const Case cases[] = {
        {false, {s0}, 1, stream0, false, false, false, false},
        // multi-stream mode off: no sub-stream view, whatever the count
        {false, {s0, s1}, 2, join({stream0, stream1}), false, false, true, false},
        {true, {s0}, 1, stream0, false, false, false, false},
        {true, {s0, s1}, 2, join({stream0, stream1}), true, false, true, false},
        {true, {s0, s1, s2}, 3, join({stream0, stream1, stream2}), true, true, true, true},
        // a count beyond the list reads only the records there are
        {true, {s0, s1}, 3, join({stream0, stream1}), true, true, true, true},
        // a stream id outside 0-2 is skipped
        {true, {s0, stream(5, 1, 1, 1, 1, 1)}, 2, stream0, true, false, true, false},
    };
    bool multiStream = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multi-stream " << c.multiStream << ", " << c.settings.size()
                                        << " records, count " << c.count);
        if (c.multiStream && !multiStream) {
            emit overlay()->setSupportStream(true);
            settle();
            multiStream = true;
        }
        ASSERT_EQ(multiStream, c.multiStream) << "cases with the mode off come first";
        const size_t from = log->size();
        emit panel()->settingsApplied(c.settings, c.count);
        EXPECT_TRUE(callsFrom(from).empty()) << "queued: nothing within the emit";
        ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
        const Entries calls = callsFrom(from, {"StopPreview", "Set", "StartPreview"});
        Entries expected = {"StopPreview()"};
        expected.insert(expected.end(), c.streamCalls.begin(), c.streamCalls.end());
        expected.push_back("StartPreview()");
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(view(1)->isVisible(), c.view1);
        EXPECT_EQ(view(2)->isVisible(), c.view2);
        EXPECT_EQ(window->hintOverlay(1)->isVisibleTo(view(1)), c.hint1);
        EXPECT_EQ(window->hintOverlay(2)->isVisibleTo(view(2)), c.hint2);
        for (int i : {1, 2})
            window->hintOverlay(i)->hide();
    }
}

TEST_F(WiringTest, StreamCountsSetTheMaximumStreamIndexOnlyInMultiStreamMode)
{
    size_t from = log->size();
    emit panel()->changeStreamCount(3);
    settle();
    EXPECT_TRUE(callsFrom(from, {"SetMaxStreamIndex"}).empty());

    emit overlay()->setSupportStream(true);
    settle();
    EXPECT_EQ(callsFrom(from, {"SetMaxStreamIndex"}), Entries{"SetMaxStreamIndex(2)"});
    EXPECT_TRUE(panel()->isVisible());

    const std::pair<int, Entries> cases[] = {
        {1, {"SetMaxStreamIndex(0)"}}, {2, {"SetMaxStreamIndex(1)"}}, {3, {"SetMaxStreamIndex(2)"}}, {0, {}}, {4, {}}};
    for (const auto& c : cases) {
        from = log->size();
        emit panel()->changeStreamCount(c.first);
        settle();
        EXPECT_EQ(callsFrom(from, {"SetMaxStreamIndex"}), c.second) << "count " << c.first;
    }
}

TEST_F(WiringTest, StreamChoicesGoToTheViewOfTheirStreamAndIgnoreOthers)
{
    const size_t from = log->size();
    emit panel()->mediaChanged(1, 2);
    emit panel()->resolutionChanged(2, 3);
    emit panel()->fpsChanged(0, 1);
    emit panel()->fpsChanged(3, 1);
    emit panel()->mediaChanged(-1, 1);
    EXPECT_TRUE(callsFrom(from).empty());
    settle();
    EXPECT_EQ(callsFrom(from, {"Set"}), (Entries{"SetMediaType(1,2)", "SetResolution(2,3)", "SetFps(0,1)"}));
    EXPECT_TRUE(callsFrom(from, {"StopPreview", "StartPreview"}).empty()) << "no restart";
}

// ---- camera state ------------------------------------------------------------------------------

TEST_F(WiringTest, AReplugAfterACameraChoiceShowsThePanelAgain)
{
    QWidget* content = panel()->findChild<QWidget*>("contentWidget");
    ASSERT_TRUE(content);
    ASSERT_TRUE(guitest::waitUntil([&] { return content->isVisibleTo(panel()); })) << "first video ready";

    // The user picks a camera: the preview restarts on it.
    size_t from = log->size();
    emit panel()->deviceSelected(0);
    settle();
    ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
    EXPECT_EQ(callsFrom(from, {"StopPreview", "OpenCamera", "StartPreview"}),
              (Entries{"StopPreview()", "OpenCamera(0)", "StartPreview()"}));

    // Unplugged: the hint says so and the panel shows its loader.
    emit view(0)->sigCameraState(0);
    settle();
    EXPECT_TRUE(window->hintOverlay(0)->isVisibleTo(view(0)));
    EXPECT_FALSE(content->isVisibleTo(panel()));

    // Plugged in again: camera state 2, then the preview runs.
    emit view(0)->sigCameraState(2);
    settle();
    emit view(0)->sigVideoReady();
    EXPECT_TRUE(content->isVisibleTo(panel()));
    EXPECT_FALSE(window->hintOverlay(0)->isVisibleTo(view(0)));
}

TEST_F(WiringTest, VideoReadyChangesNothingWithoutACamera)
{
    emit view(0)->sigCameraState(0);
    settle();
    const size_t from = log->size();
    emit view(0)->sigVideoReady();
    EXPECT_TRUE(window->hintOverlay(0)->isVisibleTo(view(0)));
    EXPECT_TRUE(callsFrom(from).empty());
}

TEST_F(WiringTest, ACameraListChangeRestartsOnlyWhenTold)
{
    size_t from = log->size();
    emit view(0)->sigUpdateCameraList({"Cam A", "Cam B"}, false);
    settle();
    EXPECT_TRUE(callsFrom(from, {"StopPreview", "OpenCamera", "StartPreview"}).empty());
    emit view(0)->sigUpdateCameraList({"Cam B"}, true);
    settle();
    ASSERT_TRUE(guitest::waitUntil([&] { return !callsFrom(from, {"StartPreview"}).empty(); }));
    EXPECT_EQ(callsFrom(from, {"StopPreview", "OpenCamera", "StartPreview"}),
              (Entries{"StopPreview()", "OpenCamera(0)", "StartPreview()"}));
}

// ---- photos and recordings ---------------------------------------------------------------------

TEST_F(WiringTest, TwoPhotosInOneSecondKeepBothFilesAndReportTheirOwnResults)
{
    window->setCaptureClock([] { return QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)); });
    const QDir dir(out.path());
    {
        QFile earlier(dir.filePath("20270102_030405.jpg"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    QSignalSpy results(overlay(), &OverlayWidget::sigCaptureFinished);
    const size_t from = log->size();
    emit overlay()->sigCapture();
    emit overlay()->sigCapture();
    settle();
    const std::string first = dir.filePath("20270102_030405_1.jpg").toStdString();
    const std::string second = dir.filePath("20270102_030405_2.jpg").toStdString();
    EXPECT_EQ(callsFrom(from, {"GrabFrame"}), (Entries{"GrabFrame(" + first + ")", "GrabFrame(" + second + ")"}));
    QFile earlier(dir.filePath("20270102_030405.jpg"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));

    // The second photo's file appears: only its watch reports success; the first fails later.
    QTimer::singleShot(100, [&] {
        QFile f(QString::fromStdString(second));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    });
    ASSERT_TRUE(guitest::waitUntil([&] { return results.size() == 2; }, 4000));
    EXPECT_EQ(results[0][0].toBool(), true);
    EXPECT_EQ(results[0][1].toString().toStdString(), second);
    EXPECT_EQ(results[1][0].toBool(), false);
    EXPECT_EQ(results[1][1].toString().toStdString(), first);
    QTest::qWait(300);
    EXPECT_EQ(results.size(), 2);
}

TEST_F(WiringTest, ARecordingIsNamedAfterTheTimeAndAFailedStartIsReported)
{
    window->setCaptureClock([] { return QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)); });
    const QString path = QDir(out.path()).filePath("20261231_235959.mp4");
    size_t from = log->size();
    emit overlay()->sigGetRecordParam();
    settle();
    EXPECT_EQ(callsFrom(from, {"StartRecord"}), Entries{"StartRecord(" + path.toStdString() + ")"});

    // The same second again: the name of the earlier recording is not reused.
    fake->recordResult = false;
    from = log->size();
    Messages::instance().clear();
    emit overlay()->sigGetRecordParam();
    settle();
    const QString second = QDir(out.path()).filePath("20261231_235959_1.mp4");
    EXPECT_EQ(callsFrom(from, {"StartRecord"}), Entries{"StartRecord(" + second.toStdString() + ")"});
    EXPECT_TRUE(Messages::instance().lines().contains("MainWindow: startRecord \"" + second + "\" ok: false"))
        << Messages::instance().lines().join('\n').toStdString();
}

// A recording takes the record dialog's choices: keep the audio or not, and the microphone.
TEST_F(WiringTest, ARecordingStartsWithTheChosenMicrophoneAndAudioSetting)
{
    CameraController* controller = window->controller();
    controller->SetAudioList({"Mic A", "Mic B"}, 0);
    controller->selectAudio(1);
    controller->setRecordKeepAudio(false);
    const size_t from = log->size();
    emit overlay()->sigGetRecordParam();
    settle();
    const Entries calls = callsFrom(from, {"SetRecordKeepAudio", "SelectAudioInput", "StartRecord"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "SetRecordKeepAudio(0)");
    EXPECT_EQ(calls[1], "SelectAudioInput(1)");
    EXPECT_EQ(calls[2].rfind("StartRecord(", 0), 0u);
}

// The model ended the recording by itself: the program stops it as the stop button would, so
// the file and the microphone are released and the next recording can start.
TEST_F(WiringTest, ARecordingThatEndedByItselfIsStoppedOnce)
{
    overlay()->setRecordState(OverlayWidget::Recording);
    fake->recordResult = false;
    size_t from = log->size();
    emit view(0)->sigRecordFailed(QStringLiteral("录像失败：写入文件出错，录像已停止"));
    EXPECT_TRUE(callsFrom(from, {"StopRecord"}).empty()) << "the report is queued";
    settle();
    EXPECT_EQ(callsFrom(from, {"StopRecord"}), Entries{"StopRecord()"});
    EXPECT_EQ(overlay()->recordState(), OverlayWidget::Idle);

    // A report after a stop (the stop's own message) stops nothing more.
    from = log->size();
    emit view(0)->sigRecordFailed(QStringLiteral("录像失败：没有收到视频关键帧"));
    settle();
    EXPECT_TRUE(callsFrom(from, {"StopRecord"}).empty());
}

// The update check starts one second after the window, once.
TEST_F(WiringTest, TheUpdateCheckStartsOneSecondAfterStart)
{
    const QString sender = QStringLiteral("update manager");
    if (created.elapsed() < 900) {
        EXPECT_EQ(rowsFrom(sender), 0) << "started early";
    }
    ASSERT_TRUE(guitest::waitUntil([&] { return rowsFrom(sender) > 0; }, 5000));
    EXPECT_GE(created.elapsed(), 1000);
    QTest::qWait(1500);
    EXPECT_EQ(rowsFrom(sender), 1);
}

// The open-folder button opens the output folder with the desktop's handler, and nothing
// when the folder is missing.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(WiringTest, TheOpenFolderButtonOpensTheOutputFolder)
{
    FolderOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");
    emit overlay()->sigOpenFile();
    settle();
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(out.path()).absolutePath())});

    opener.opened.clear();
    window->controller()->setRecordOutputDir(QDir(out.path()).filePath("missing"));
    emit overlay()->sigOpenFile();
    settle();
    EXPECT_TRUE(opener.opened.isEmpty());
    QDesktopServices::unsetUrlHandler("file");
}

// ---- AI feature states -------------------------------------------------------------------------

TEST_F(WiringTest, AiFeatureStatesReachTheIconTheCameraAndThePanel)
{
    struct Step {
        std::function<void()> act;
        std::vector<int> icons;
        Entries commands;
    };
    const Step steps[] = {
        {[&] { emit view(0)->checkedHandGesture(0); }, {}, {}},
        {[&] { emit view(0)->checkedHandGesture(5); }, {5}, {}},
        {[&] { emit panel()->setGesture(0); }, {0}, {"SetHandGesture(0)"}},
        {[&] { emit view(0)->sigCheckFaceTracking(true); }, {20}, {}},
        {[&] { emit view(0)->sigCheckSoundTracking(false); }, {}, {}},
        {[&] { emit view(0)->sigCheckFaceTracking(false); }, {0}, {}},
        {[&] { emit view(0)->sigCheckSoundTracking(false); }, {0}, {}},
        {[&] { emit panel()->setCanvas(0); }, {}, {"SetCanvas(0)"}},
        {[&] { emit panel()->setCanvas(2); }, {102}, {"SetCanvas(2)"}},
        {[&] { emit view(0)->sigCheckedCanvas(3); }, {103}, {}},
        {[&] { emit panel()->setMoasic(5); }, {}, {"SetMosaic(5)"}},
        {[&] { emit panel()->setMoasic(1); }, {201}, {"SetMosaic(1)"}},
        {[&] { emit view(0)->sigCheckSub1Ai(2); }, {302}, {}},
        {[&] { emit panel()->faceTracking(true); }, {20}, {"SetFaceTracking(1)"}},
        {[&] { emit panel()->soundTracking(false); }, {0}, {"SetSoundTracking(0)"}},
    };
    const std::vector<std::string> commands = {"SetHandGesture", "SetCanvas", "SetMosaic", "SetSub1Ai",
                                               "SetFaceTracking", "SetSoundTracking"};
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        Messages::instance().clear();
        const size_t from = log->size();
        step.act();
        settle();
        EXPECT_EQ(Messages::instance().iconCodes(), step.icons);
        EXPECT_EQ(callsFrom(from, commands), step.commands);
    }
    // The sub-stream AI choice runs at once.
    const size_t from = log->size();
    emit panel()->setSub1Ai(1);
    EXPECT_EQ(callsFrom(from, commands), Entries{"SetSub1Ai(1)"});

    // The camera's reports reach the image page's rows.
    CameraSettingImagePage* page = panel()->imagePage();
    ASSERT_NE(page, nullptr);
    const auto rowOn = [&](const QString& text) {
        for (SwitchRow* row : page->findChildren<SwitchRow*>())
            if (row->findChild<QLabel*>()->text() == text)
                return row->switchButton()->isChecked();
        ADD_FAILURE() << "no row " << text.toStdString();
        return false;
    };
    const struct {
        std::function<void()> report;
        const char* row;
        bool on;
    } reports[] = {
        {[&] { emit view(0)->sigCheckFaceTracking(true); }, "人脸跟踪", true},
        {[&] { emit view(0)->sigCheckFaceTracking(false); }, "人脸跟踪", false},
        {[&] { emit view(0)->sigCheckSoundTracking(true); }, "声音跟踪", true},
        {[&] { emit view(0)->sigCheckSoundTracking(false); }, "声音跟踪", false},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(testing::Message() << r.row << " " << r.on);
        r.report();
        settle();
        EXPECT_EQ(rowOn(QString::fromUtf8(r.row)), r.on);
    }
}

} // namespace

#include "main_window_wiring_test.moc"
