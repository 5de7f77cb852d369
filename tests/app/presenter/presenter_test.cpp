// CCameraPresenter against a scripted model and the headless test view.
#include "CameraPresenter.h"
#include "fake_camera_model.h"
#include "test_camera_view.h"
#include "zunrender.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <time.h>

namespace {

// Creates the application object that processEventsUntil and the queued view reports need. It is a
// QGuiApplication because QDesktopServices, which the photo test uses, belongs to Qt Gui. The
// arguments are static since Qt refers to them for the application's whole life.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "presenter_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
    }
};
::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until pred holds or a generous deadline passes.
bool processEventsUntil(const std::function<bool()>& pred)
{
    // The deadline uses the steady clock, so a change of the system time neither shortens nor
    // stretches it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before any event is processed: one that already holds returns true
    // at once and leaves the queue as it is.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Without WaitForMoreEvents the call returns as soon as the queue is empty, so a condition
        // that another thread fulfils is noticed without an event having to arrive. The 50 ms
        // limit keeps a steady flow of events from holding off the deadline check.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Keeps the reports whose name is in the list, in their order and with repetitions. The name is
// the text before the first parenthesis and must match whole: asking for SetAutoFocus does not
// bring in "SetAutoFocusMode(4)". A report without arguments has no parenthesis, and its full text
// is the name.
QStringList only(const QStringList& texts, const QStringList& names)
{
    QStringList out;
    for (const QString& t : texts) {
        const QString name = t.section('(', 0, 0);
        if (names.contains(name))
            out << t;
    }
    return out;
}

// Keeps the log entries that start with one of the prefixes, in log order. This is looser than
// only(): "PuCtSet" matches "PuCtSet(0,10,0)", while "PuCtGet(" needs its parenthesis to leave out
// "PuCtGetRange(0)".
std::vector<std::string> onlyModel(const std::vector<std::string>& log,
                                   const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& e : log) {
        for (const std::string& p : prefixes) {
            if (e.compare(0, p.size(), p) == 0) {
                out.push_back(e);
                // An entry that matches two prefixes is still taken once.
                break;
            }
        }
    }
    return out;
}

// The full report of the 17 slider names, joined from adjacent literals. Both golden tests expect
// this same text, with all optional features and with none, so the list does not depend on what
// the camera supports.
const char* const kPuCtList =
    "SetPuCtPropertyList([Pu_Brightness|Pu_Contrast|Pu_Hue|Pu_Saturation|Pu_Sharpness|Pu_Gamma|"
    "Pu_ColorEnable|Pu_WhiteBalance|Pu_BacklightCompensation|Pu_Gain|Ct_Pan|Ct_Tilt|Ct_Roll|"
    "Ct_Zoom|Ct_Exposure|Ct_Iris|Ct_Focus])";

// One presenter with its main view and a scripted model; the view outlives the presenter.
struct Rig {
    // Declared before the presenter and so destroyed after it; reports made during the presenter's
    // teardown still find a living view.
    TestCameraView view{0};
    // Handed to the presenter, which deletes it. The pointer is for scripting and reading the log
    // while the presenter lives and must not be used or deleted after that.
    FakeCameraModel* model = new FakeCameraModel;
    std::unique_ptr<CCameraPresenter> presenter;

    Rig()
    {
        presenter.reset(new CCameraPresenter(&view, model));
        view.setPresenter(presenter.get());
    }
    ~Rig() { presenter.reset(); }

    // A camera that opens, with one stream and simple format lists.
    void scriptPlainCamera(int streams = 1)
    {
        // The fake answers false or 0 for a result that is not scripted, so a camera that should
        // open needs each of these set.
        model->results["Init"] = 1;
        model->results["OpenCamera"] = 1;
        model->results["GetStreamCount"] = streams;
        model->lists["GetCameraList"] = {"Cam A"};
        model->lists["GetAudioInputList"] = {"Mic 1"};
        // Formats are scripted for three streams whatever the stream count is, so a test may call
        // SetMaxStreamIndex with a higher index than the camera reports. The suffix after the
        // colon is the stream: "GetFpsList:1" is the list of stream 1.
        for (int s = 0; s < 3; ++s) {
            const std::string k = std::to_string(s);
            model->lists["GetMediaTypeList:" + k] = {"MJPG", "H264"};
            model->lists["GetResolutionList:" + k] = {"1280 x 720", "1920 x 1080"};
            model->lists["GetFpsList:" + k] = {"30", "25"};
        }
    }
};

// --- the synchronous dialogue and the queued reports ---

TEST(PresenterThreads, CallbacksNestOnTheReportingThreadAndOtherReportsArriveQueuedInOrder)
{
    // Init runs on a thread of its own so that the reporting thread and the GUI thread can be told
    // apart. The test then checks two things: the reports as they were made, nested on the driving
    // thread, and the same reports as they later reach the GUI thread through the event queue.
    Rig rig;
    rig.scriptPlainCamera(2);
    rig.model->lists["GetCameraList"] = {"Cam A", "Cam B"};

    std::thread::id driver;
    bool initResult = false;
    std::thread t([&] {
        driver = std::this_thread::get_id();
        initResult = rig.presenter->Init();
    });
    // The join comes before driver and initResult are read; both are plain variables written by
    // that thread.
    t.join();
    ASSERT_TRUE(initResult);

    const std::vector<ViewReport> reports = rig.view.reports();
    ASSERT_FALSE(reports.empty());
    // Nothing has reached the GUI thread before its event loop runs.
    EXPECT_TRUE(rig.view.delivered().empty());

    // Holds the depth of the first report of each name. Later ones are left out because the second
    // stream's reports need not sit at the same depth as the first stream's.
    std::map<QString, int> depthOf;
    for (const ViewReport& r : reports) {
        EXPECT_EQ(r.thread, driver) << r.text().toStdString();
        if (!depthOf.count(r.name))
            depthOf[r.name] = r.depth;
    }
    // The depths show who called from inside whom. SetCameraList (0) is still open when the view
    // opens the camera, which gives SetStreamCount (1); from inside that comes SetMediaTypeList
    // (2), then SetResolutionList (3) and SetFpsList (4). EnableBps is back at 3 because the frame
    // rate report has returned by then.
    EXPECT_EQ(reports.front().text(), "SetCameraList([Cam A|Cam B])");
    EXPECT_EQ(reports.front().depth, 0);
    EXPECT_EQ(depthOf["SetStreamCount"], 1);
    EXPECT_EQ(depthOf["SetMediaTypeList"], 2);
    EXPECT_EQ(depthOf["SetResolutionList"], 3);
    EXPECT_EQ(depthOf["SetFpsList"], 4);
    EXPECT_EQ(depthOf["EnableBps"], 3);
    EXPECT_EQ(depthOf["EnableFwVersion"], 1);
    EXPECT_EQ(reports.back().text(), "SetAudioInputList([Mic 1];0)");
    EXPECT_EQ(reports.back().depth, 0);

    // The main view opened camera 0 inside Init, and the stream count 2 chained two streams.
    const QStringList texts = rig.view.reportTexts();
    EXPECT_EQ(only(texts, {"SetMediaTypeList"}),
              QStringList({"SetMediaTypeList(0;[MJPG|H264];1)", "SetMediaTypeList(1;[MJPG|H264];1)"}));
    // The camera is opened between the two list queries because the view does it from inside the
    // SetCameraList report. The device callback is registered before the cameras are listed, so a
    // camera that comes or goes during the listing already has somewhere to be reported.
    const std::vector<std::string> log = rig.model->log();
    EXPECT_EQ(onlyModel(log, {"Init", "GetCameraList", "OpenCamera", "GetAudioInputList",
                              "SetPhotoResultCallback", "SetDeviceChangedCallback"}),
              std::vector<std::string>({"Init()", "SetDeviceChangedCallback()", "GetCameraList()",
                                        "OpenCamera(0)", "GetAudioInputList()",
                                        "SetPhotoResultCallback()"}));

    // Waits for the full number of deliveries before comparing; the loop below indexes delivered
    // by the size of reports.
    ASSERT_TRUE(processEventsUntil([&] { return rig.view.delivered().size() == reports.size(); }));
    const std::vector<ViewReport> delivered = rig.view.delivered();
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(delivered[i].text(), reports[i].text()) << i;
    for (std::thread::id id : rig.view.deliveredOn())
        EXPECT_EQ(id, std::this_thread::get_id());
}

