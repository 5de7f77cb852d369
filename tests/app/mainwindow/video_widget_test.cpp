// VideoWidget against a logging presenter (and, for the format chain and the start order,
// the real presenter over a scripted model): the presenter's lifecycle, preview starts on
// the thread pool, camera lists and the restart rule, the report signals, the commands and
// the native window handed to the renderer.

#include "CameraPresenter.h"
#include "GuiTest.h"
#include "VideoWidget.h"
#include "fake_camera_model.h"
#include "fake_presenter.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

// argText copies each mask element into a qint32, so a wider element type would be cut short there
// without notice. The build stops here instead.
static_assert(sizeof(FeatureMask::value_type) == 4, "feature masks carry 32-bit values");

namespace {

using Entries = std::vector<std::string>;

// The overload is picked by the signal's argument type, so a bool is logged as "true" or "false"
// here, while the fake presenter logs its own bool arguments as 1 or 0. The overloads have to
// stand above watch: for int and bool, the template finds just those declared before it.
QString argText(int v) { return QString::number(v); }
QString argText(bool v) { return v ? "true" : "false"; }
QString argText(const QString& s) { return s; }
QString argText(const QStringList& l) { return "[" + l.join("|") + "]"; }
// Masks get braces where string lists get brackets, so the two can be told apart in the log. The
// values 1, 0, 1, 1 become "{1,0,1,1}" and an empty mask becomes "{}".
QString argText(const FeatureMask& m)
{
    QStringList parts;
    for (qint32 v : m)
        parts << QString::number(v);
    return "{" + parts.join(",") + "}";
}

// Logs each emission of signal as "emit:name(args)" on the emitting thread.
template <typename... Args>
void watch(VideoWidget* view, void (VideoWidget::*signal)(Args...), const char* name,
           const std::shared_ptr<CallLog>& log)
{
    // The direct connection writes the entry before the emit returns, so emissions and presenter
    // calls stand in one log in the order they happened. A queued slot would add its entry late
    // and break the sequences that the tests compare. The view is also the context object, so the
    // connection ends with it.
    QObject::connect(
        view, signal, view,
        [log, name](Args... args) {
            // A signal without arguments expands to an empty list and is logged as
            // "emit:sigVideoReady()". Both markers are filled in one call, so a percent sign
            // inside an argument is not taken for a marker.
            const QStringList parts{argText(args)...};
            log->add(QString("emit:%1(%2)").arg(name, parts.join(",")).toStdString());
        },
        Qt::DirectConnection);
}

// Needs locals named view and log where it is used. The stringised signal name is a literal, so
// the pointer that the slot in watch keeps stays valid for the whole run.
#define WATCH(sig) watch(view, &VideoWidget::sig, #sig, log)

// A signal left out here never reaches the log, and tests that compare the whole log would then
// pass although it was emitted. A new signal of the view belongs here as well as in the list of
// SignalsAreDeclaredWithTheirArgumentTypes.
void watchAll(VideoWidget* view, const std::shared_ptr<CallLog>& log)
{
    WATCH(sigVideoInfo);
    WATCH(sigVideoReady);
    WATCH(sensorSupportChanged);
    WATCH(getSensorList);
    WATCH(setCurrentSensor);
    WATCH(enableHideMode);
    WATCH(sigEnableHandGesture);
    WATCH(checkedHandGesture);
    WATCH(sigEnableCanvas);
    WATCH(sigCheckedCanvas);
    WATCH(sigCameraState);
    WATCH(sigCameraListReady);
    WATCH(sigStreamCountReady);
    WATCH(sigResolutionListReady);
    WATCH(sigMediaTypeListReady);
    WATCH(sigFPSListReady);
    WATCH(sigEnableBps);
    WATCH(sigEnableGop);
    WATCH(sigEnableFaceTracking);
    WATCH(sigEnableSoundTracking);
    WATCH(sigCheckFaceTracking);
    WATCH(sigCheckSoundTracking);
    WATCH(sigEnablePip);
    WATCH(sigCheckPip);
    WATCH(sigEnableMosaic);
    WATCH(sigCheckMosaic);
    WATCH(sigEnableSub1Ai);
    WATCH(sigCheckSub1Ai);
    WATCH(sigEnableNonStitching);
    WATCH(sigCheckHideMode);
    WATCH(sigCheckNonStitching);
    WATCH(sigDeviceName);
    WATCH(sigDeviceMan);
    WATCH(sigDevicePIDVID);
    WATCH(sigDeviceMID);
    WATCH(sigDeviceFWVersion);
    WATCH(sigDeviceXuVersion);
    WATCH(sigDeviceSDKVersion);
    WATCH(sigEnableFrequency);
    WATCH(sigSetFrequency);
    WATCH(sigEnableAudioMode);
    WATCH(sigAcousticBaffle);
    WATCH(sigSetAudioMode);
    WATCH(sigPuCtPropertyList);
    WATCH(sigInitSlider);
    WATCH(sigSetSliderPos);
    WATCH(sigAudioList);
    WATCH(sigSetProgressVolume);
    WATCH(sigUpdateCameraList);
    WATCH(sigEnableFlip);
    WATCH(sigSetFlip);
    WATCH(sigEnableMirror);
    WATCH(sigSetMirror);
    WATCH(sigRecordFailed);
    WATCH(sigRecordSoundChanged);
    WATCH(sigStreamRateKept);
}

// Counts whole entries and not prefixes, so the argument list has to be given:
// "emit:sigVideoReady()" matches, "emit:sigVideoReady" does not. The count runs over a local copy,
// because starts may add entries from the pool thread meanwhile.
int countOf(const std::shared_ptr<CallLog>& log, const std::string& entry)
{
    const Entries entries = log->entries();
    return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

// The entries that start with one of the prefixes, in order.
Entries only(const Entries& entries, const std::vector<std::string>& prefixes)
{
    // The break keeps an entry once even if several prefixes fit it. Emissions begin with "emit:",
    // so the prefix "StartPreview" selects the presenter call alone. An entry shorter than the
    // prefix does not match.
    Entries kept;
    for (const std::string& e : entries) {
        for (const std::string& p : prefixes) {
            if (e.compare(0, p.size(), p) == 0) {
                kept.push_back(e);
                break;
            }
        }
    }
    return kept;
}

// The log of one start whose Init fails. No camera list is reported and no camera opened, yet the
// run goes on through StartPreview and still ends with sigVideoReady. That last entry therefore
// marks the end of a start, not its success.
const Entries kInitRun = {"Uninit()", "Init()", "SetRecordKeepAudio(1)", "SelectAudioInput(0)",
                          "SetMaxStreamIndex(0)", "StartPreview()", "emit:sigVideoReady()"};
// The log of a start after an Init that succeeded: the steps from Uninit to SetMaxStreamIndex are
// left out until something asks for a restart.
const Entries kStartOnlyRun = {"StartPreview()", "emit:sigVideoReady()"};

// Puts a logging presenter behind the views and collects its calls and the views' signals in one
// log. The factory has to be in place before the first makeView, since creating the first view is
// what makes the presenter. Tests drive a view, wait for the pool thread through the log and
// compare the entries.
class ViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The view code owns the presenter and destroys it when a view is deleted, so fake is a
        // borrowed pointer: after the first view's deletion it dangles until another view has been
        // made. The lambda holds this fixture, which is why TearDown takes the factory away again.
        VideoWidget::setPresenterFactory([this](ICameraView* mainView) -> ICameraPresenter* {
            ++presentersMade;
            fake = new FakePresenter(mainView, log);
            return fake;
        });
        stage.setObjectName("stage");
        stage.setAttribute(Qt::WA_StyledBackground);
        stage.setStyleSheet("QWidget#stage{background:#000000;}");
        stage.setWindowFlag(Qt::FramelessWindowHint);
        stage.setGeometry(40, 40, 760, 460);
    }

    // The views are deleted here, before the stage would do it, so that the release of the
    // presenter can be checked while the fixture is whole. Searching direct children alone keeps a
    // nested view from being deleted twice, once by its parent and once by the list.
    void TearDown() override
    {
        qDeleteAll(stage.findChildren<VideoWidget*>(QString(), Qt::FindDirectChildrenOnly));
        EXPECT_EQ(VideoWidget::presenter(), nullptr);
        VideoWidget::setPresenterFactory(nullptr);
    }

