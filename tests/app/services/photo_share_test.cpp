/*
 * Drives PhotoShareManager against loopback servers and checks the whole exchange: the MD5 query,
 * the upload when the photo is not held, and the QR code or error at the end. The fixture writes
 * one photo and takes its digest from md5sum, so the expected value does not come from the code
 * under test. A case sets the server's routes first, points a manager at that server, then runs
 * share(), which leaves its outcome in the fixture's fields until the next call. QR images are
 * read back with zbarimg; ShareDialog is tested by itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include "PhotoShareManager.h"
#include "ShareDialog.h"
#include "service_test_support.h"

using servicetest::TestServer;
using servicetest::waitUntil;

namespace {

// Reads a QR image back as text through a PNG file in dir, which each call overwrites. The margin
// is 32 pixels on each side, four modules at the eight pixels per module that makeQrImage draws.
QString decodeQr(const QImage& qr, const QString& dir)
{
    // The dialog's white box gives scanners their quiet zone; here a white margin does.
    QImage framed(qr.width() + 64, qr.height() + 64, QImage::Format_RGB888);
    // QImage's constructor leaves the pixels uninitialised, so the margin must be painted before
    // the code is copied in.
    framed.fill(Qt::white);
    for (int y = 0; y < qr.height(); ++y)
        for (int x = 0; x < qr.width(); ++x)
            framed.setPixel(x + 32, y + 32, qr.pixel(x, y));
    const QString path = dir + "/qr.png";
    // An empty string cannot equal an expected address, so a failed save shows up as a failed
    // comparison in the caller.
    if (!framed.save(path))
        return {};
    const testtools::ToolResult r = testtools::Run("zbarimg", {"--quiet", "--raw", path});
    // With --raw zbarimg prints the bare data and a line end, which trimmed() takes off.
    return QString::fromUtf8(r.out).trimmed();
}

// Owns what a share needs: a temporary folder, a photo with its known MD5, and an HTTPS server.
// Tests that loop over cases start a server per case instead of using server_, so that each
// request log begins empty.
class PhotoShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(server_.ok());
        // The blank in the name has to survive the way to md5sum and the manager. The upload test
        // also relies on this name differing from the one that is sent.
        photo_ = tmp_.file("photo 1.jpg");
        QByteArray bytes;
        // The i / 256 term shifts the pattern by one in each block of 256 bytes: byte 0 is 0, byte
        // 256 is 1. Without it all blocks would be equal, and lost or swapped blocks would be
        // harder to notice. Zero bytes occur too, so text handling would cut the data.
        for (int i = 0; i < 50000; ++i)
            bytes += char(i * 7 + i / 256);
        ASSERT_TRUE(testtools::WriteAll(photo_, bytes));
        // md5sum prints 32 hex digits followed by the file name; only the digits are kept.
        const testtools::ToolResult md5sum = testtools::Run("md5sum", {photo_});
        ASSERT_EQ(md5sum.exitCode, 0);
        md5_ = QString::fromLatin1(md5sum.out.left(32));
        server_.setRoute("POST /share/upload", {{"status", 200}, {"body", "{}"}});
    }

    // Starts from an empty environment, so variables of the calling shell are not passed on, and
    // names a configuration file that the fixture does not create. An empty url becomes an empty
    // string, which stands for an unconfigured service.
    AppConfig configFor(const QUrl& url)
    {
        QProcessEnvironment env;
        env.insert("OSKORA_CONFIG", tmp_.file("none.conf"));
        env.insert("OSKORA_SHARE_SERVICE_URL", url.toString());
        return AppConfig::load(env);
    }

    // Runs one share and waits for its QR image or error.
    void share(PhotoShareManager& m, const QString& path)
    {
        // Both spies are attached before share() runs, so a signal emitted inside the call, as may
        // happen for an unreadable file, is counted too.
        QSignalSpy qr(&m, &PhotoShareManager::sigShowQRCode);
        QSignalSpy error(&m, &PhotoShareManager::sigError);
        m.share(path);
        // ASSERT returns from this helper only: after a timeout the caller goes on, with the
        // fields below still holding their earlier values.
        ASSERT_TRUE(waitUntil([&] { return qr.count() + error.count() > 0; }));
        servicetest::spin(100);  // nothing further arrives
        images_.clear();
        for (const auto& args : qr)
            images_.append(args.at(0).value<QImage>());
        errors_ = error.count();
        // last() needs a non-empty list, hence the test for a share without errors.
        lastError_ = error.isEmpty() ? QString() : error.last().at(0).toString();
    }

    // Lists the requests to the fixture's own server as "METHOD /path", in order and without the
    // query.
    QStringList methods() const
    {
        QStringList out;
        for (const QJsonObject& r : server_.requests())
            out << r["method"].toString() + " " + r["path"].toString();
        return out;
    }

    testtools::TempFolder tmp_;
    TestServer server_{&servicetest::trustedCertificates()};
    QString photo_;
    QString md5_;
    // Outcome of the latest share() call; the next one replaces it.
    QList<QImage> images_;
    int errors_ = 0;
    QString lastError_;
};

// SetUp also provides a working upload route, so a needless upload would succeed unnoticed. Only
// the list of requests shows that the check was enough.
TEST_F(PhotoShareTest, HeldPhotoIsOnlyCheckedThenShownAsQrCode)
{
    server_.setRoute("GET /share/checkmd5", {{"body", R"({"result": true})"}});
    PhotoShareManager manager(nullptr, configFor(server_.baseUrl()));
    EXPECT_EQ(PhotoShareManager::fileMd5(photo_), md5_);
    share(manager, photo_);

    EXPECT_EQ(methods(), QStringList{"GET /share/checkmd5"});
    // value(0) gives an empty object when nothing was requested, so the comparison fails instead
    // of reading past the end.
    EXPECT_EQ(server_.requests().value(0)["query"].toString(), "md5=" + md5_);
    ASSERT_EQ(images_.size(), 1);
    EXPECT_EQ(errors_, 0);
    EXPECT_EQ(decodeQr(images_[0], tmp_.path()), server_.baseUrl().toString() + "/show?par=" + md5_);
}

// Only the JSON boolean true counts as held. The string "true", a missing key and a body that is
// not JSON all lead to an upload, not to an error.
TEST_F(PhotoShareTest, MissingPhotoIsUploadedAsTwoFormParts)
{
    const struct {
        const char* what;
        const char* checkBody;
    } cases[] = {
        {"false", R"({"result": false})"},
        {"true as a string", R"({"result": "true"})"},
        {"no result key", R"({"ok": true})"},
        {"not JSON", "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(&servicetest::trustedCertificates());
        server.setRoute("GET /share/checkmd5", {{"body", c.checkBody}});
        // This body is not JSON and the QR code is still expected, so success does not depend on
        // what the upload answers.
        server.setRoute("POST /share/upload", {{"body", "ignored"}});
        PhotoShareManager m(nullptr, configFor(server.baseUrl()));
        share(m, photo_);
        const QList<QJsonObject> requests = server.requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0]["method"].toString() + requests[0]["path"].toString(), "GET/share/checkmd5");
        EXPECT_EQ(requests[1]["method"].toString() + requests[1]["path"].toString(), "POST/share/upload");
        const QJsonArray parts = requests[1]["parts"].toArray();
        ASSERT_EQ(parts.size(), 2);
        const QJsonObject md5Part = parts[0].toObject();
        const QJsonObject filePart = parts[1].toObject();
        // The order matters here: the md5 field comes first and the file second, neither with a
        // Content-Type.
        EXPECT_EQ(md5Part["disposition"].toString(), "form-data; name=\"md5\"");
        EXPECT_EQ(md5Part["text"].toString(), md5_);
        EXPECT_FALSE(md5Part["has_content_type"].toBool());
        // The local name "photo 1.jpg" is not sent; the part carries a fixed file name.
        EXPECT_EQ(filePart["disposition"].toString(), "form-data; name=\"file\"; filename=\"image.jpg\"");
        EXPECT_EQ(filePart["name"].toString(), "file");
        EXPECT_EQ(filePart["filename"].toString(), "image.jpg");
        EXPECT_FALSE(filePart["has_content_type"].toBool());
        // Length and digest are those of the part as the server received it, so together they show
        // that the binary body arrived whole.
        EXPECT_EQ(filePart["length"].toInt(), 50000);
        EXPECT_EQ(filePart["md5"].toString(), md5_);
        ASSERT_EQ(images_.size(), 1);
        EXPECT_EQ(decodeQr(images_[0], tmp_.path()), server.baseUrl().toString() + "/show?par=" + md5_);
    }
}

TEST_F(PhotoShareTest, FailuresShowNoQrCode)
{
    using Base = std::function<QUrl(const TestServer&)>;
    const Base same = [](const TestServer& s) { return s.baseUrl(); };
    const QJsonObject absent{{"body", R"({"result": false})"}};
    const QJsonObject uploaded{{"body", "{}"}};
    const servicetest::Certificates* trusted = &servicetest::trustedCertificates();
    const QString unconfigured = QStringLiteral("分享服务未配置");
    // Each row departs in one respect from a share that would succeed: the path, an answer, the
    // configured address or the certificate. An empty request list means that the share must fail
    // before any HTTP request is logged; for the untrusted certificate, that is during the TLS
    // handshake.
    const struct {
        const char* what;
        QString path;
        QJsonObject check;
        QJsonObject upload;
        Base base;
        const servicetest::Certificates* certs; // null: a plain HTTP server
        QStringList requests;
        QString error; // empty: any
    } cases[] = {
        {"unreadable file", tmp_.file("missing.jpg"), absent, uploaded, same, trusted, {}, "无法读取照片文件"},
        {"a folder", tmp_.path(), absent, uploaded, same, trusted, {}, "无法读取照片文件"},
        {"no service configured", photo_, absent, uploaded, [](const TestServer&) { return QUrl(); }, trusted, {},
         unconfigured},
        {"http service", photo_, absent, uploaded, same, nullptr, {}, unconfigured},
        {"untrusted certificate", photo_, absent, uploaded, same, &servicetest::untrustedCertificates(), {}, {}},
        {"check answers 404", photo_, {{"status", 404}}, uploaded, same, trusted, {"GET /share/checkmd5"}, {}},
        {"check never answers", photo_, {{"hang", true}}, uploaded, same, trusted, {"GET /share/checkmd5"}, {}},
        {"upload answers 500", photo_, absent, {{"status", 500}}, same, trusted,
         {"GET /share/checkmd5", "POST /share/upload"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.certs);
        ASSERT_TRUE(server.ok());
        server.setRoute("GET /share/checkmd5", c.check);
        server.setRoute("POST /share/upload", c.upload);
        PhotoShareManager m(nullptr, configFor(c.base(server)));
        // Ends the "never answers" row after about a second, well inside the 20 seconds that
        // share() waits.
        m.setTransferTimeout(1000);
        share(m, c.path);
        EXPECT_EQ(images_.size(), 0);
        // Exactly one error: share() keeps the event loop running for another 100 ms, so a second
        // signal would be counted.
        EXPECT_EQ(errors_, 1);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(lastError_, c.error);
        }
        QStringList seen;
        for (const QJsonObject& r : server.requests())
            seen << r["method"].toString() + " " + r["path"].toString();
        EXPECT_EQ(seen, c.requests);
    }
}

// An origin is scheme, host and port together. The rows change the port alone, the host alone, or
// neither, and only the last may end in a QR code.
TEST_F(PhotoShareTest, RedirectsStayWithinTheServiceOrigin)
{
    // Where a redirect points: another port of the service's host, the service's port on
    // another host (127.0.0.2), or a path of the service itself.
    enum class Target { OtherPort, OtherHost, Service };
    const struct {
        const char* what;
        const char* redirected; // the route that answers with the redirect
        int status;
        Target target;
        QStringList requests;
        bool shown;
    } cases[] = {
        {"upload sent on to another port", "POST /share/upload", 307, Target::OtherPort,
         {"GET /share/checkmd5", "POST /share/upload"}, false},
        {"upload sent on to another host on the same port", "POST /share/upload", 307, Target::OtherHost,
         {"GET /share/checkmd5", "POST /share/upload"}, false},
        {"check sent on to another port", "GET /share/checkmd5", 302, Target::OtherPort, {"GET /share/checkmd5"},
         false},
        {"check sent on to another host on the same port", "GET /share/checkmd5", 307, Target::OtherHost,
         {"GET /share/checkmd5"}, false},
        {"upload moved within the origin", "POST /share/upload", 307, Target::Service,
         {"GET /share/checkmd5", "POST /share/upload", "POST /share/upload2"}, true},
    };
    const servicetest::Certificates* trusted = &servicetest::trustedCertificates();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(trusted);
        ASSERT_TRUE(server.ok());
        TestServer otherPort(trusted);
        // Takes the port that server was given, so the two differ in nothing but the host. This is
        // why server has to be started first.
        TestServer otherHost(trusted, "127.0.0.2", server.baseUrl().port());
        ASSERT_TRUE(otherPort.ok());
        ASSERT_TRUE(otherHost.ok()) << "nothing listens on 127.0.0.2:" << server.baseUrl().port();
        // Anywhere else the photo would be held, and shown.
        for (TestServer* other : {&otherPort, &otherHost}) {
            other->setRoute("GET /share/checkmd5", {{"body", R"({"result": true})"}});
            other->setRoute("POST /share/upload", {{"body", "{}"}});
        }
        server.setRoute("GET /share/checkmd5", {{"body", R"({"result": false})"}});
        server.setRoute("POST /share/upload", {{"body", "{}"}});
        server.setRoute("POST /share/upload2", {{"body", "{}"}});
        // Cuts the method off: "POST /share/upload" becomes "/share/upload".
        const QString path = QString::fromLatin1(c.redirected).section(' ', 1);
        const QString location = c.target == Target::OtherPort   ? otherPort.baseUrl().toString() + path
                                 : c.target == Target::OtherHost ? otherHost.baseUrl().toString() + path
                                                                 : QStringLiteral("/share/upload2");
        // Replaces one of the plain answers set above, so it must come after them.
        server.setRoute(c.redirected, {{"status", c.status}, {"location", location}});
        PhotoShareManager m(nullptr, configFor(server.baseUrl()));
        share(m, photo_);
        EXPECT_EQ(images_.size(), c.shown ? 1 : 0);
        EXPECT_EQ(errors_, c.shown ? 0 : 1);
        QStringList seen;
        for (const QJsonObject& r : server.requests())
            seen << r["method"].toString() + " " + r["path"].toString();
        EXPECT_EQ(seen, c.requests);
        // A 307 keeps method and body, so the photo has to arrive a second time, complete, at the
        // new path.
        if (c.shown) {
            const QJsonArray parts = server.requests().last()["parts"].toArray();
            ASSERT_EQ(parts.size(), 2);
            EXPECT_EQ(parts[1].toObject()["md5"].toString(), md5_);
        }
        EXPECT_TRUE(otherPort.requests().isEmpty());
        EXPECT_TRUE(otherHost.requests().isEmpty());
    }
}

// Each body says that the photo is held, so a client that accepted it would show a QR code and
// report no error.
TEST_F(PhotoShareTest, OversizedOrCompressedCheckAnswersAreRefused)
{
    const QByteArray held = R"({"result": true})";
    const QString gz = tmp_.file("held.gz");
    testtools::WriteAll(tmp_.file("held.json"), held);
    testtools::WriteAll(gz, testtools::Run("gzip", {"-c", "-n", tmp_.file("held.json")}).out);
    // The first two bodies exceed 200 KiB, with and without an announced length, so a limit that
    // looks at Content-Length alone would miss the second. The third is tiny and is refused for
    // its coding.
    const QJsonObject cases[] = {
        {{"body", QString(R"({"result": true, "pad": "%1"})").arg(QString(200 * 1024, 'x'))}},
        {{"body", QString(R"({"result": true, "pad": "%1"})").arg(QString(200 * 1024, 'x'))},
         {"content_length", QJsonValue()}},
        {{"body_file", gz}, {"headers", QJsonObject{{"Content-Encoding", "gzip"}}}},
    };
    for (const QJsonObject& route : cases) {
        // Cut to 200 bytes, otherwise a failure would print the whole padding.
        SCOPED_TRACE(QJsonDocument(route).toJson().left(200).toStdString());
        TestServer server(&servicetest::trustedCertificates());
        server.setRoute("GET /share/checkmd5", route);
        PhotoShareManager m(nullptr, configFor(server.baseUrl()));
        share(m, photo_);
        EXPECT_EQ(images_.size(), 0);
        EXPECT_EQ(errors_, 1);
        // A refused answer must not be taken for "not held" either, which would add an upload as a
        // second request.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests()[0]["accept_encoding"].toString(), "identity");
    }
}

TEST_F(PhotoShareTest, QrImageHasEightPixelModulesAndNoMargin)
{
    const QString text = server_.baseUrl().toString() + "/show?par=" + md5_;
    const QImage qr = PhotoShareManager::makeQrImage(text);
    ASSERT_FALSE(qr.isNull());
    EXPECT_EQ(qr.format(), QImage::Format_RGB888);
    EXPECT_EQ(qr.width(), qr.height());
    ASSERT_EQ(qr.width() % 8, 0);
    // Module (0, 0) starts at the first pixel. A dark module covers 9 x 9 pixels: the
    // outline reaches one pixel into the light module beside it, no further.
    EXPECT_EQ(qr.pixelColor(0, 0), QColor(Qt::black));
    // The corner pattern is seven modules wide, pixels 0 to 55, so 56 is the one pixel of outline
    // and 57 must be light again.
    EXPECT_EQ(qr.pixelColor(56, 0), QColor(Qt::black));  // module (6, 0) spills into (7, 0)
    EXPECT_EQ(qr.pixelColor(57, 0), QColor(Qt::white));  // the light separator
    // Row 12 lies in the middle of module row 1 (pixels 8 to 15), where the corner pattern has one
    // dark module and then a light one.
    EXPECT_EQ(qr.pixelColor(8, 12), QColor(Qt::black));  // module (0, 1) spills into (1, 1)
    EXPECT_EQ(qr.pixelColor(9, 12), QColor(Qt::white));
    EXPECT_EQ(decodeQr(qr, tmp_.path()), text);
}

TEST_F(PhotoShareTest, DialogShowsTheCodeCentredAndHidesOnClose)
{
    ShareDialog dialog;
    EXPECT_FALSE(dialog.isVisible());
    // The pixels stay uninitialised; the checks use only sizes and positions.
    const QImage qr(264, 264, QImage::Format_RGB888);
    dialog.showQRCode(qr);
    EXPECT_TRUE(dialog.isVisible());
    auto* label = dialog.findChild<QLabel*>("qrLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(300, 300));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance, because QRect::center() rounds to whole pixels when a side is even.
    EXPECT_LE(std::abs(dialog.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(dialog.geometry().center().y() - screen.center().y()), 1);

    auto* close = dialog.findChild<QPushButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(dialog.isVisible());
    // Closing only hides the dialog, so the same object must be able to show a code again.
    dialog.showQRCode(qr);
    EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