// Shows that one operation holds the presenter to its end, view reports included. The hook stops
// Init in the middle of a report, starts SetFlip on a second thread and watches the model's log
// for a flip that gets in early.
TEST(PresenterThreads, ASecondThreadWaitsForTheOperationThatHoldsThePresenter)
{
    Rig rig;
    rig.scriptPlainCamera();
    std::atomic<bool> started{false};
    std::atomic<bool> sawFlipInsideInit{false};
    std::thread second;
    rig.view.onReport = [&](const ViewReport& r) {
        // Reacts to a single report of the dialogue. The plain camera is opened once, so the hook
        // assigns the thread once; assigning to a std::thread that is still joinable would end the
        // process.
        if (r.name != "SetStreamCount")
            return;
        second = std::thread([&] {
            started = true;
            rig.presenter->SetFlip(true);
        });
        // started is set just before SetFlip is called, so it shows that the thread runs but not
        // that it has reached the presenter. The watch of 200 ms below covers that gap.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!started && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Give the second thread a fair chance to get in; it must not.
        const auto watch = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // The hook runs inside Init, so Init cannot go on during this loop. A "SetFlip(1)" in the
        // log now would mean that the second thread passed the presenter while it was held.
        while (std::chrono::steady_clock::now() < watch) {
            for (const std::string& e : rig.model->log()) {
                if (e == "SetFlip(1)")
                    sawFlipInsideInit = true;
            }
            std::this_thread::yield();
        }
    };
    ASSERT_TRUE(rig.presenter->Init());
    // Fails here if SetStreamCount never came: joining a thread that was not started would throw.
    ASSERT_TRUE(second.joinable());
    second.join();
    // The hook refers to locals that are declared after the rig and so die before it; it is taken
    // out before they go.
    rig.view.onReport = nullptr;

    EXPECT_FALSE(sawFlipInsideInit);
    const std::vector<std::string> log = rig.model->log();
    ASSERT_GE(log.size(), 2u);
    // SetMessageCallback is the last thing Init asks of the model. The flip directly behind it
    // shows that the waiting call ran after the whole of Init and not in a gap within it.
    EXPECT_EQ(log[log.size() - 2], "SetMessageCallback()");
    EXPECT_EQ(log.back(), "SetFlip(1)");
}

// --- lifecycle ---

TEST(PresenterLifecycle, FailedModelInitSendsNothing)
{
    // Nothing is scripted, so the model's Init answers false. The log must then hold that single
    // call: no callback is registered and no list is read.
    Rig rig;
    EXPECT_FALSE(rig.presenter->Init());
    EXPECT_TRUE(rig.view.reports().empty());
    EXPECT_EQ(rig.model->log(), std::vector<std::string>({"Init()"}));
}

TEST(PresenterLifecycle, EmptyCameraListStillSendsTheMicrophonesAndRegistersCallbacks)
{
    // Only the microphones and a successful Init are scripted, so the camera list is empty. The
    // empty list is still reported, which clears what the view showed, and no camera is opened.
    Rig rig;
    rig.model->results["Init"] = 1;
    rig.model->lists["GetAudioInputList"] = {"Mic 1", "Mic 2"};
    EXPECT_TRUE(rig.presenter->Init());
    EXPECT_EQ(rig.view.reportTexts(),
              QStringList({"SetCameraList([])", "SetAudioInputList([Mic 1|Mic 2];0)"}));
    // The callbacks are static functions, so they can be compared by address, and they stay
    // callable after a presenter is gone.
    EXPECT_EQ(rig.model->photoCallback, &CCameraPresenter::OnPhotoResult);
    EXPECT_EQ(rig.model->deviceCallback, &CCameraPresenter::OnModelDeviceChanged);
    EXPECT_EQ(rig.model->messageCallback, &CCameraPresenter::OnModelMessage);
    EXPECT_EQ(rig.model->recordSoundCallback, &CCameraPresenter::OnModelRecordSound);
    EXPECT_EQ(rig.model->streamRateCallback, &CCameraPresenter::OnModelStreamRate);
}

// Calls the registered callbacks the way the model would, from other threads, and checks that the
// values pass through unchanged. Joining each thread before starting the next fixes the order of
// the reports.
TEST(PresenterLifecycle, DeviceChangeRelaysTheModelsListTheOpenCameraAndTheLostMark)
{
    Rig rig;
    rig.model->results["Init"] = 1;
    ASSERT_TRUE(rig.presenter->Init());
    ASSERT_NE(rig.model->deviceCallback, nullptr);
    ASSERT_NE(rig.model->audioInputListCallback, nullptr);
    ASSERT_NE(rig.model->recordSoundCallback, nullptr);
    // Init has already sent its lists and filled the log; both are emptied so that what follows
    // comes from the callbacks alone.
    rig.view.clear();
    rig.model->clearLog();
    // The model's own list and its finding, on the model's thread, untouched.
    std::thread lost([&] { rig.model->deviceCallback({"Cam B"}, -1, true); });
    lost.join();
    std::thread moved([&] { rig.model->deviceCallback({"Cam B", "Cam A"}, 1, false); });
    moved.join();
    // A microphone list change goes to the view as the model made it, on its own thread.
    std::thread mic([&] { rig.model->audioInputListCallback({"Mic 2", "Mic 1"}, 1); });
    mic.join();
    std::thread sound([&] { rig.model->recordSoundCallback(); });
    sound.join();
    std::thread rate([&] { rig.model->streamRateCallback(2); });
    rate.join();
    // The report has the lost mark before the camera index, the reverse of the callback's order:
    // ({"Cam B"}, -1, true) becomes "[Cam B];1;-1" and (…, 1, false) becomes "…;0;1".
    EXPECT_EQ(rig.view.reportTexts(),
              QStringList({"UpdateCameraList([Cam B];1;-1)", "UpdateCameraList([Cam B|Cam A];0;1)",
                           "SetAudioInputList([Mic 2|Mic 1];1)", "UpdateRecordSound", "UpdateStreamRate(2)"}));
    EXPECT_TRUE(rig.model->log().empty()) << "the device thread asked the model again";
}

// A rate the stream did not follow: the view gets the stream's list with the rate it delivers
// chosen; nothing when the model has nothing to settle.
TEST(PresenterLifecycle, ASettledRateGoesToTheViewWithItsList)
{
    Rig rig;
    rig.scriptPlainCamera(3);
    // Gives stream 1 a list of its own with three rates, so the settled index 2 stands for 15 and
    // cannot be mistaken for an index in the two-entry list of the other streams.
    rig.model->lists["GetFpsList:1"] = {"30", "25", "15"};
    rig.model->results["SettleStreamRate:1"] = 3; // answers 2
    rig.presenter->SettleStreamRate(1);
    // Stream 0 has no settled rate scripted, so this call must add no report.
    rig.presenter->SettleStreamRate(0);
    EXPECT_EQ(rig.view.reportTexts(), QStringList({"SetFpsList(1;[30|25|15];2)"}));
}

// Records the order of the teardown. The instance pointer has to be cleared before the model is
// uninitialised, since the model's threads may still call back at that point and would otherwise
// reach a presenter that is being destroyed.
TEST(PresenterLifecycle, DestructorClearsTheInstanceFirstThenUninitialisesAndDeletesTheModel)
{
    auto view = std::make_unique<TestCameraView>(0);
    auto* model = new FakeCameraModel;
    std::vector<std::string> events;
    // Looks at the instance pointer at the moment of Uninit: a presenter that is still registered
    // gives the other text and fails the comparison below.
    model->onCall = [&](const std::string& e) {
        if (e == "Uninit()")
            events.push_back(g_pCameraPresenter.load() ? "Uninit with presenter" : "Uninit");
    };
    model->onDestroy = [&] { events.push_back("model deleted"); };
    // The constructor puts the new presenter into g_pCameraPresenter, which is where the static
    // callbacks find it.
    auto* presenter = new CCameraPresenter(view.get(), model);
    EXPECT_EQ(g_pCameraPresenter.load(), presenter);
    delete static_cast<ICameraPresenter*>(presenter);
    EXPECT_EQ(events, std::vector<std::string>({"Uninit", "model deleted"}));
    EXPECT_EQ(g_pCameraPresenter.load(), nullptr);

    // Callbacks that arrive afterwards find no presenter and do nothing.
    CCameraPresenter::OnVideoStats(0, 0, "H264", 1, 1, 1, 1);
    CCameraPresenter::OnVolumeLevel(3);
    CCameraPresenter::OnPhotoResult(1, QString());
    CCameraPresenter::OnModelDeviceChanged({"Cam A"}, -1, true);
    CCameraPresenter::OnModelAudioInputs({"Mic 1"}, 0);
    CCameraPresenter::OnModelRecordSound();
    CCameraPresenter::OnModelStreamRate(0);
    // The view is still alive here, so a callback that got through would have left a report.
    EXPECT_TRUE(view->reports().empty());
}