    // The stage owns the view, though a test may delete it earlier. Watching begins after the
    // constructor, so signals emitted during construction are not logged, while the presenter's
    // RegisterView call is. Tests that bring their own receivers pass false for watched.
    VideoWidget* makeView(int stream, bool watched = true)
    {
        auto* view = new VideoWidget(stream, &stage);
        if (watched)
            watchAll(view, log);
        return view;
    }

    // Requests a start and waits until that many starts have finished in all.
    bool startAndWait(VideoWidget* view, int finished)
    {
        // The number counts starts finished since the log was last cleared, not since the test
        // began: after log->clear() the next start is number 1 again. The view has to be watched,
        // or its sigVideoReady is not logged and the wait times out.
        view->startPreviewAsync();
        return waitReady(finished);
    }

    bool waitReady(int finished, int timeoutMs = 10000)
    {
        return guitest::waitUntil([&] { return countOf(log, "emit:sigVideoReady()") >= finished; }, timeoutMs);
    }

    // Shared with the fake presenter and with the slots made by watch. The entries,
    // "~FakePresenter" included, can therefore still be read after the presenter is gone.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakePresenter* fake = nullptr;
    int presentersMade = 0;
    QWidget stage;
};

// --- presenter lifecycle ---

TEST_F(ViewTest, ThreeViewsShareOnePresenterReleasedOnceInAnyDestructionOrder)
{
    // All six orders of three views, so that the view made first, whose interface the presenter
    // got as its main view, goes first, second and last.
    const std::vector<std::array<int, 3>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << "destroyed " << order[0] << order[1] << order[2]);
        // The round before deleted all its views and with them the presenter, so each round has to
        // make exactly one new presenter. Without the reset the count would grow from round to
        // round.
        log->clear();
        presentersMade = 0;
        VideoWidget* views[3] = {makeView(0), makeView(1), makeView(2)};
        EXPECT_EQ(presentersMade, 1);
        ASSERT_EQ(VideoWidget::presenter(), fake);
        EXPECT_EQ(fake->mainView(), static_cast<ICameraView*>(views[0]));
        const std::vector<std::pair<int, ICameraView*>> registered = {
            {0, views[0]}, {1, views[1]}, {2, views[2]}};
        EXPECT_EQ(fake->registeredViews(), registered);

        // A finished start makes sure no preview work is under way, and clearing the log
        // afterwards leaves it holding nothing but the release.
        ASSERT_TRUE(startAndWait(views[0], 1));
        log->clear();
        delete views[order[0]];
        // Deleting any one of the three views releases the shared presenter at once, although two
        // views still live. The order {1, 0, 2} shows it with a view that neither was made first
        // nor ran the start. The two later deletions must add no entry, which the second
        // comparison checks.
        const Entries released = {"StopPreview()", "Uninit()", "~FakePresenter"};
        EXPECT_EQ(log->entries(), released);
        EXPECT_EQ(VideoWidget::presenter(), nullptr);
        delete views[order[1]];
        delete views[order[2]];
        EXPECT_EQ(log->entries(), released);
    }
}

TEST_F(ViewTest, ReleasingThePresenterWaitsForTheRunningStartAndDropsPendingOnes)
{
    VideoWidget* v0 = makeView(0);
    VideoWidget* v1 = makeView(1);
    // The sleep keeps the start inside StartPreview while the other view is deleted, so the
    // release really meets a running start.
    fake->onCall = [](const std::string& e) {
        if (e == "StartPreview()")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    v0->startPreviewAsync();
    // "Uninit()" is the first entry of a run, so it shows that the first request has left the
    // queue. A second request made before that could be merged with the first and would not test a
    // waiting start.
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("Uninit()"); }));
    v0->startPreviewAsync(); // waits behind the running one
    delete v1;               // not the view that runs the start
    // The log was not cleared, so the two registrations come first. The complete run, its
    // sigVideoReady included, stands before StopPreview, which proves that the deletion waited. A
    // second kInitRun or a lone StartPreview would mean that the waiting start had run.
    Entries expected = kInitRun;
    expected.insert(expected.begin(), {"RegisterView(0)", "RegisterView(1)"});
    expected.insert(expected.end(), {"StopPreview()", "Uninit()", "~FakePresenter"});
    EXPECT_EQ(log->entries(), expected);
    QTest::qWait(100);
    EXPECT_EQ(log->entries(), expected) << "the pending start must not run";
}

TEST_F(ViewTest, FailedInitIsRetriedByTheNextStart)
{
    VideoWidget* v0 = makeView(0);
    log->clear();
    fake->initResult = false;
    ASSERT_TRUE(startAndWait(v0, 1));
    ASSERT_TRUE(startAndWait(v0, 2));
    fake->initResult = true;
    fake->setCameras({"Cam A"});
    ASSERT_TRUE(startAndWait(v0, 3));
    ASSERT_TRUE(startAndWait(v0, 4));

    // Four starts give 26 entries: two failed runs of 7 each, one of 10 whose Init succeeds, and
    // one of 2. In the third, the camera state, the camera list and OpenCamera fall between Init
    // and SetRecordKeepAudio, because the fake reports its cameras from within Init.
    Entries expected;
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), kInitRun.begin(), kInitRun.end());
    const Entries succeeded = {"Uninit()", "Init()", "emit:sigCameraState(2)", "emit:sigCameraListReady([Cam A])",
                               "OpenCamera(0)", "SetRecordKeepAudio(1)", "SelectAudioInput(0)",
                               "SetMaxStreamIndex(0)", "StartPreview()", "emit:sigVideoReady()"};
    expected.insert(expected.end(), succeeded.begin(), succeeded.end());
    expected.insert(expected.end(), kStartOnlyRun.begin(), kStartOnlyRun.end());
    EXPECT_EQ(log->entries(), expected);
}

// --- preview starts on the pool ---

TEST_F(ViewTest, RapidStartRequestsNeverOverlapAndOneRunBeginsAfterTheLast)
{
    VideoWidget* v0 = makeView(0);
    log->clear();
    std::atomic<int> requests{0};
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::mutex mutex;
    std::vector<int> requestsAtRunStart;
    // Uninit marks the beginning of a run and StartPreview its end. This works because Init does
    // not succeed in this test, so each run starts with Uninit; after a successful Init later runs
    // would skip it and active would drop below zero. The hook runs on the pool thread, hence the
    // atomics and the mutex.
    fake->onCall = [&](const std::string& e) {
        if (e == "Uninit()") {
            const int now = ++active;
            int seen = maxActive.load();
            // Raises the maximum without losing an update from another thread. When the exchange
            // fails it loads the current maximum into seen, and the loop ends once that is no
            // longer below now.
            while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            requestsAtRunStart.push_back(requests.load());
        } else if (e == "StartPreview()") {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --active;
        }
    };
    for (int i = 0; i < 50; ++i) {
        // Counted before the request is made, so a run that reads 50 at its beginning surely began
        // after the last request. Counting afterwards could let the last run read 49 and the wait
        // below would never end well.
        ++requests;
        v0->startPreviewAsync();
        // A pause after each tenth request lets runs begin and end between the bursts. The test
        // thus covers requests that meet an idle pool as well as requests that pile up behind a
        // run.
        if (i % 10 == 9)
            QThread::msleep(7);
    }
    auto runs = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return requestsAtRunStart;
    };
    ASSERT_TRUE(guitest::waitUntil([&] {
        const std::vector<int> r = runs();
        // The last run must have seen all 50 requests, and as many starts must have finished as
        // began. The number of runs itself is left open, since merging depends on timing; it is
        // bounded by 50 below.
        return !r.empty() && r.back() == 50 && countOf(log, "emit:sigVideoReady()") == int(r.size());
    }));
    QTest::qWait(100);
    const std::vector<int> r = runs();
    EXPECT_EQ(countOf(log, "emit:sigVideoReady()"), int(r.size())) << "no run after the last one";
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_LE(r.size(), 50u);
    // Each run is one whole sequence on one thread, never interleaved with another.
    Entries expected;
    for (size_t i = 0; i < r.size(); ++i)
        expected.insert(expected.end(), kInitRun.begin(), kInitRun.end());
    EXPECT_EQ(log->entries(), expected);
    fake->onCall = nullptr; // the release calls Uninit after this scope's counters are gone
}

TEST_F(ViewTest, StopAndCommandsDuringAStartRunAfterItInOrderWithoutBlocking)
{
    VideoWidget* v0 = makeView(0);
    log->clear();
    // Both the start and the stop are made slow, so a command that waited for either of them on
    // the GUI thread would take about 300 ms and miss the 50 ms limit by far.
    fake->onCall = [](const std::string& e) {
        if (e == "Init()" || e == "StopPreview()")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    v0->startPreviewAsync();
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("Uninit()"); }));
    // A camera choice: stop, open, start; then a format change while all of it waits.
    QElapsedTimer clock;
    clock.start();
    v0->stopPreview();
    v0->openCamera(1);
    v0->startPreviewAsync();
    // Given last, while the first start still runs, and it must not overtake the work queued
    // before it. Sent straight to the presenter, it would stand before "StopPreview()" in the log.
    v0->setMediaType(0, 2);
    EXPECT_LT(clock.elapsed(), 50) << "the GUI thread waited for the preview work";
    ASSERT_TRUE(waitReady(2));
    // Needs a wait of its own: the format change comes after the second start, so that start's
    // sigVideoReady does not show that the change has been made.
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("SetMediaType(0,2)"); }));
    const Entries calls = only(log->entries(), {"StartPreview", "StopPreview", "OpenCamera", "SetMediaType"});
    EXPECT_EQ(calls, (Entries{"StartPreview()", "StopPreview()", "OpenCamera(1)", "StartPreview()",
                              "SetMediaType(0,2)"}));
    // The release in TearDown calls StopPreview as well and would sleep another 300 ms with the
    // hook in place.
    fake->onCall = nullptr;
}

TEST_F(ViewTest, AStartRequestedAfterAStopIsNotMergedIntoTheStartBeforeIt)
{
    VideoWidget* v0 = makeView(0);
    log->clear();
    fake->onCall = [](const std::string& e) {
        if (e == "Init()")
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    v0->startPreviewAsync(); // runs
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("Uninit()"); }));
    // Waiting starts are normally merged into one. The stop that follows has to act as a barrier:
    // if the third request were merged into this one, the preview would end up stopped although a
    // start was asked for last.
    v0->startPreviewAsync(); // waits
    v0->stopPreview();
    v0->startPreviewAsync(); // must still run after the stop
    // Three finished starts are expected: the running one, the one waiting before the stop and the
    // one after it.
    ASSERT_TRUE(waitReady(3));
    const Entries calls = only(log->entries(), {"StartPreview", "StopPreview"});
    EXPECT_EQ(calls, (Entries{"StartPreview()", "StartPreview()", "StopPreview()", "StartPreview()"}));
    fake->onCall = nullptr;
}

TEST_F(ViewTest, ClosingWaitsForTheStartStopsThePreviewAndHandsOutNoWindowAfterwards)
{
    VideoWidget* v0 = makeView(0);
    VideoWidget* v1 = makeView(1);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    fake->initResult = true;
    fake->setCameras({QStringLiteral("Cam A")});
    log->clear();
    // Set inside Init, so closePreview is called at a point where the run has begun but has not
    // yet reached StartPreview, the call in which the presenter asks for the windows.
    std::atomic<bool> inInit{false};
    fake->onCall = [&](const std::string& e) {
        if (e == "Init()") {
            inInit = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    v0->startPreviewAsync();
    ASSERT_TRUE(guitest::waitUntil([&] { return inInit.load(); }));
    v0->startPreviewAsync(); // waits behind the running start: dropped
    VideoWidget::closePreview();
    // The running start has finished; its windows were withdrawn before it asked for them.
    EXPECT_TRUE(log->contains("emit:sigVideoReady()"));
    // The start was let through to its end, but each view answered with window 0, so the renderer
    // is not given a native window that is about to go away.
    for (const auto& w : fake->previewWindows())
        EXPECT_EQ(w.second.window, 0u) << "stream " << w.first << " got a window while closing";
    const Entries tail = only(log->entries(), {"StartPreview", "StopPreview", "SetPreviewSize"});
    // The single StartPreview shows that the waiting start was dropped. Both streams are then set
    // to size 0 x 0 before the preview is stopped. The last two steps run before closePreview
    // returns, since the log is read without waiting.
    EXPECT_EQ(tail, (Entries{"StartPreview()", "SetPreviewSize(0,0,0)", "SetPreviewSize(1,0,0)", "StopPreview()"}));

    // Nothing starts again, and a resize passes no size.
    log->clear();
    v0->startPreviewAsync();
    v0->resize(500, 300);
    v1->resize(200, 100);
    QTest::qWait(200);
    EXPECT_TRUE(log->entries().empty()) << log->entries().front();
    // Set to 1 so that the zeros expected below must have been written by the call and cannot be
    // left over.
    NativeWindow window = 1;
    int width = 1, height = 1;
    v0->GetPreviewObject(0, &window, &width, &height);
    EXPECT_EQ(window, 0u);
    EXPECT_EQ(width, 0);
    fake->onCall = nullptr;
}

TEST_F(ViewTest, AFailedOpenIsTheStartsFailureUntilAStartSucceeds)
{
    VideoWidget* v0 = makeView(0);
    struct Row {
        const char* message; // what the presenter reports during the start, if anything
        QString failure;
    };
    // The order of the rows matters. Each failed open is followed by a start without one, which
    // shows that the old failure is cleared. The English and the Chinese text of a failed open
    // give the same failure text, while the message about the frame rate in the last row is not
    // counted as a failed start.
    const Row rows[] = {{"open failed", QString::fromUtf8("打开设备失败")},
                        {nullptr, QString()},
                        {"打开设备失败", QString::fromUtf8("打开设备失败")},
                        {"设置帧率失败", QString()}};
    int finished = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message ? row.message : "no message");
        const char* message = row.message;
        // Reports from within StartPreview, and so on the thread that runs the start, as the
        // presenter would. The message is captured by value because the hook outlives this
        // statement and is called later from the pool.
        fake->onCall = [v0, message](const std::string& e) {
            if (e == "StartPreview()" && message)
                v0->ShowMessage(QString::fromUtf8(message));
        };
        // The log is not cleared between the rows, so the number of finished starts goes up by one
        // with each.
        ASSERT_TRUE(startAndWait(v0, ++finished));
        EXPECT_EQ(v0->startFailure(), row.failure);
    }
    // A report outside a start is not the start's failure.
    fake->onCall = nullptr;
    v0->ShowMessage(QStringLiteral("open failed"));
    EXPECT_EQ(v0->startFailure(), QString());
}

TEST_F(ViewTest, ResizeDuringAStartIsPassedAfterItWithoutBlocking)
{
    VideoWidget* v0 = makeView(0);
    v0->setGeometry(0, 0, 320, 200);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    const qreal dpr = v0->devicePixelRatioF();
    // Device pixels are truncated, not rounded, to match the view: 300 x 180 at a ratio of 1.25
    // gives 375 x 225.
    auto sizeEntry = [&](int w, int h) {
        return "SetPreviewSize(0," + std::to_string(int(w * dpr)) + "," + std::to_string(int(h * dpr)) + ")";
    };

    // Without a start in progress the size goes at once.
    log->clear();
    // The entry is compared without any wait, so with no start running the size has to be passed
    // within the resize itself.
    v0->resize(300, 180);
    EXPECT_EQ(log->entries(), Entries{sizeEntry(300, 180)});

    fake->onCall = [](const std::string& e) {
        if (e == "Init()")
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    log->clear();
    v0->startPreviewAsync();
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains("Uninit()"); }));
    QElapsedTimer clock;
    clock.start();
    v0->resize(640, 360);
    EXPECT_LT(clock.elapsed(), 200) << "the GUI thread waited for the start";
    ASSERT_TRUE(waitReady(1));
    ASSERT_TRUE(guitest::waitUntil([&] { return log->contains(sizeEntry(640, 360)); }));
    const Entries order = only(log->entries(), {"StartPreview", "SetPreviewSize"});
    // One size entry after the start, and no other, shows that the resize was held back until the
    // start had finished and was then passed on once.
    EXPECT_EQ(order, (Entries{"StartPreview()", sizeEntry(640, 360)}));
}