// A callback still inside the presenter (here the device change, held in the view's report)
// when the owner deletes it: the deletion blocks until the callback is done, without
// spinning.
TEST(PresenterLifecycle, DeletionWaitsForACallbackWithoutSpinning)
{
    // Holds a callback inside the view's report, starts the deletion on another thread, and checks
    // that it neither finishes nor uses much processor time until the callback is let go.
    TestCameraView view(0);
    auto* model = new FakeCameraModel;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool inside = false;
    bool release = false;
    view.onReport = [&](const ViewReport& r) {
        if (r.name != "UpdateCameraList")
            return;
        // The wait gives up the mutex while it blocks, so the test can see inside and later set
        // release. Both flags are guarded by holdMutex, and the predicates cover a notification
        // sent before the other side waits.
        std::unique_lock<std::mutex> lock(holdMutex);
        inside = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return release; });
    };
    auto* presenter = new CCameraPresenter(&view, model);
    std::thread device([] { CCameraPresenter::OnModelDeviceChanged({"Cam A"}, -1, true); });
    {
        // The deletion may start only once the callback is known to be in the report; begun
        // earlier it could find nothing to wait for and prove nothing.
        std::unique_lock<std::mutex> lock(holdMutex);
        ASSERT_TRUE(holdChanged.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }

    std::atomic<bool> deleted{false};
    std::atomic<long long> cpuNs{0};
    std::thread owner([&] {
        timespec a{}, b{};
        // This clock counts the processor time of the calling thread alone, so time spent blocked
        // adds next to nothing. Spinning through the 300 ms hold would cost up to 300,000,000 ns,
        // well above the limit of 50,000,000 checked below.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        delete static_cast<ICameraPresenter*>(presenter);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        cpuNs = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(deleted) << "the presenter was deleted under a running callback";
    {
        // From here both threads can finish. They are joined before the view, the mutex and the
        // flags leave scope.
        std::lock_guard<std::mutex> lock(holdMutex);
        release = true;
        holdChanged.notify_all();
    }
    device.join();
    owner.join();
    EXPECT_TRUE(deleted);
    EXPECT_LT(cpuNs.load(), 50000000LL) << "the deletion spun while it waited";
    // The callback that was held still completes its report, once, although the deletion was
    // already waiting.
    EXPECT_EQ(view.reportTexts(), QStringList({"UpdateCameraList([Cam A];1;-1)"}));
    EXPECT_EQ(g_pCameraPresenter.load(), nullptr);
}

// --- camera opening ---

TEST(PresenterOpenCamera, FailedOpenSendsExactlyOneMessage)
{
    // The open is not scripted and so fails. The log shows that the presenter passes index 3 on
    // without reading the camera list and asks nothing further after the refusal. The message text
    // says that the device could not be opened.
    Rig rig;
    rig.presenter->OpenCamera(3);
    EXPECT_EQ(rig.view.reportTexts(), QStringList({"ShowMessage(打开设备失败)"}));
    EXPECT_EQ(rig.model->log(), std::vector<std::string>({"OpenCamera(3)"}));
}

// Pins down the complete dialogue in its order for a camera that opens but supports nothing
// optional. Each absent feature is still reported as switched off, so a view that showed another
// camera before does not keep its old controls.
TEST(PresenterOpenCamera, GoldenReportOfACameraWithoutOptionalFeatures)
{
    Rig rig;
    rig.scriptPlainCamera();
    rig.model->texts["GetCameraName"] = "Cam A";
    rig.model->texts["GetVidPid"] = "VID_2BDF&PID_0289";
    // The frequency is reported as the model gives it, even when the feature is unsupported:
    // "EnableFrequency(0)" is followed later by "SetFrequency(-1)".
    rig.model->results["GetFrequency"] = -1;
    rig.presenter->OpenCamera(0);
    // With a single stream the first entry of each format list is chosen, index 0 throughout. The
    // mask reports show the count before the colon and the entries after it, so "0:" is an empty
    // mask.
    const QStringList expected = {
        "SetStreamCount(1)",
        "SetMediaTypeList(0;[MJPG|H264];0)",
        "SetResolutionList(0;[1280 x 720|1920 x 1080];0)",
        "SetFpsList(0;[30|25];0)",
        "EnableBps(0;0)",
        "EnableGop(0;0)",
        "EnableFwVersion(0)",
        "SetDeviceName(Cam A)",
        "SetDeviceVidPid(VID_2BDF&PID_0289)",
        "EnableSensor(0)",
        "SetSensorList([])",
        "EnableFlip(0)",
        "EnableMirror(0)",
        "EnableFaceTracking(0)",
        "EnableSoundTracking(0)",
        "EnableHandGesture(0:)",
        "CheckHandGesture(0)",
        "EnableCanvas(0:)",
        "CheckCanvas(0)",
        "EnableSub1Ai(0:)",
        "CheckSub1Ai(0)",
        "EnableMosaic(0:)",
        "CheckMosaic(0)",
        "EnablePip(0)",
        "EnableHideModeSwitch(0)",
        "EnableDoaTest(0)",
        "EnableAudioMode(0;0)",
        "SetAcousticBaffleList([])",
        "EnableNonStitching(0)",
        "CheckNonStitching(0)",
        "EnableFrequency(0)",
        "SetAutoFocusMode(0)",
        kPuCtList,
        "SetFrequency(-1)",
        "EnableStillCapture(0)",
    };
    EXPECT_EQ(rig.view.reportTexts(), expected);
    // No value of an unsupported feature is read.
    for (const std::string& e : rig.model->log()) {
        // Matched anywhere in the entry, so "GetCanvas" also rules out the mask query.
        // "GetSensor(" carries its parenthesis to leave GetSensorList out of the check.
        // GetFrequency is not in this list because it is read for every camera.
        for (const char* getter : {"GetFlip", "GetMirror", "GetPip", "GetSensor(", "GetHandGesture",
                                   "GetCanvas", "GetAudioMode", "GetFactoryTest", "GetAutoFocus"})
            EXPECT_EQ(e.find(getter), std::string::npos) << e;
    }
}

// The counterpart with all features on: three streams, whose preferred formats sit at different
// places in their lists, and values that differ enough for a mixed-up report to show.
TEST(PresenterOpenCamera, GoldenReportOfACameraWithEveryFeature)
{
    Rig rig;
    FakeCameraModel& m = *rig.model;
    rig.scriptPlainCamera(3);
    // Support is a separate answer from the value: a feature marked here but given no value below,
    // such as mirror, is reported as enabled with 0.
    for (const char* q : {"IsSupportFwVersion", "IsSupportSdkVersion", "IsSupportMid",
                          "IsSupportSensor", "IsSupportFlip", "IsSupportMirror",
                          "IsSupportFaceTracking", "IsSupportSoundTracking", "IsSupportHandGesture",
                          "IsSupportCanvas", "IsSupportSub1Ai", "IsSupportMosaic", "IsSupportPip",
                          "IsSupportHideMode", "IsSupportDoaTest", "IsSupportAudioMode",
                          "IsSupportFactoryTest", "IsSupportFrequency", "IsSupportAutoFocus",
                          "IsSupportStillCapture"})
        m.results[q] = 1;
    m.texts = {{"GetFwVersion", "dorvan_rv1126_2.0.0.7"}, {"GetSdkVersion", "zunds 1.0.0"},
               {"GetMid", "MID-42"}, {"GetCameraName", "会议相机"}, {"GetVidPid", "VID_1&PID_2"}};
    m.lists["GetSensorList"] = {"Wide", "Tele"};
    m.results["GetSensor"] = 2;
    m.results["GetFlip"] = 1;
    m.results["GetFaceTracking"] = 1;
    m.results["GetPip"] = 1;
    m.results["GetDoaTest"] = 1;
    // The fake takes the count from the length of the vector, so {1, 0, 1} is reported as
    // "3:1,0,1".
    m.outs["GetHandGestureMask"] = {1, 0, 1};
    m.outs["GetHandGesture"] = {3};
    m.outs["GetCanvasMask"] = {1, 1, 1};
    m.outs["GetCanvas"] = {2};
    m.outs["GetSub1AiMask"] = {1};
    m.outs["GetSub1Ai"] = {1};
    m.outs["GetMosaicMask"] = {1}; // GetMosaic fails: reported as 0
    m.outs["GetAudioModeMask"] = {1, 0};
    m.lists["GetAcousticBaffleList"] = {"360°", "前方"};
    // Three values written by one query, reported in the same order as "SetAudioMode(1;0;2)".
    m.outs["GetAudioMode"] = {1, 0, 2};
    m.outs["GetFactoryTestMask"] = {1};
    m.outs["GetFactoryTest"] = {5};
    m.results["GetFrequency"] = 1;
    m.outs["GetAutoFocusMode"] = {4};
    m.outs["GetAutoFocus"] = {1};
    m.lists["GetStillMediaTypeList"] = {"MJPG"};
    // Three streams with the preferred entries at other places than 0.
    m.lists["GetMediaTypeList:0"] = {"MJPG", "H264", "H265"};
    m.lists["GetMediaTypeList:1"] = {"MJPG", "H264", "H265"};
    m.lists["GetMediaTypeList:2"] = {"MJPG", "H264", "H265"};
    m.lists["GetResolutionList:0"] = {"1280 x 720", "1920 x 1080"};
    // The first stream is to get 1920 x 1080 and the other two 640 x 360 where the list has it.
    // Stream 1 has it at index 1; if the choice of stream 0 were reused, it would give index 0
    // here.
    m.lists["GetResolutionList:1"] = {"1920 x 1080", "640 x 360"};
    // The golden list expects index 0 for stream 2, the entry 1280 x 720.
    m.lists["GetResolutionList:2"] = {"1280 x 720", "640 x 360"};
    m.lists["GetFpsList:0"] = {"30", "25", "15"};
    // Stream 1 lacks its 15: the nearest rate; stream 2 lacks its 10: of two as near, the faster.
    m.lists["GetFpsList:1"] = {"30", "20", "12"};
    // Stream 1 with {30, 20, 12}: 20 is 5 away from 15 and 12 is 3 away, so index 2. Stream 2 with
    // {30, 15, 5}: 15 and 5 are both 5 away from 10, so the faster one, index 1.
    m.lists["GetFpsList:2"] = {"30", "15", "5"};
    // Bit rate and GOP are asked per stream and apart from one another: stream 0 has both, stream
    // 1 the bit rate alone, stream 2 neither.
    m.results["IsSupportBps:0"] = 1;
    m.results["IsSupportGop:0"] = 1;
    m.results["IsSupportBps:1"] = 1;

    rig.presenter->OpenCamera(0);
    // The streams come one after another, each with its formats and its two switches complete
    // before the next begins. The device texts and features follow after the last stream.
    const QStringList expected = {
        "SetStreamCount(3)",
        "SetMediaTypeList(0;[MJPG|H264|H265];1)",
        "SetResolutionList(0;[1280 x 720|1920 x 1080];1)",
        "SetFpsList(0;[30|25|15];1)",
        "EnableBps(0;1)",
        "EnableGop(0;1)",
        "SetMediaTypeList(1;[MJPG|H264|H265];1)",
        "SetResolutionList(1;[1920 x 1080|640 x 360];1)",
        "SetFpsList(1;[30|20|12];2)",
        "EnableBps(1;1)",
        "EnableGop(1;0)",
        "SetMediaTypeList(2;[MJPG|H264|H265];1)",
        "SetResolutionList(2;[1280 x 720|640 x 360];0)",
        "SetFpsList(2;[30|15|5];1)",
        "EnableBps(2;0)",
        "EnableGop(2;0)",
        "SetDeviceFwVersion(dorvan_rv1126_2.0.0.7)",
        "EnableFwVersion(1)",
        "SetDeviceSdkVersion(zunds 1.0.0)",
        "SetDeviceMid(MID-42)",
        "SetDeviceName(会议相机)",
        "SetDeviceVidPid(VID_1&PID_2)",
        "EnableSensor(1)",
        "SetSensorList([Wide|Tele])",
        "UpdateCurrentSensor(2)",
        "EnableFlip(1)",
        "SetFlip(1)",
        "EnableMirror(1)",
        "SetMirror(0)",
        "EnableFaceTracking(1)",
        "CheckFaceTracking(1)",
        "EnableSoundTracking(1)",
        "CheckSoundTracking(0)",
        "EnableHandGesture(3:1,0,1)",
        "CheckHandGesture(3)",
        "EnableCanvas(3:1,1,1)",
        "CheckCanvas(2)",
        "EnableSub1Ai(1:1)",
        "CheckSub1Ai(1)",
        "EnableMosaic(1:1)",
        "CheckMosaic(0)",
        "EnablePip(1)",
        "CheckPip(1)",
        "EnableHideModeSwitch(1)",
        "CheckHideMode(0)",
        "EnableDoaTest(1)",
        "CheckDoaTest(1)",
        "EnableAudioMode(1;0)",
        "SetAcousticBaffleList([360°|前方])",
        "SetAudioMode(1;0;2)",
        "EnableNonStitching(1)",
        "CheckNonStitching(5)",
        "EnableFrequency(1)",
        "SetAutoFocusMode(4)",
        "SetAutoFocus(1)",
        kPuCtList,
        "SetFrequency(1)",
        "EnableStillCapture(1)",
        "SetStillMediaTypeList([MJPG];0)",
    };
    EXPECT_EQ(rig.view.reportTexts(), expected);
    // The chain stored each stream's choice in the model.
    EXPECT_EQ(onlyModel(m.log(), {"SetMediaTypeIndex", "SetResolutionIndex", "SetFpsIndex"}),
              std::vector<std::string>({"SetMediaTypeIndex(0,1)", "SetResolutionIndex(0,1)",
                                        "SetFpsIndex(0,1)", "SetMediaTypeIndex(1,1)",
                                        "SetResolutionIndex(1,1)", "SetFpsIndex(1,2)",
                                        "SetMediaTypeIndex(2,1)", "SetResolutionIndex(2,0)",
                                        "SetFpsIndex(2,1)"}));
}

// The length of the mask decides what is reported. One entry sets the first switch, two entries
// set both, none sets both to 0, and with three the EnableAudioMode report is left out altogether.
// The list and the current mode are sent in all four supported cases.
TEST(PresenterOpenCamera, AudioModeTable)
{
    struct Row {
        const char* name;
        bool supported;
        std::vector<int> mask;
        QStringList expected;
    };
    const Row rows[] = {
        {"unsupported", false, {}, {"EnableAudioMode(0;0)", "SetAcousticBaffleList([])"}},
        {"count 0", true, {}, {"EnableAudioMode(0;0)", "SetAcousticBaffleList([A|B])", "SetAudioMode(1;1;3)"}},
        {"count 1", true, {1}, {"EnableAudioMode(1;0)", "SetAcousticBaffleList([A|B])", "SetAudioMode(1;1;3)"}},
        {"count 2", true, {0, 1}, {"EnableAudioMode(0;1)", "SetAcousticBaffleList([A|B])", "SetAudioMode(1;1;3)"}},
        {"count 3", true, {1, 1, 1}, {"SetAcousticBaffleList([A|B])", "SetAudioMode(1;1;3)"}},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.scriptPlainCamera();
        rig.model->results["IsSupportAudioMode"] = row.supported;
        rig.model->outs["GetAudioModeMask"] = row.mask;
        // Scripted for the unsupported row too. The empty list expected there shows that the
        // presenter does not pass on what the model offers for a feature the camera lacks.
        rig.model->lists["GetAcousticBaffleList"] = {"A", "B"};
        rig.model->outs["GetAudioMode"] = {1, 1, 3};
        rig.presenter->OpenCamera(0);
        EXPECT_EQ(only(rig.view.reportTexts(), {"EnableAudioMode", "SetAcousticBaffleList", "SetAudioMode"}),
                  row.expected)
            << row.name;
    }
}

// The first entry of the mask decides. Where it is missing or 0 on a supporting camera, nothing is
// reported at all; an unsupported feature, in contrast, is reported as switched off with the value
// 0.
TEST(PresenterOpenCamera, FactoryTestTable)
{
    struct Row {
        const char* name;
        bool supported;
        std::vector<int> mask;
        std::vector<int> values; // empty: the value query writes nothing
        QStringList expected;
    };
    const Row rows[] = {
        {"unsupported", false, {}, {}, {"EnableNonStitching(0)", "CheckNonStitching(0)"}},
        {"empty mask", true, {}, {7}, {}},
        {"first option not offered", true, {0, 1}, {7}, {}},
        {"offered", true, {1}, {7}, {"EnableNonStitching(1)", "CheckNonStitching(7)"}},
        {"offered, value unreadable", true, {1, 1}, {}, {"EnableNonStitching(1)", "CheckNonStitching(0)"}},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.scriptPlainCamera();
        rig.model->results["IsSupportFactoryTest"] = row.supported;
        rig.model->outs["GetFactoryTestMask"] = row.mask;
        // Leaving the key out makes the value query write nothing. The last row then expects 0 and
        // not a leftover from memory.
        if (!row.values.empty())
            rig.model->outs["GetFactoryTest"] = row.values;
        rig.presenter->OpenCamera(0);
        EXPECT_EQ(only(rig.view.reportTexts(), {"EnableNonStitching", "CheckNonStitching"}), row.expected)
            << row.name;
    }
}

// The mode is reported in every row, the value just for mode 4. Of the values, 1 counts as on,
// while 2 and an unreadable one become 0.
TEST(PresenterOpenCamera, AutoFocusTable)
{
    struct Row {
        const char* name;
        bool supported;
        std::vector<int> mode;  // empty: the query writes nothing
        std::vector<int> value; // empty: the query writes nothing
        QStringList expected;
    };
    const Row rows[] = {
        {"unsupported", false, {4}, {1}, {"SetAutoFocusMode(0)"}},
        {"mode 3", true, {3}, {1}, {"SetAutoFocusMode(3)"}},
        {"mode unreadable", true, {}, {1}, {"SetAutoFocusMode(0)"}},
        {"mode 4, value 1", true, {4}, {1}, {"SetAutoFocusMode(4)", "SetAutoFocus(1)"}},
        {"mode 4, value 2", true, {4}, {2}, {"SetAutoFocusMode(4)", "SetAutoFocus(0)"}},
        {"mode 4, value unreadable", true, {4}, {}, {"SetAutoFocusMode(4)", "SetAutoFocus(0)"}},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.scriptPlainCamera();
        rig.model->results["IsSupportAutoFocus"] = row.supported;
        // An empty vector in the row means that the key is not set at all, which is how the fake
        // plays a query that writes nothing.
        if (!row.mode.empty())
            rig.model->outs["GetAutoFocusMode"] = row.mode;
        if (!row.value.empty())
            rig.model->outs["GetAutoFocus"] = row.value;
        rig.presenter->OpenCamera(0);
        EXPECT_EQ(only(rig.view.reportTexts(), {"SetAutoFocusMode", "SetAutoFocus"}), row.expected)
            << row.name;
    }
}

// The count comes from the device and cannot be trusted to fit the array. These two cases put it
// above and below the valid range.
TEST(PresenterOpenCamera, MaskCountsOutsideTheArrayAreCut)
{
    Rig rig;
    rig.scriptPlainCamera();
    rig.model->results["IsSupportCanvas"] = 1;
    rig.model->results["IsSupportMosaic"] = 1;
    rig.model->outs["GetCanvasMask"] = {1, 1};
    // Overrides the count that the fake would take from the vector: two entries are written but
    // 1000 are claimed. The report is cut to 64, and the entries after the first two read 0.
    rig.model->results["GetCanvasMask:count"] = 1000;
    rig.model->outs["GetMosaicMask"] = {1};
    // A negative count is reported as 0.
    rig.model->results["GetMosaicMask:count"] = -5;
    rig.presenter->OpenCamera(0);
    const QStringList masks = only(rig.view.reportTexts(), {"EnableCanvas", "EnableMosaic"});
    ASSERT_EQ(masks.size(), 2);
    EXPECT_TRUE(masks[0].startsWith("EnableCanvas(64:1,1,0,")) << masks[0].toStdString();
    EXPECT_EQ(masks[1], "EnableMosaic(0:+rest)");
}

// --- format chain ---

TEST(PresenterFormatChain, PreferredIndexTable)
{
    struct Row {
        int maxIndex;
        QStringList expected;
    };
    // The choice depends on how many streams run. A lone stream takes the first entries. With two
    // or three, stream 0 takes H264, 1920 x 1080 and 25; stream 1 takes H264, 640 x 360 and 15;
    // stream 2 takes H264, 640 x 360 and 10. In the third row the rates give the indexes 1, 2 and
    // 3.
    const Row rows[] = {
        {0, {"SetMediaTypeList(0;[MJPG|H264];0)", "SetResolutionList(0;[640 x 360|1920 x 1080];0)",
             "SetFpsList(0;[30|25|15|10];0)"}},
        {1, {"SetMediaTypeList(0;[MJPG|H264];1)", "SetResolutionList(0;[640 x 360|1920 x 1080];1)",
             "SetFpsList(0;[30|25|15|10];1)", "SetMediaTypeList(1;[MJPG|H264];1)",
             "SetResolutionList(1;[640 x 360|1920 x 1080];0)", "SetFpsList(1;[30|25|15|10];2)"}},
        {2, {"SetMediaTypeList(0;[MJPG|H264];1)", "SetResolutionList(0;[640 x 360|1920 x 1080];1)",
             "SetFpsList(0;[30|25|15|10];1)", "SetMediaTypeList(1;[MJPG|H264];1)",
             "SetResolutionList(1;[640 x 360|1920 x 1080];0)", "SetFpsList(1;[30|25|15|10];2)",
             "SetMediaTypeList(2;[MJPG|H264];1)", "SetResolutionList(2;[640 x 360|1920 x 1080];0)",
             "SetFpsList(2;[30|25|15|10];3)"}},
    };
    for (const Row& row : rows) {
        Rig rig;
        for (int s = 0; s < 3; ++s) {
            const std::string k = std::to_string(s);
            rig.model->lists["GetMediaTypeList:" + k] = {"MJPG", "H264"};
            rig.model->lists["GetResolutionList:" + k] = {"640 x 360", "1920 x 1080"};
            rig.model->lists["GetFpsList:" + k] = {"30", "25", "15", "10"};
        }
        // The argument is the highest index and not a count: 1 runs the chain for streams 0 and 1.
        // It is called directly, without opening a camera, so the reports are those of the chain
        // alone.
        rig.presenter->SetMaxStreamIndex(row.maxIndex);
        EXPECT_EQ(only(rig.view.reportTexts(), {"SetMediaTypeList", "SetResolutionList", "SetFpsList"}),
                  row.expected)
            << row.maxIndex;
    }
}

// Three kinds of refusal: a step within one stream, the stream count itself, and a negative index.
TEST(PresenterFormatChain, FailuresEndTheirStepAndTheNextStreamStillRuns)
{
    Rig rig;
    rig.scriptPlainCamera();
    // A refused media type ends stream 0 after its message: no resolutions, rates or switches
    // follow for it. Stream 1 starts afresh.
    rig.model->results["SetMediaTypeIndex:fail:0"] = 1;
    // A refused rate comes last in its chain, so the message is added and the bit rate and GOP
    // switches of stream 1 are still reported. Its list {30, 25} has no 15, and 25 is the nearest,
    // hence index 1.
    rig.model->results["SetFpsIndex:fail:1"] = 1;
    rig.presenter->SetMaxStreamIndex(1);
    EXPECT_EQ(rig.view.reportTexts(),
              QStringList({"SetMediaTypeList(0;[MJPG|H264];1)", "ShowMessage(设置视频格式失败)",
                           "SetMediaTypeList(1;[MJPG|H264];1)", "SetResolutionList(1;[1280 x 720|1920 x 1080];0)",
                           "SetFpsList(1;[30|25];1)", "ShowMessage(设置帧率失败)", "EnableBps(1;0)",
                           "EnableGop(1;0)"}));

    // When the model refuses the stream count, one message is sent and no stream is touched.
    Rig refused;
    refused.model->results["SetMaxStreamIndex:fail"] = 1;
    refused.presenter->SetMaxStreamIndex(2);
    EXPECT_EQ(refused.view.reportTexts(), QStringList({"ShowMessage(设置码流失败)"}));

    // The index -1 reaches the model and is accepted, but there is no stream to run, so neither a
    // report nor a further query follows.
    Rig negative;
    negative.presenter->SetMaxStreamIndex(-1);
    EXPECT_TRUE(negative.view.reports().empty());
    EXPECT_EQ(negative.model->log(), std::vector<std::string>({"SetMaxStreamIndex(-1)"}));
}

// The still picture formats form a chain of their own: an accepted media type brings the
// resolution list, and an accepted resolution brings the rate list. A refusal sends a message and
// brings no next list.
TEST(PresenterFormatChain, StillPinChainReportsAndStops)
{
    Rig rig;
    rig.model->lists["GetStillResolutionList"] = {"1920 x 1080"};
    rig.model->lists["GetStillFpsList"] = {"5"};
    rig.presenter->SetStillMediaType(0); // refused by the model
    // The still setters fail unless scripted to succeed, so the same call that was refused above
    // now goes through.
    rig.model->results["SetStillMediaTypeIndex"] = 1;
    rig.model->results["SetStillResolutionIndex"] = 1;
    rig.presenter->SetStillMediaType(0);
    rig.presenter->SetStillResolution(0);
    rig.presenter->SetStillFps(0); // refused
    EXPECT_EQ(rig.view.reportTexts(),
              QStringList({"ShowMessage(设置视频格式失败)", "SetStillResolutionList([1920 x 1080];0)",
                           "SetStillFpsList([5];0)", "ShowMessage(设置帧率失败)"}));
}

// --- preview start ---

TEST(PresenterStartPreview, WindowsKeepTheirStreamPositionsAndRecordsAreReused)
{
    // Follows the window records over several starts. The model gets a vector whose position is
    // the stream index, with a null pointer where a stream has no window, and the records behind
    // the pointers are kept and refreshed instead of being made anew.
    Rig rig;
    TestCameraView view1(1), view2(2);
    rig.view.setNativeWindow(100, 640, 360);
    view2.setNativeWindow(300, 320, 180);
    // Registered in the order 2, 0, 1 on purpose: the positions must come from the stream index
    // and not from the order of registration.
    rig.presenter->RegisterView(2, &view2);
    rig.presenter->RegisterView(0, &rig.view);
    rig.presenter->RegisterView(1, &view1);
    rig.model->results["StartPreview"] = 1;
    rig.model->results["GetMaxStreamIndex"] = 2;
    rig.model->results["IsSupportSetFps:0"] = 1;
    rig.model->results["IsSupportSetFps:2"] = 1;

    rig.presenter->StartPreview();
    // The size is asserted first because the next lines index the vector. Stream 1 has a view but
    // no window; its null entry keeps stream 2 at position 2.
    ASSERT_EQ(rig.model->lastWindows.size(), 3u);
    IWindow* w0 = rig.model->lastWindows[0];
    IWindow* w2 = rig.model->lastWindows[2];
    ASSERT_NE(w0, nullptr);
    EXPECT_EQ(rig.model->lastWindows[1], nullptr);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(w0->hwnd, 100u);
    EXPECT_EQ(w0->width, 640);
    EXPECT_EQ(w0->height, 360);
    EXPECT_EQ(w2->hwnd, 300u);
    // Stream 1 does not support the rate switch and gets no report, not even one with 0.
    EXPECT_EQ(only(rig.view.reportTexts(), {"EnableSetFps", "ShowMessage"}),
              QStringList({"EnableSetFps(0;1)", "EnableSetFps(2;1)"}));
    EXPECT_EQ(rig.model->statsCallback, &CCameraPresenter::OnVideoStats);
    // Each registered view was asked once, for its own stream, in ascending order.
    EXPECT_EQ(only(rig.view.reportTexts(), {"GetPreviewObject"}), QStringList({"GetPreviewObject(0)"}));
    EXPECT_EQ(view1.reportTexts(), QStringList({"GetPreviewObject(1)"}));
    EXPECT_EQ(view2.reportTexts(), QStringList({"GetPreviewObject(2)"}));

    // A later start refreshes the same records in place.
    rig.view.setNativeWindow(101, 1280, 720);
    // The new size is written into the existing record, so the pointer taken from the first start
    // shows 400 at once, without another start.
    rig.presenter->SetPreviewSize(2, 400, 200);
    EXPECT_EQ(w2->width, 400);
    rig.presenter->SetPreviewSize(7, 1, 1); // no entry: nothing happens
    rig.presenter->StopPreview();
    rig.presenter->StartPreview();
    ASSERT_EQ(rig.model->lastWindows.size(), 3u);
    // The same addresses come back with new contents. A pointer kept from an earlier start
    // therefore stays valid and shows the current window.
    EXPECT_EQ(rig.model->lastWindows[0], w0);
    EXPECT_EQ(w0->hwnd, 101u);
    EXPECT_EQ(w0->width, 1280);
    EXPECT_EQ(rig.model->lastWindows[2], w2);
    // A start asks the view again and takes over its answer, so the 400 set above is replaced by
    // the view's own 320.
    EXPECT_EQ(w2->width, 320);

    // Registering another view for a stream replaces the view and keeps the record.
    TestCameraView view2b(2);
    view2b.setNativeWindow(302, 10, 10);
    rig.presenter->RegisterView(2, &view2b);
    // Emptied so that any report seen afterwards would mean the replaced view was still being
    // asked.
    view2.clear();
    rig.presenter->StartPreview();
    EXPECT_TRUE(view2.reports().empty());
    EXPECT_EQ(rig.model->lastWindows[2], w2);
    EXPECT_EQ(w2->hwnd, 302u);

    // A view that has no window this time leaves its stream's place empty.
    view2b.setNativeWindow(0, 0, 0);
    rig.presenter->StartPreview();
    // The record of stream 2 is left out of the vector, not passed on with an empty window; stream
    // 0 keeps its record.
    EXPECT_EQ(rig.model->lastWindows, std::vector<IWindow*>({w0, nullptr, nullptr}));
}

TEST(PresenterStartPreview, FailedStartSendsOneMessageAndNoFrameRateSwitch)
{
    Rig rig;
    // The rate switch is scripted as supported, so its absence from the reports is due to the
    // failed start and not to the camera.
    rig.model->results["IsSupportSetFps:0"] = 1;
    rig.presenter->RegisterView(0, &rig.view); // no native window
    rig.presenter->StartPreview();
    EXPECT_EQ(rig.model->lastWindows, std::vector<IWindow*>(3, nullptr));
    EXPECT_EQ(only(rig.view.reportTexts(), {"EnableSetFps", "ShowMessage"}),
              QStringList({"ShowMessage(open failed)"}));
}

TEST(PresenterStartPreview, AStartWhileThePreviewRunsIsNoFailure)
{
    Rig rig;
    // StartPreview is not scripted and would fail if it were called. The presenter must therefore
    // ask IsPreviewing first and leave both the start and the message out.
    rig.model->results["IsPreviewing"] = 1;
    rig.presenter->RegisterView(0, &rig.view);
    rig.presenter->StartPreview();
    EXPECT_TRUE(only(rig.view.reportTexts(), {"ShowMessage"}).isEmpty());
    for (const std::string& entry : rig.model->log())
        EXPECT_NE(entry.rfind("StartPreview", 0), 0u) << entry;
}

// --- statistics, photos, sliders, recording ---

TEST(PresenterStatistics, TextTable)
{
    struct Row {
        int stream;
        const char* media;
        int width, height;
        double fps, bps;
        const char* expected;
    };
    // The text is stream, format, size, rate and data rate, with the last two given twice. Both
    // are rounded: 14.6 becomes 15 and 1023.5 becomes 1024. The row with "%1%2" as its format
    // checks that text which looks like a placeholder is kept as it is.
    const Row rows[] = {
        {0, "H264", 1920, 1080, 30, 512, "0.H264.1920x1080.30.512KB/S.30.512KB/S"},
        {2, "H264", 640, 360, 14.6, 1023.5, "2.H264.640x360.15.1024KB/S.15.1024KB/S"},
        {1, "MJPG", 1280, 720, 0, 0, "1.MJPG.1280x720.0.0KB/S.0.0KB/S"},
        {0, "%1%2", 2, 2, 1, 1, "0.%1%2.2x2.1.1KB/S.1.1KB/S"},
    };
    Rig rig;
    for (const Row& row : rows) {
        rig.view.clear();
        // Called from another thread, as frames are. The first argument, 7, differs from all the
        // stream numbers and must not appear in the text.
        std::thread frameThread([&] {
            CCameraPresenter::OnVideoStats(7, row.stream, QString::fromUtf8(row.media), row.width,
                                           row.height, row.fps, row.bps);
        });
        frameThread.join();
        // The expected text goes in with the last arg(), so the placeholders it may contain are
        // not filled again.
        EXPECT_EQ(rig.view.reportTexts(),
                  QStringList({QString("SetVideoInfo(%1;%2)").arg(row.stream).arg(row.expected)}));
    }
}

// Stands in for the program that would open the photo. QDesktopServices calls the handler by its
// name through the meta-object, which is why the class needs Q_OBJECT, open must be a slot, and
// the moc output is included at the end of the file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
    std::vector<std::thread::id> threads;
public slots:
    void open(const QUrl& url)
    {
        urls.push_back(url);
        // Noted so that the test can tell on which thread the opening happened.
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(PresenterPhotos, ResultTable)
{
    Rig rig;
    UrlCatcher catcher;
    // Redirects the file scheme to the catcher for the whole process, so no real viewer starts. It
    // is taken back below while the catcher still lives.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // The three results together must give one opened file and one message.
    for (int result : {0, 1, 2}) {
        std::thread still([&] { CCameraPresenter::OnPhotoResult(result, "/tmp/oskora photo.jpg"); });
        still.join();
    }
    // The photo opens on the GUI thread once its event loop runs, never on the capture thread.
    EXPECT_TRUE(catcher.urls.empty());
    ASSERT_TRUE(processEventsUntil([&] { return !catcher.urls.empty(); }));
    // One more pass, so that a second opening still in the queue would be counted by the size
    // check below.
    QCoreApplication::processEvents();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile("/tmp/oskora photo.jpg"));
    EXPECT_EQ(catcher.threads[0], std::this_thread::get_id());
    EXPECT_EQ(rig.view.reportTexts(),
              QStringList({"ShowMessage(静态拍照失败：不支持YUY2格式数据保持为JPG，需要在SampleCameraModel "
                           "FuVideoPreviewCallback2中自行实现)"}));
}

// Every request gets one answer, even when the camera has nothing to say, so the view is not left
// waiting for a slider.
TEST(PresenterSliders, InitSliderAnswersOncePerRequest)
{
    Rig rig;
    rig.model->results["PuCtGetRange:0"] = 1;
    // Supported, minimum -64, maximum 64, step 1, default 0, then a flag. The report takes the
    // limits and the step from here and the position, 10, from PuCtGet; the default is not in it.
    rig.model->outs["PuCtGetRange:0"] = {1, -64, 64, 1, 0, 1};
    rig.model->results["PuCtGet:0"] = 1;
    rig.model->outs["PuCtGet:0"] = {10, 1};
    rig.model->results["PuCtGetRange:15"] = 1;
    // The range query succeeds but its first value says unsupported. The answer is all zeros, the
    // same as for the query of type 16 that fails.
    rig.model->outs["PuCtGetRange:15"] = {0, 0, 0, 0, 0, 0};
    // type 16: no camera, the range query fails and writes nothing

    rig.presenter->InitSlider(0);
    rig.presenter->InitSlider(15);
    rig.presenter->InitSlider(16);
    EXPECT_EQ(rig.view.reportTexts(),
              QStringList({"InitSlider(0;1;-64;64;1;10;1;1)", "InitSlider(15;0;0;0;0;0;0;0)",
                           "InitSlider(16;0;0;0;0;0;0;0)"}));
    // The current value is read for type 0 alone: without a usable range the presenter does not
    // ask for it.
    EXPECT_EQ(onlyModel(rig.model->log(), {"PuCtGet("}), std::vector<std::string>({"PuCtGet(0)"}));
}

TEST(PresenterSliders, ValueAutoAndResetWrites)
{
    struct Row {
        const char* name;
        std::function<void(CCameraPresenter&)> act;
        bool rangeOk;
        bool getOk;
        std::vector<std::string> writes;
        QStringList reports;
    };
    // The third number of a write is the automatic mark. A value from the slider is written as
    // manual and cut to the range, 100 to 64 and -100 to -64; without a range nothing is written.
    // Switching to automatic writes the current value 20 again with the mark set, so it needs a
    // readable value. A reset writes the default 5 first as manual and then as automatic, and
    // moves the slider to it.
    const Row rows[] = {
        {"value inside the range", [](CCameraPresenter& p) { p.SetPuCtPropertyValue(0, 10); }, true, true,
         {"PuCtSet(0,10,0)"}, {}},
        {"value at the minimum", [](CCameraPresenter& p) { p.SetPuCtPropertyValue(0, -64); }, true, true,
         {"PuCtSet(0,-64,0)"}, {}},
        {"value above the range", [](CCameraPresenter& p) { p.SetPuCtPropertyValue(0, 100); }, true, true,
         {"PuCtSet(0,64,0)"}, {}},
        {"value below the range", [](CCameraPresenter& p) { p.SetPuCtPropertyValue(0, -100); }, true, true,
         {"PuCtSet(0,-64,0)"}, {}},
        {"value without a range", [](CCameraPresenter& p) { p.SetPuCtPropertyValue(0, 10); }, false, true,
         {}, {}},
        {"auto keeps the value", [](CCameraPresenter& p) { p.SetPuCtPropertyAuto(0, true); }, true, true,
         {"PuCtSet(0,20,1)"}, {}},
        {"auto without a readable value", [](CCameraPresenter& p) { p.SetPuCtPropertyAuto(0, true); }, true,
         false, {}, {}},
        {"reset to the default", [](CCameraPresenter& p) { p.ResetPuCtProperty(0); }, true, true,
         {"PuCtSet(0,5,0)", "PuCtSet(0,5,1)"}, {"SetSliderPos(5)"}},
        {"reset unsupported", [](CCameraPresenter& p) { p.ResetPuCtProperty(0); }, false, true, {}, {}},
    };
    for (const Row& row : rows) {
        Rig rig;
        // The fifth value, 5, is the default that the reset row expects. It differs from the
        // current value 20, so a reset that wrote the wrong one would be noticed.
        if (row.rangeOk) {
            rig.model->results["PuCtGetRange:0"] = 1;
            rig.model->outs["PuCtGetRange:0"] = {1, -64, 64, 1, 5, 1};
        }
        if (row.getOk) {
            rig.model->results["PuCtGet:0"] = 1;
            rig.model->outs["PuCtGet:0"] = {20, 0};
        }
        // The act takes the presenter by reference, so one row can be run on a fresh rig without
        // sharing any state with the row before.
        row.act(*rig.presenter);
        EXPECT_EQ(onlyModel(rig.model->log(), {"PuCtSet"}), row.writes) << row.name;
        EXPECT_EQ(rig.view.reportTexts(), row.reports) << row.name;
    }
}

TEST(PresenterRecording, StartRecordRegistersTheVolumeRelayFirstAndReportsTheResult)
{
    for (bool started : {false, true}) {
        Rig rig;
        rig.model->results["StartRecord"] = started;
        EXPECT_EQ(rig.presenter->StartRecord("/tmp/录像.mp4"), started);
        // The volume callback is set before the recording starts, so the first levels already have
        // a receiver. It is set in the failing case as well.
        EXPECT_EQ(rig.model->log(),
                  std::vector<std::string>({"SetVolumeCallback()", "StartRecord(/tmp/录像.mp4)"}));
        ASSERT_EQ(rig.model->volumeCallback, &CCameraPresenter::OnVolumeLevel);
        std::thread audio([&] { rig.model->volumeCallback(42); });
        audio.join();
        EXPECT_EQ(rig.view.reportTexts(), QStringList({"SetVolume(42)"}));
    }
}

// The result of StopRecord is passed on as it is, and the level is set back to 0 in both cases. A
// failed stop adds no message of its own; the text for the user comes through the model's message
// callback.
TEST(PresenterRecording, StopRecordAnswersTheModelsResultAndFailuresReachTheView)
{
    for (bool completed : {false, true}) {
        Rig rig;
        rig.model->results["Init"] = 1;
        ASSERT_TRUE(rig.presenter->Init());
        rig.view.clear();
        rig.model->results["StopRecord"] = completed;
        EXPECT_EQ(rig.presenter->StopRecord(), completed);
        EXPECT_EQ(rig.view.reportTexts(), QStringList({"SetVolume(0)"}));
    }
    // The model's message of a failed recording, on the thread that found the failure.
    Rig rig;
    // Init is what registers the message callback, so it has to run before the callback can be
    // called.
    rig.model->results["Init"] = 1;
    ASSERT_TRUE(rig.presenter->Init());
    rig.view.clear();
    ASSERT_EQ(rig.model->messageCallback, &CCameraPresenter::OnModelMessage);
    std::thread frames([&] { rig.model->messageCallback(QString::fromUtf8("录像失败：写入文件出错")); });
    frames.join();
    EXPECT_EQ(rig.view.reportTexts(), QStringList({"ShowMessage(录像失败：写入文件出错)"}));
}

TEST(PresenterRecording, StopPreviewEndsTheRecordingAndZeroesTheLevelFirst)
{
    Rig rig;
    // No recording was started, and the model is still asked to stop one. Its answer is false
    // here, which neither holds up the stop of the preview nor leads to a message. The recording
    // goes first because it takes its pictures from the preview.
    rig.presenter->StopPreview();
    EXPECT_EQ(rig.model->log(), std::vector<std::string>({"StopRecord()", "StopPreview()"}));
    EXPECT_EQ(rig.view.reportTexts(), QStringList({"SetVolume(0)"}));
}

// The record clock's microphone mark asks on the GUI thread while a preview start may hold the
// presenter for long: the answer does not wait for it.
TEST(PresenterRecording, WhetherTheRecordingHasSoundIsAnsweredWhileAStartHoldsThePresenter)
{
    Rig rig;
    rig.model->results["IsRecordingSound"] = 1;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool inside = false;
    bool release = false;
    // The fake calls this from inside its StartPreview, while the presenter is in the middle of
    // the operation. The wait keeps it there until release is set.
    rig.model->onCall = [&](const std::string& e) {
        if (e.rfind("StartPreview(", 0) != 0)
            return;
        std::unique_lock<std::mutex> lock(holdMutex);
        inside = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return release; });
    };
    std::thread start([&] { rig.presenter->StartPreview(); });
    {
        std::unique_lock<std::mutex> lock(holdMutex);
        ASSERT_TRUE(holdChanged.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    // The launch policy async forces a thread of its own. With the default policy the call could
    // be deferred until get(), and wait_for would then not report it as ready.
    auto answer = std::async(std::launch::async, [&] { return rig.presenter->IsRecordingSound(); });
    const bool answered = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    {
        // The start is released whether or not the answer came, and the result is judged
        // afterwards. Otherwise an answer that does block would leave both threads waiting for
        // good.
        std::lock_guard<std::mutex> lock(holdMutex);
        release = true;
        holdChanged.notify_all();
    }
    start.join();
    EXPECT_TRUE(answered) << "the answer waited for the preview start";
    EXPECT_TRUE(answer.get());
    // The hook refers to the mutex and flags, which are destroyed before the rig, while the rig's
    // teardown still calls into the model.
    rig.model->onCall = nullptr;
}

// --- forwarding and the AI exclusivity ---

TEST(PresenterForwarding, AiFeaturesExcludeOneAnother)
{
    struct Feature {
        const char* name;
        std::function<void(CCameraPresenter&, bool)> set;
        std::string off;
        std::string on;
    };
    // The order of this table is also the order in which the presenter switches the features off.
    // Each entry holds the log text for off and for on, with a value other than 1 where the
    // feature takes a number.
    const std::vector<Feature> features = {
        {"face", [](CCameraPresenter& p, bool on) { p.SetFaceTracking(on); }, "SetFaceTracking(0)", "SetFaceTracking(1)"},
        {"sound", [](CCameraPresenter& p, bool on) { p.SetSoundTracking(on); }, "SetSoundTracking(0)", "SetSoundTracking(1)"},
        {"hand", [](CCameraPresenter& p, bool on) { p.SetHandGesture(on ? 4 : 0); }, "SetHandGesture(0)", "SetHandGesture(4)"},
        {"canvas", [](CCameraPresenter& p, bool on) { p.SetCanvas(on ? 2 : 0); }, "SetCanvas(0)", "SetCanvas(2)"},
        {"sub1", [](CCameraPresenter& p, bool on) { p.SetSub1Ai(on ? 1 : 0); }, "SetSub1Ai(0)", "SetSub1Ai(1)"},
        {"mosaic", [](CCameraPresenter& p, bool on) { p.SetMosaic(on ? 1 : 0); }, "SetMosaic(0)", "SetMosaic(1)"},
    };
    for (size_t i = 0; i < features.size(); ++i) {
        for (bool on : {true, false}) {
            Rig rig; // every model setter answers false here: a failure stops nothing
            features[i].set(*rig.presenter, on);
            std::vector<std::string> expected;
            // All other features are switched off first and the chosen one is written last. For
            // the hand gesture that is face, sound, canvas, sub1 and mosaic with 0, then
            // "SetHandGesture(4)". The same holds when the chosen feature is itself being switched
            // off.
            for (size_t j = 0; j < features.size(); ++j) {
                if (j != i)
                    expected.push_back(features[j].off);
            }
            expected.push_back(on ? features[i].on : features[i].off);
            EXPECT_EQ(rig.model->log(), expected) << features[i].name << " " << on;
            EXPECT_TRUE(rig.view.reports().empty());
        }
    }
}

TEST(PresenterForwarding, PlainOperationsReachTheirModelOperationUnchanged)
{
    struct Row {
        std::function<void(CCameraPresenter&)> act;
        std::vector<std::string> log;
    };
    // Most rows are a plain pass-through; a few do more. A null path for GrabFrame does not reach
    // the model. ToggleSoundTracking reads the state and writes its opposite, without switching
    // the other AI features off as SetSoundTracking does. StartAudioTest sets the volume callback
    // first, as a recording does. The two Reserved calls do nothing.
    const Row rows[] = {
        {[](CCameraPresenter& p) { p.SetBps(1, 300); }, {"SetBps(1,300)"}},
        {[](CCameraPresenter& p) { p.SetGop(2, 50); }, {"SetGop(2,50)"}},
        {[](CCameraPresenter& p) { p.SetFlip(true); }, {"SetFlip(1)"}},
        {[](CCameraPresenter& p) { p.SetMirror(false); }, {"SetMirror(0)"}},
        {[](CCameraPresenter& p) { p.SetAutoFocus(3); }, {"SetAutoFocus(3)"}},
        {[](CCameraPresenter& p) { p.SetPip(true); }, {"SetPip(1)"}},
        {[](CCameraPresenter& p) { p.SetHideMode(true); }, {"SetHideMode(1)"}},
        {[](CCameraPresenter& p) { p.SetDoaTest(true); }, {"SetDoaTest(1)"}},
        {[](CCameraPresenter& p) { p.SetSensor(2); }, {"SetSensor(2)"}},
        {[](CCameraPresenter& p) { p.SetAudioMode(1, 0, 4); }, {"SetAudioMode(1,0,4)"}},
        {[](CCameraPresenter& p) { p.SetFactoryTest(7); }, {"SetFactoryTest(1;7)"}},
        {[](CCameraPresenter& p) { p.SetFrequency(1); }, {"SetFrequency(1)"}},
        {[](CCameraPresenter& p) { p.SetRecordKeepAudio(true); }, {"SetRecordKeepAudio(1)"}},
        {[](CCameraPresenter& p) { p.SelectAudioInput(0); }, {"SelectAudioInput(0)"}},
        {[](CCameraPresenter& p) { p.CaptureStillImage(); }, {"CaptureStillImage()"}},
        {[](CCameraPresenter& p) { p.OpenOutputFolder(); }, {"OpenOutputFolder()"}},
        {[](CCameraPresenter& p) { p.PlayAudioTest(); }, {"PlayAudioTest()"}},
        {[](CCameraPresenter& p) { p.ShowDeviceSettingsPages(); }, {"DoModalDeviceSettingsPages()"}},
        {[](CCameraPresenter& p) { p.ShowImageSettingsPages(); }, {"DoModalImageSettingsPages()"}},
        {[](CCameraPresenter& p) { p.GrabFrame("/tmp/照片.jpg"); }, {"GrabFrame(/tmp/照片.jpg)"}},
        {[](CCameraPresenter& p) { p.GrabFrame(nullptr); }, {}},
        {[](CCameraPresenter& p) { p.ToggleSoundTracking(); }, {"GetSoundTracking()", "SetSoundTracking(1)"}},
        {[](CCameraPresenter& p) { p.StartAudioTest(); }, {"SetVolumeCallback()", "StartAudioTest()"}},
        {[](CCameraPresenter& p) { p.Reserved15(); p.Reserved22(); }, {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // A fresh rig for every row, so the log holds the calls of that row alone and can be
        // compared whole.
        Rig rig;
        rows[i].act(*rig.presenter);
        EXPECT_EQ(rig.model->log(), rows[i].log) << "row " << i;
    }
}

TEST(PresenterForwarding, CameraStateIsSentOnlyWhenItChanges)
{
    Rig rig;
    // A new presenter already stands at state 0, so this first call changes nothing and is not
    // sent; neither is the second of the two calls with 2.
    rig.presenter->SetCameraState(0);
    rig.presenter->SetCameraState(2);
    rig.presenter->SetCameraState(2);
    rig.presenter->StopAudioTest();
    EXPECT_EQ(rig.view.reportTexts(), QStringList({"SetCameraState(2)", "SetVolume(0)"}));
}

TEST(PresenterForwarding, VersionTextsAndGettersComeFromTheModel)
{
    Rig rig;
    rig.model->texts["GetSdkVersion"] = "zunds 1.0.0 zunconvert 1.0.0";
    rig.model->texts["GetFwVersion"] = "dorvan_rv1126_2.0.0.7";
    rig.model->results["GetSensor"] = 3;
    rig.model->results["GetPip"] = 1;
    // The version texts go to the view as messages and are not returned to the caller.
    rig.presenter->ShowSdkVersion();
    rig.presenter->ShowFwVersion();
    EXPECT_EQ(rig.presenter->GetSensor(), 3);
    EXPECT_TRUE(rig.presenter->GetPip());
    // Asked before and after the script is changed: the answer comes from the model each time and
    // is not remembered by the presenter.
    EXPECT_FALSE(rig.presenter->IsRecordingSound());
    rig.model->results["IsRecordingSound"] = 1;
    EXPECT_TRUE(rig.presenter->IsRecordingSound());
    EXPECT_FALSE(rig.presenter->GetHideMode());
    EXPECT_FALSE(rig.presenter->GetDoaTest());
    EXPECT_EQ(rig.view.reportTexts(), QStringList({"ShowMessage(zunds 1.0.0 zunconvert 1.0.0)",
                                                   "ShowMessage(dorvan_rv1126_2.0.0.7)"}));
}

} // namespace

#include "presenter_test.moc"