TEST_F(ViewTest, CameraStateTwoStartsAPreviewOtherStatesDoNot)
{
    VideoWidget* v0 = makeView(0);
    struct Row {
        int state;
        std::string emitted;
        bool starts;
    };
    // State 1 is passed on as 0, so the window sees it as the same state as a missing camera.
    // State 2 is passed on unchanged and also starts the preview.
    const Row rows[] = {{2, "emit:sigCameraState(2)", true},
                        {0, "emit:sigCameraState(0)", false},
                        {1, "emit:sigCameraState(0)", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        log->clear();
        v0->SetCameraState(row.state);
        ASSERT_FALSE(log->entries().empty());
        EXPECT_EQ(log->entries().front(), row.emitted);
        if (row.starts) {
            EXPECT_TRUE(waitReady(1));
        } else {
            // Gives a start that was wrongly requested time to appear on the pool before the log
            // is compared.
            QTest::qWait(50);
            EXPECT_EQ(log->entries(), Entries{row.emitted});
        }
    }
}

// --- camera lists and the restart rule ---

TEST_F(ViewTest, CameraListOpensTheSelectedCameraAndReplacesTheKnownList)
{
    VideoWidget* v0 = makeView(0);
    // The chosen index is kept and used for each later list. It is not checked against the list's
    // length: index 1 is opened even when the list holds just "A".
    v0->openCamera(1);
    log->clear();

    EXPECT_TRUE(v0->SetCameraList({"A"}));
    EXPECT_TRUE(v0->SetCameraList({"A", "B"}));
    EXPECT_EQ(log->entries(),
              (Entries{"emit:sigCameraState(2)", "emit:sigCameraListReady([A])", "OpenCamera(1)",
                       "emit:sigCameraState(2)", "emit:sigCameraListReady([A|B])", "OpenCamera(1)"}));

    log->clear();
    // An empty list reports state 0 and returns false. No list signal is emitted and no camera
    // opened, so a receiver learns of the loss from the state alone.
    EXPECT_FALSE(v0->SetCameraList({}));
    EXPECT_EQ(log->entries(), Entries{"emit:sigCameraState(0)"});

}

// A device change starts the preview afresh only when the camera in use left or none was
// open; otherwise the camera in use runs on and is opened by its new index from now on.
TEST_F(ViewTest, RestartRule)
{
    struct Row {
        const char* name;
        std::vector<QString> update;
        bool currentLost;
        int current; // the open camera's index in update
        bool restart;
    };
    // The rule that the rows trace: restart when the open camera was lost or its index is -1.
    // {"A", "B"} with index 0 runs on, {"B"} with the camera lost restarts, and {"A"} with nothing
    // lost but index -1 restarts too.
    const Row rows[] = {
        {"one camera at init, a second arrives after it", {"A", "B"}, false, 0, false},
        {"a second arrives before it", {"B", "A"}, false, 1, false},
        {"the one listed before it left", {"A"}, false, 0, false},
        {"the open one left", {"B"}, true, -1, true},
        {"none open, one arrives", {"A"}, false, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log->clear();
        VideoWidget* v0 = makeView(0);
        fake->initResult = true;
        // "B" is listed first, so opening index 1 below makes "A" the camera in use. The first
        // three rows then list "A" at index 0 or 1, and the fourth leaves it out.
        fake->setCameras({"B", "A"});
        v0->openCamera(1);
        ASSERT_TRUE(startAndWait(v0, 1));

        log->clear();
        // Device changes arrive on the capture library's notification thread.
        std::thread device([&] { v0->UpdateCameraList(row.update, row.currentLost, row.current); });
        // The slots of watch run on the notifying thread, so once it is joined the emission is in
        // the log and no wait is needed.
        device.join();
        QStringList names;
        for (const QString& n : row.update)
            names << n;
        // The signal's arguments are in another order than the call's: list, restart, current,
        // lost. The row in which the open camera left gives "([B],true,-1,true)".
        EXPECT_EQ(log->entries(), Entries{QString("emit:sigUpdateCameraList(%1,%2,%3,%4)")
                                              .arg(argText(names), argText(row.restart), argText(row.current),
                                                   argText(row.currentLost))
                                              .toStdString()});

        // A restart makes the next start initialise the presenter again; without one the
        // next initialisation opens the camera in use where it is listed now.
        log->clear();
        fake->setCameras(row.update);
        ASSERT_TRUE(startAndWait(v0, 1));
        ASSERT_FALSE(log->entries().empty());
        // The first entry tells which kind of run it was: Uninit begins one that initialises
        // again, StartPreview one that keeps the presenter as it is.
        EXPECT_EQ(log->entries().front(), row.restart ? "Uninit()" : "StartPreview()");
        if (!row.restart) {
            log->clear();
            // Reports the list directly, as an initialisation would. The view had index 1 chosen,
            // so "OpenCamera(0)" in the first row proves that the update moved the index along
            // with the camera.
            v0->SetCameraList(row.update);
            EXPECT_EQ(only(log->entries(), {"OpenCamera"}), Entries{"OpenCamera(" + std::to_string(row.current) + ")"});
        }
        // The next row needs a fresh presenter and a view that has neither a chosen camera nor a
        // restart still pending.
        delete v0;
    }
}

// A camera list change during Init asks for a restart that Init's success must not undo: the
// next start initialises again.
TEST_F(ViewTest, ARestartDecidedWhileInitRunsHoldsForTheNextStart)
{
    VideoWidget* v0 = makeView(0);
    fake->initResult = true;
    fake->setCameras({"A"});
    std::atomic<bool> changed{false};
    fake->onCall = [v0, &changed](const std::string& e) {
        // The exchange lets just the first Init report a change. The second start runs Init
        // through the same hook and would otherwise ask for yet another restart.
        if (e == "Init()" && !changed.exchange(true))
            v0->UpdateCameraList({"B"}, true, -1);
    };
    ASSERT_TRUE(startAndWait(v0, 1));
    ASSERT_TRUE(changed.load());
    log->clear();
    ASSERT_TRUE(startAndWait(v0, 1));
    ASSERT_FALSE(log->entries().empty());
    EXPECT_EQ(log->entries().front(), "Uninit()");
    fake->onCall = nullptr;
}

// --- reports and their signals ---

TEST_F(ViewTest, SignalsAreDeclaredWithTheirArgumentTypes)
{
    // Compared in order: the meta-object lists signals as they are declared in the class, so
    // moving a declaration breaks the test as surely as renaming it. Argument types appear as they
    // are written in the header, FeatureMask included.
    const QStringList expected = {
        "sigVideoInfo(int,QString)", "sigVideoReady()", "sensorSupportChanged(bool)",
        "getSensorList(QStringList)", "setCurrentSensor(int)", "enableHideMode(bool)",
        "sigEnableHandGesture(FeatureMask)", "checkedHandGesture(int)", "sigEnableCanvas(FeatureMask)",
        "sigCheckedCanvas(int)", "sigCameraState(int)", "sigCameraListReady(QStringList)",
        "sigStreamCountReady(int)", "sigResolutionListReady(int,QStringList,int)",
        "sigMediaTypeListReady(int,QStringList,int)", "sigFPSListReady(int,QStringList,int)",
        "sigEnableBps(int,bool)", "sigEnableGop(int,bool)", "sigEnableFaceTracking(bool)",
        "sigEnableSoundTracking(bool)", "sigCheckFaceTracking(bool)", "sigCheckSoundTracking(bool)",
        "sigEnablePip(bool)", "sigCheckPip(bool)", "sigEnableMosaic(FeatureMask)", "sigCheckMosaic(int)",
        "sigEnableSub1Ai(FeatureMask)", "sigCheckSub1Ai(int)", "sigEnableNonStitching(bool)",
        "sigCheckHideMode(bool)", "sigCheckNonStitching(bool)", "sigDeviceName(QString)",
        "sigDeviceMan(QString)", "sigDevicePIDVID(QString)", "sigDeviceMID(QString)",
        "sigDeviceFWVersion(QString)", "sigDeviceXuVersion(QString)", "sigDeviceSDKVersion(QString)",
        "sigEnableFrequency(bool)", "sigSetFrequency(int)", "sigEnableAudioMode(bool,bool)",
        "sigAcousticBaffle(QStringList)", "sigSetAudioMode(int,int,int)", "sigPuCtPropertyList(QStringList)",
        "sigInitSlider(int,bool,int,int,int,int,bool,bool)", "sigSetSliderPos(int)",
        "sigAudioList(QStringList,int)", "sigSetProgressVolume(int)", "sigUpdateCameraList(QStringList,bool,int,bool)",
        "sigRecordSoundChanged()", "sigStreamRateKept(int)", "sigEnableFlip(bool)", "sigSetFlip(bool)", "sigEnableMirror(bool)",
        "sigSetMirror(bool)", "sigRecordFailed(QString)"};
    const QMetaObject& mo = VideoWidget::staticMetaObject;
    QStringList declared;
    // Starting at methodOffset leaves out the signals inherited from QWidget and QObject. The
    // slots and invokable methods of the view itself are filtered by type.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        if (mo.method(i).methodType() == QMetaMethod::Signal)
            declared << QString::fromLatin1(mo.method(i).methodSignature());
    }
    // Joined with line breaks so that a failure shows the lists line by line and the differing
    // signal can be found.
    EXPECT_EQ(declared.join("\n").toStdString(), expected.join("\n").toStdString());
}

struct ReportRow {
    const char* name;
    std::function<void(VideoWidget*)> report;
    Entries expected;
};

// One table for two tests: the first compares each row's exact log, the second sends the rows from
// another thread to see that the signals can be queued. Where a list report emits its signal and
// then selects the given index in the presenter, that call is part of the row, as in
// "SetFps(2,1)".
std::vector<ReportRow> reportRows()
{
    // Static, because the lambdas below capture nothing and run after this function has returned.
    static const int gesture[] = {1, 0, 1, 1};
    static const int canvas[] = {0, 1, 1};
    static const int one[] = {1};
    static const int twoOnes[] = {1, 1};
    // Stream counts 1 to 3 give the highest index, one less than the count, while 4 falls back to
    // 0. Sensor names are matched in any case and inside longer texts; "Tele" matches nothing and
    // gives an empty name. "Ultra-Wide Angle" also contains "Wide Angle", and the later match
    // wins.
    return {
        {"stream count 1", [](VideoWidget* v) { v->SetStreamCount(1); }, {"SetMaxStreamIndex(0)"}},
        {"stream count 2", [](VideoWidget* v) { v->SetStreamCount(2); }, {"SetMaxStreamIndex(1)"}},
        {"stream count 3", [](VideoWidget* v) { v->SetStreamCount(3); }, {"SetMaxStreamIndex(2)"}},
        {"stream count 4", [](VideoWidget* v) { v->SetStreamCount(4); }, {"SetMaxStreamIndex(0)"}},
        {"media types", [](VideoWidget* v) { v->SetMediaTypeList(1, {"MJPG", "H264"}, 3); },
         {"emit:sigMediaTypeListReady(1,[MJPG|H264],3)", "SetMediaType(1,3)"}},
        {"resolutions", [](VideoWidget* v) { v->SetResolutionList(0, {"1920 x 1080", "640 x 360"}, 1); },
         {"emit:sigResolutionListReady(0,[1920 x 1080|640 x 360],1)", "SetResolution(0,1)"}},
        {"frame rates", [](VideoWidget* v) { v->SetFpsList(2, {"25", "10"}, 1); },
         {"emit:sigFPSListReady(2,[25|10],1)", "SetFps(2,1)"}},
        {"ignored reports", [](VideoWidget* v) {
             v->EnableStillCapture(true);
             v->SetStillMediaTypeList({"MJPG"}, 0);
             v->SetStillResolutionList({"640 x 360"}, 0);
             v->SetStillFpsList({"30"}, 0);
             v->EnableSetFps(0, true);
             v->EnableFwVersion(true);
             v->SetAutoFocusMode(4);
             v->SetAutoFocus(true);
             v->EnableDoaTest(true);
             v->CheckDoaTest(true);
             // No start is running here, and a failed open reported outside one leads to neither a
             // signal nor a presenter call. The row with the failed recording shows the kind of
             // message that is passed on.
             v->ShowMessage(QString::fromUtf8("打开设备失败"));
         }, {}},
        {"device texts", [](VideoWidget* v) {
             v->SetDeviceMid("M1");
             v->SetDeviceFwVersion("FW2");
             v->SetDeviceSdkVersion("SDK3");
             v->SetDeviceName("Cam");
             v->SetDeviceVidPid("vid_1&pid_2");
         }, {"emit:sigDeviceMID(M1)", "emit:sigDeviceFWVersion(FW2)", "emit:sigDeviceSDKVersion(SDK3)",
             "emit:sigDeviceName(Cam)", "emit:sigDevicePIDVID(vid_1&pid_2)"}},
        {"sensor names", [](VideoWidget* v) { v->SetSensorList({"Wide Angle", "cam standard view 2", "Tele"}); },
         {"emit:getSensorList([广角镜头|标准镜头|])"}},
        {"sensor names, last match decides",
         [](VideoWidget* v) { v->SetSensorList({"Ultra-Wide Angle", "LEFT VIEW", "Right View", "Distant View"}); },
         {"emit:getSensorList([超广角|左摄|右摄|远景镜头])"}},
        {"sensor support and current", [](VideoWidget* v) {
             v->EnableSensor(true);
             v->UpdateCurrentSensor(2);
         }, {"emit:sensorSupportChanged(true)", "emit:setCurrentSensor(2)"}},
        {"flip and mirror", [](VideoWidget* v) {
             v->EnableFlip(true);
             v->SetFlip(false);
             v->EnableMirror(false);
             v->SetMirror(true);
         }, {"emit:sigEnableFlip(true)", "emit:sigSetFlip(false)", "emit:sigEnableMirror(false)", "emit:sigSetMirror(true)"}},
        {"bit rate and GOP", [](VideoWidget* v) {
             v->EnableBps(1, true);
             v->EnableGop(2, false);
         }, {"emit:sigEnableBps(1,true)", "emit:sigEnableGop(2,false)"}},
        {"tracking", [](VideoWidget* v) {
             v->EnableFaceTracking(true);
             v->CheckFaceTracking(false);
             v->EnableSoundTracking(false);
             v->CheckSoundTracking(true);
         }, {"emit:sigEnableFaceTracking(true)", "emit:sigCheckFaceTracking(false)",
             "emit:sigEnableSoundTracking(false)", "emit:sigCheckSoundTracking(true)"}},
        {"feature masks and modes", [](VideoWidget* v) {
             // The mask arrives as a pointer and a length. The length alone decides how many
             // values are sent: the same canvas array with length 0, a few rows below, gives "{}".
             v->EnableHandGesture(gesture, 4);
             v->CheckHandGesture(9);
             v->EnableCanvas(canvas, 3);
             v->CheckCanvas(3);
             v->EnableSub1Ai(one, 1);
             v->CheckSub1Ai(1);
             v->EnableMosaic(twoOnes, 2);
             v->CheckMosaic(1);
         }, {"emit:sigEnableHandGesture({1,0,1,1})", "emit:checkedHandGesture(9)", "emit:sigEnableCanvas({0,1,1})",
             "emit:sigCheckedCanvas(3)", "emit:sigEnableSub1Ai({1})", "emit:sigCheckSub1Ai(1)",
             "emit:sigEnableMosaic({1,1})", "emit:sigCheckMosaic(1)"}},
        {"empty feature mask", [](VideoWidget* v) { v->EnableCanvas(canvas, 0); }, {"emit:sigEnableCanvas({})"}},
        {"pip and hide mode", [](VideoWidget* v) {
             v->EnablePip(true);
             v->CheckPip(false);
             v->EnableHideModeSwitch(true);
             v->CheckHideMode(true);
         }, {"emit:sigEnablePip(true)", "emit:sigCheckPip(false)", "emit:enableHideMode(true)", "emit:sigCheckHideMode(true)"}},
        {"audio mode", [](VideoWidget* v) {
             v->EnableAudioMode(true, false);
             v->SetAcousticBaffleList({"a", "b"});
             v->SetAudioMode(1, 0, 3);
         }, {"emit:sigEnableAudioMode(true,false)", "emit:sigAcousticBaffle([a|b])", "emit:sigSetAudioMode(1,0,3)"}},
        {"non-stitching", [](VideoWidget* v) {
             v->EnableNonStitching(true);
             // The mode number becomes a bool: 5 counts as true and 0 as false.
             v->CheckNonStitching(5);
             v->CheckNonStitching(0);
         }, {"emit:sigEnableNonStitching(true)", "emit:sigCheckNonStitching(true)", "emit:sigCheckNonStitching(false)"}},
        {"statistics", [](VideoWidget* v) { v->SetVideoInfo(1, "1.H264.640x360.15.800KB/S.15.800KB/S"); },
         {"emit:sigVideoInfo(1,1.H264.640x360.15.800KB/S.15.800KB/S)"}},
        {"controls", [](VideoWidget* v) {
             v->SetPuCtPropertyList({"Pu_Brightness", "Ct_Focus"});
             v->InitSlider(3, true, 0, 100, 1, 50, true, false);
             v->SetSliderPos(7);
         }, {"emit:sigPuCtPropertyList([Pu_Brightness|Ct_Focus])", "emit:sigInitSlider(3,true,0,100,1,50,true,false)",
             "emit:sigSetSliderPos(7)"}},
        {"audio", [](VideoWidget* v) {
             v->SetAudioInputList({"mic"}, 0);
             v->SetVolume(42);
         }, {"emit:sigAudioList([mic],0)", "emit:sigSetProgressVolume(42)"}},
        {"frequency", [](VideoWidget* v) {
             v->EnableFrequency(true);
             v->SetFrequency(1);
         }, {"emit:sigEnableFrequency(true)", "emit:sigSetFrequency(1)"}},
        {"a recording that failed", [](VideoWidget* v) { v->ShowMessage(QString::fromUtf8("录像失败：写入文件出错，录像已停止")); },
         {"emit:sigRecordFailed(录像失败：写入文件出错，录像已停止)"}},
        {"the recording's sound", [](VideoWidget* v) { v->UpdateRecordSound(); }, {"emit:sigRecordSoundChanged()"}},
        {"a rate kept", [](VideoWidget* v) { v->UpdateStreamRate(2); }, {"emit:sigStreamRateKept(2)"}},
    };
}

TEST_F(ViewTest, EachReportEmitsItsSignalAndWalksTheChainThroughThePresenter)
{
    VideoWidget* v0 = makeView(0);
    for (const ReportRow& row : reportRows()) {
        SCOPED_TRACE(row.name);
        // The view is shared by the rows, so what one report leaves behind in it stays for the
        // next; just the log starts empty. The comparison is exact, so an extra signal or call
        // fails the row too.
        log->clear();
        row.report(v0);
        EXPECT_EQ(log->entries(), row.expected);
    }
}

// Counts queued deliveries by signal name, on its own thread.
class QueuedReceiver : public QObject {
    Q_OBJECT
public:
    QStringList names;
    bool offThread = false;
public slots:
    void hit()
    {
        // Compares the thread that runs the slot with the one the receiver lives in. The flag is
        // never reset, so a single delivery on the wrong thread is enough to fail the test.
        offThread |= QThread::currentThread() != thread();
        // One slot without parameters serves all signals, so the name has to come from the
        // sender's meta-object. sender() and senderSignalIndex() are valid just while the slot
        // runs.
        names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
    }
};

// A global, since Qt's message handler is a plain function and cannot carry a capture.
QStringList g_queueWarnings;
void recordQueueWarnings(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Qt prints "Cannot queue arguments of type" when an argument type is not registered as a
    // metatype, and the signal is then not delivered. While this handler is installed, other
    // messages are swallowed.
    if (text.contains("Cannot queue"))
        g_queueWarnings << text;
}

TEST_F(ViewTest, EverySignalCrossesThreadsThroughAQueuedConnection)
{
    VideoWidget* v0 = makeView(0, false);
    QueuedReceiver receiver;
    const QMetaMethod hit = receiver.metaObject()->method(receiver.metaObject()->indexOfSlot("hit()"));
    QStringList all;
    const QMetaObject& mo = VideoWidget::staticMetaObject;
    g_queueWarnings.clear();
    // Installed before the connections are made, so that a warning given while connecting is kept
    // as well as one given while emitting.
    QtMessageHandler previous = qInstallMessageHandler(recordQueueWarnings);
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod signal = mo.method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        all << QString::fromLatin1(signal.name());
        // Connected by signature, as the main window may connect them.
        EXPECT_TRUE(static_cast<bool>(QObject::connect(v0, signal, &receiver, hit, Qt::QueuedConnection)))
            << signal.methodSignature().constData();
    }

    std::thread reporter([&] {
        for (const ReportRow& row : reportRows())
            row.report(v0);
        // The table has no row for the camera list, the device change or the end of a start. These
        // two calls and the start below add sigCameraListReady, sigUpdateCameraList and
        // sigVideoReady to what is seen.
        v0->SetCameraList({"A"});
        v0->UpdateCameraList({"A"}, false, 0);
    });
    reporter.join();
    v0->startPreviewAsync();
    QStringList expected = all;
    // Declared and connectable, but emitted by none of the calls made here, so waiting for them
    // would end in a timeout.
    for (const char* never : {"sigStreamCountReady", "sigDeviceMan", "sigDeviceXuVersion"})
        expected.removeAll(never);
    EXPECT_TRUE(guitest::waitUntil([&] {
        // Many signals arrive more than once, sigCameraState for example, so the wait counts
        // distinct names. The deliveries themselves happen inside this wait, when the event loop
        // turns.
        QStringList seen = receiver.names;
        seen.removeDuplicates();
        return seen.size() == expected.size();
    }));
    qInstallMessageHandler(previous);
    QStringList seen = receiver.names;
    seen.removeDuplicates();
    // Names arrive in the order of emission, the expected ones stand in the order of declaration.
    // Sorting both leaves a comparison of the sets.
    seen.sort();
    expected.sort();
    EXPECT_EQ(seen.join(" ").toStdString(), expected.join(" ").toStdString());
    EXPECT_FALSE(receiver.offThread);
    EXPECT_TRUE(g_queueWarnings.isEmpty()) << qPrintable(g_queueWarnings.join("\n"));
}

// The real presenter over a scripted model.
class ChainTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The base class sets up the stage and its own factory first; the factory set afterwards
        // replaces it. Called the other way round, the fake presenter would come back. In these
        // tests fake stays null and must not be used.
        ViewTest::SetUp();
        VideoWidget::setPresenterFactory([this](ICameraView* mainView) -> ICameraPresenter* {
            model = new FakeCameraModel;
            // Copies the shared pointer into the hook, so the hook does not depend on the fixture.
            // The prefix "model:" separates calls that reached the model from the view's
            // emissions.
            model->onCall = [log = log](const std::string& e) { log->add("model:" + e); };
            // The number after the colon in a key is the stream. The two streams get different
            // resolutions and frame rates, so a value taken from the wrong stream shows in the
            // log.
            model->lists["GetMediaTypeList:0"] = {"MJPG", "H264"};
            model->lists["GetMediaTypeList:1"] = {"MJPG", "H264"};
            model->lists["GetResolutionList:0"] = {"640 x 360", "1920 x 1080"};
            model->lists["GetResolutionList:1"] = {"1280 x 720", "640 x 360"};
            model->lists["GetFpsList:0"] = {"30", "25"};
            model->lists["GetFpsList:1"] = {"30", "15"};
            return new CCameraPresenter(mainView, model);
        });
    }
    FakeCameraModel* model = nullptr;
};

TEST_F(ChainTest, FormatChainRunsSynchronouslyInOrderForEachStream)
{
    VideoWidget* v0 = makeView(0);
    log->clear();
    v0->setMaxStreamIndex(1);
    const Entries chain = only(log->entries(), {"emit:", "model:SetMaxStreamIndex", "model:SetMediaTypeIndex",
                                                "model:SetResolutionIndex", "model:SetFpsIndex"});
    // Each list selects an entry before the next list is asked for, and stream 0 is finished
    // before stream 1 begins. With index 1 throughout, stream 0 ends at H264, 1920 x 1080 and 25,
    // stream 1 at H264, 640 x 360 and 15. The log is read straight after the call, so the chain
    // must not be queued.
    const Entries expected = {
        "model:SetMaxStreamIndex(1)",
        "emit:sigMediaTypeListReady(0,[MJPG|H264],1)", "model:SetMediaTypeIndex(0,1)",
        "emit:sigResolutionListReady(0,[640 x 360|1920 x 1080],1)", "model:SetResolutionIndex(0,1)",
        "emit:sigFPSListReady(0,[30|25],1)", "model:SetFpsIndex(0,1)",
        "emit:sigEnableBps(0,false)", "emit:sigEnableGop(0,false)",
        "emit:sigMediaTypeListReady(1,[MJPG|H264],1)", "model:SetMediaTypeIndex(1,1)",
        "emit:sigResolutionListReady(1,[1280 x 720|640 x 360],1)", "model:SetResolutionIndex(1,1)",
        "emit:sigFPSListReady(1,[30|15],1)", "model:SetFpsIndex(1,1)",
        "emit:sigEnableBps(1,false)", "emit:sigEnableGop(1,false)"};
    EXPECT_EQ(chain, expected);
}

TEST_F(ChainTest, CameraStateReachesTheWindowBeforeVideoReady)
{
    // A GUI-thread receiver connected the way the main window connects the two signals.
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        VideoWidget* v0 = makeView(0);
        model->results["Init"] = 1;
        model->results["OpenCamera"] = 1;
        model->results["GetStreamCount"] = 1;
        model->results["StartPreview"] = 1;
        model->lists["GetCameraList"] = {"Cam A"};
        QObject window;
        QStringList seen;
        QObject::connect(v0, &VideoWidget::sigCameraState, &window,
                         [&](int state) { seen << QString("state %1").arg(state); }, Qt::QueuedConnection);
        // The default connection type queues this delivery, since the signal is emitted on the
        // pool thread and the receiver lives on this one. Both signals are thus events for the
        // same object, which Qt delivers in the order they were posted.
        QObject::connect(v0, &VideoWidget::sigVideoReady, &window, [&] { seen << "ready"; });
        v0->startPreviewAsync();
        ASSERT_TRUE(guitest::waitUntil([&] { return seen.contains("ready"); }));
        // Leaves time for a second state or a repeated "ready", which the exact comparison would
        // then show.
        QTest::qWait(20);
        EXPECT_EQ(seen, QStringList({"state 2", "ready"}));
        delete v0;
    }
}

// --- commands ---

TEST_F(ViewTest, CommandsReachThePresenter)
{
    VideoWidget* v0 = makeView(0);
    const QString photo = QString::fromUtf8("/tmp/照片.jpg");
    struct Row {
        const char* name;
        std::function<void()> command;
        Entries calls;
    };
    // Sensors count from 0 in the view and from 1 in the presenter, so 0 becomes 1 and 2 becomes
    // 3. Setting a slider makes two calls, and their order is part of the contract: automatic mode
    // is switched off before the value is sent. The photo path is expected as raw UTF-8 bytes.
    const Row rows[] = {
        {"openCamera", [&] { v0->openCamera(1); }, {"OpenCamera(1)"}},
        {"setMaxStreamIndex", [&] { v0->setMaxStreamIndex(2); }, {"SetMaxStreamIndex(2)"}},
        {"setMediaType", [&] { v0->setMediaType(1, 2); }, {"SetMediaType(1,2)"}},
        {"setResolution", [&] { v0->setResolution(2, 3); }, {"SetResolution(2,3)"}},
        {"setFps", [&] { v0->setFps(0, 1); }, {"SetFps(0,1)"}},
        {"setBps", [&] { v0->setBps(0, 4096); }, {"SetBps(0,4096)"}},
        {"setGop", [&] { v0->setGop(1, 50); }, {"SetGop(1,50)"}},
        {"setSensor counts from 1", [&] { v0->setSensor(0); }, {"SetSensor(1)"}},
        {"setSensor 2", [&] { v0->setSensor(2); }, {"SetSensor(3)"}},
        {"setFaceTracking", [&] { v0->setFaceTracking(true); }, {"SetFaceTracking(1)"}},
        {"setSoundTracking", [&] { v0->setSoundTracking(false); }, {"SetSoundTracking(0)"}},
        {"setHandGesture", [&] { v0->setHandGesture(9); }, {"SetHandGesture(9)"}},
        {"setCanvas", [&] { v0->setCanvas(2); }, {"SetCanvas(2)"}},
        {"setSub1Ai", [&] { v0->setSub1Ai(1); }, {"SetSub1Ai(1)"}},
        {"setMosaic", [&] { v0->setMosaic(1); }, {"SetMosaic(1)"}},
        {"setPip", [&] { v0->setPip(true); }, {"SetPip(1)"}},
        {"setHideMode", [&] { v0->setHideMode(true); }, {"SetHideMode(1)"}},
        {"initPuCtSlider", [&] { v0->initPuCtSlider(14); }, {"InitSlider(14)"}},
        {"slider: manual first, then the value", [&] { v0->setPuCtPropertyValue(3, 40); },
         {"SetPuCtPropertyAuto(3,0)", "SetPuCtPropertyValue(3,40)"}},
        {"setPuCtPropertyAuto", [&] { v0->setPuCtPropertyAuto(14, true); }, {"SetPuCtPropertyAuto(14,1)"}},
        {"resetPuCtProperty", [&] { v0->resetPuCtProperty(3); }, {"ResetPuCtProperty(3)"}},
        {"startRecord", [&] { v0->startRecord("/tmp/a.mp4"); }, {"StartRecord(/tmp/a.mp4)"}},
        {"stopRecord", [&] { v0->stopRecord(); }, {"StopRecord()"}},
        {"capture passes UTF-8", [&] { v0->capture(photo); }, {"GrabFrame(/tmp/\xe7\x85\xa7\xe7\x89\x87.jpg)"}},
        {"stopPreview", [&] { v0->stopPreview(); }, {"StopPreview()"}},
        {"changeMirror", [&] { v0->changeMirror(true); }, {"SetMirror(1)"}},
        {"changeFlip", [&] { v0->changeFlip(false); }, {"SetFlip(0)"}},
        {"changeFrequency", [&] { v0->changeFrequency(1); }, {"SetFrequency(1)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log->clear();
        row.command();
        // A stop runs on the preview work's thread.
        guitest::waitUntil([&] { return log->size() >= row.calls.size(); }, 2000);
        // The result of the wait is not checked, because a call that is missing shows here
        // together with what was logged instead.
        EXPECT_EQ(log->entries(), row.calls);
    }
}

TEST_F(ViewTest, RecordResultsPassThrough)
{
    VideoWidget* v0 = makeView(0);
    for (bool result : {true, false}) {
        fake->recordResult = result;
        // The result is returned by the call itself, so recording commands are carried out before
        // they return and are not queued like a stop of the preview.
        EXPECT_EQ(v0->startRecord("/tmp/a.mp4"), result);
        EXPECT_EQ(v0->stopRecord(), result);
    }
}

TEST_F(ViewTest, ControlNamesAreResentOnlyAfterAStartFinished)
{
    VideoWidget* v0 = makeView(0);
    v0->SetPuCtPropertyList({"Pu_Brightness", "Ct_Focus"});
    log->clear();
    // The names are already known but no start has finished, so nothing is emitted.
    v0->resendPuCtPropertyList();
    EXPECT_TRUE(log->entries().empty());

    ASSERT_TRUE(startAndWait(v0, 1));
    log->clear();
    v0->resendPuCtPropertyList();
    EXPECT_EQ(log->entries(), Entries{"emit:sigPuCtPropertyList([Pu_Brightness|Ct_Focus])"});

    // An empty list replaces the kept names and is sent again like any other, so a receiver can
    // clear controls it showed before.
    v0->SetPuCtPropertyList({});
    log->clear();
    v0->resendPuCtPropertyList();
    EXPECT_EQ(log->entries(), Entries{"emit:sigPuCtPropertyList([])"});
}

// --- threads ---

TEST_F(ViewTest, DeviceChangesOnAnotherThreadDuringStarts)
{
    VideoWidget* v0 = makeView(0, false);
    v0->setGeometry(0, 0, 320, 200);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    fake->initResult = true;
    fake->setCameras({"A"});
    fake->onCall = [v0](const std::string& e) {
        // Called on the pool thread while this thread calls resendPuCtPropertyList in the loop
        // below, so the kept names are written and read from two threads at once.
        if (e == "OpenCamera(0)")
            v0->SetPuCtPropertyList({"Pu_Brightness"});
    };
    std::atomic<int> ready{0};
    QObject window;
    QStringList updates;
    QObject::connect(v0, &VideoWidget::sigUpdateCameraList, &window,
                     [&](QStringList list, bool restart, int current, bool) {
                         // No lock is needed for updates: the queued connection brings the
                         // deliveries to this thread. The restart flag is written as 1 or 0, so a
                         // lost camera reads "A,B 1 -1".
                         updates << QString("%1 %2 %3").arg(list.join(",")).arg(restart).arg(current);
                     },
                     Qt::QueuedConnection);
    // Direct, so it counts on the thread that ran the start, before any event reaches this one;
    // hence the atomic.
    QObject::connect(v0, &VideoWidget::sigVideoReady, v0, [&] { ++ready; }, Qt::DirectConnection);

    const int changes = 300;
    std::thread device([&] {
        for (int i = 0; i < changes; ++i) {
            // Every third change, beginning with the first, reports the open camera as lost. Of
            // 300 changes that makes 100 with index -1 and 200 with index 1.
            v0->UpdateCameraList({"A", "B"}, i % 3 == 0, i % 3 == 0 ? -1 : 1);
            if (i % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 30; ++i) {
        v0->startPreviewAsync();
        v0->resize(320 + i, 200);
        v0->resendPuCtPropertyList();
        QTest::qWait(2);
    }
    device.join();
    // Joining the thread means that the changes have been sent, not that they have arrived: the
    // rest of the queued deliveries come in while this wait turns the event loop.
    ASSERT_TRUE(guitest::waitUntil([&] { return updates.size() == changes; }));
    // Only the changes that lost the open camera ask for a restart.
    EXPECT_EQ(updates.count("A,B 1 -1"), changes / 3);
    EXPECT_EQ(updates.count("A,B 0 1"), changes - changes / 3);
    // Counted before the request: its run may end before this thread reads the count.
    const int before = ready.load();
    v0->startPreviewAsync();
    EXPECT_TRUE(guitest::waitUntil([&] { return ready.load() > before; }));
}

// --- the native window ---

TEST_F(ViewTest, SubStreamViewsDrawAOnePixelWhiteFrame)
{
    VideoWidget* v0 = makeView(0);
    VideoWidget* v1 = makeView(1);
    v0->setGeometry(10, 10, 200, 120);
    v1->setGeometry(300, 10, 200, 120);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    const QColor white(255, 255, 255);
    for (const QPoint& p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 119), QPoint(199, 119), QPoint(100, 0),
                            QPoint(0, 60), QPoint(199, 60), QPoint(100, 119)})
        EXPECT_TRUE(guitest::waitForPixel(v1, p, white)) << p.x() << "," << p.y();
    // One pixel inside the corner is black again, which fixes the frame's width at one pixel. The
    // main view is checked at two corners and must show no frame.
    EXPECT_TRUE(guitest::waitForPixel(v1, QPoint(1, 1), Qt::black));
    EXPECT_TRUE(guitest::waitForPixel(v1, QPoint(100, 60), Qt::black));
    EXPECT_TRUE(guitest::waitForPixel(v0, QPoint(0, 0), Qt::black));
    EXPECT_TRUE(guitest::waitForPixel(v0, QPoint(199, 119), Qt::black));
}

using PreviewObject = ViewTest;

TEST_F(PreviewObject, DevicePixelSizeMatchesTheNativeWindow)
{
    VideoWidget* v0 = makeView(0);
    VideoWidget* v1 = makeView(1);
    // Lies to the right of the main view, which reaches x = 710 at its widest, so neither covers
    // the other within the 760 wide stage.
    v1->setGeometry(720, 10, 32, 20);
    ASSERT_TRUE(guitest::showAndWait(&stage));
    const qreal dpr = v0->devicePixelRatioF();
    // The scaled runs set QT_SCALE_FACTOR: the view must be at that ratio.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty()) {
        ASSERT_DOUBLE_EQ(dpr, scale.toDouble());
    }
    for (const QSize& size : {QSize(700, 400), QSize(321, 200)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " at " << dpr);
        log->clear();
        v0->setGeometry(10, 10, size.width(), size.height());
        // The window system rounds; the view truncates (they differ only where the scaled
        // size ends in .5 or more).
        const QSize shown(qRound(size.width() * dpr), qRound(size.height() * dpr));
        // For 321 at a ratio of 1.5, the scaled width is 481.5: the window is 482 wide, the size
        // handed over 481. At 1.25 it is 401.25 and both give 401.
        const QSize device(int(size.width() * dpr), int(size.height() * dpr));
        // The X server carries out a resize later, so the window's size is polled until it fits.
        // The view's own values are read after that.
        ASSERT_TRUE(guitest::waitUntil([&] { return guitest::xwininfoGeometry(v0->winId()).size() == shown; }))
            << "xwininfo: " << guitest::xwininfoGeometry(v0->winId()).width() << "x"
            << guitest::xwininfoGeometry(v0->winId()).height();

        NativeWindow window = 0;
        int width = 0;
        int height = 0;
        v0->GetPreviewObject(0, &window, &width, &height);
        EXPECT_EQ(window, static_cast<NativeWindow>(v0->winId()));
        EXPECT_EQ(QSize(width, height), device);
        EXPECT_TRUE(log->contains("SetPreviewSize(0," + std::to_string(device.width()) + "," +
                                  std::to_string(device.height()) + ")"));
        // 700 x 400 comes out whole at this ratio, 1050 x 600, so truncating and rounding agree
        // and the size handed over must be the window's own.
        if (qFuzzyCompare(dpr, 1.5) && size == QSize(700, 400)) {
            EXPECT_EQ(QSize(width, height), QSize(1050, 600));
            EXPECT_EQ(QSize(width, height), shown);
        }
        if (qFuzzyCompare(dpr, 1.25) && size.width() == 321) {
            EXPECT_EQ(width, 401);
        }
        if (size == QSize(700, 400)) {
            EXPECT_EQ(QSize(width, height), shown);
        }

        // Another stream's view gives nothing.
        window = 7;
        // Nonzero values show that a request for a stream the view does not serve writes zeros,
        // and does not just leave the arguments alone.
        width = height = 7;
        v0->GetPreviewObject(1, &window, &width, &height);
        EXPECT_EQ(window, 0u);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }

    // The presenter's start reads every view's window from the pool thread.
    ASSERT_TRUE(startAndWait(v0, 1));
    const std::map<int, PreviewWindow> windows = fake->previewWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows.at(0).window, static_cast<NativeWindow>(v0->winId()));
    EXPECT_EQ(windows.at(1).window, static_cast<NativeWindow>(v1->winId()));
    EXPECT_NE(windows.at(0).window, windows.at(1).window);
    // The small view's size is a multiple of four each way, 32 x 20, so it scales to whole pixels
    // at 1.25 and 1.5 (40 x 25 and 48 x 30) and can be compared with the window directly.
    EXPECT_EQ(QSize(windows.at(1).width, windows.at(1).height),
              guitest::xwininfoGeometry(v1->winId()).size());
}

} // namespace

#include "video_widget_test.moc"
