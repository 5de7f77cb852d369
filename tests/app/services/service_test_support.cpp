/*
 * Gives the service tests their surroundings: a QApplication, certificates made once per run, and
 * an HTTP or HTTPS server in a child process. A TestServer talks to its Python script through
 * files: routes go out in routes.json, and requests and answers come back as one JSON object per
 * line. Tests and servers share no memory, and clients under test need the event loop, which
 * waitUntil() and spin() keep running.
 */
#include "service_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <gtest/gtest.h>

namespace servicetest {

namespace {

// Creates the application object before the first test, since widgets and network classes need
// one. The static registration below hands it to GoogleTest, which owns it from then on.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so they must outlive SetUp().
        static int argc = 1;
        static char name[] = "services_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
    }
};
::testing::Environment* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A failure is reported but does not stop the caller; makeCertificates() then goes on with files
// that may be absent.
bool openssl(const QStringList& args)
{
    const testtools::ToolResult r = testtools::Run(QStringLiteral("openssl"), args);
    if (r.exitCode != 0)
        ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << r.err.toStdString();
    return r.exitCode == 0;
}

// Without a CA the certificate signs itself and caPem names a file that is never written. With
// one, the order is fixed: CA, then the server's request, then the signature over it.
Certificates makeCertificates(const QString& dir, bool signedByCa)
{
    Certificates c;
    c.caPem = dir + "/ca.pem";
    c.certPem = dir + "/server.pem";
    c.keyPem = dir + "/server.key";
    const QString ext = dir + "/ext.cnf";
    testtools::WriteAll(ext, "subjectAltName=IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                             "extendedKeyUsage=serverAuth\n");
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!signedByCa) {
        openssl(QStringList{"req", "-x509"} + ec
                + QStringList{"-keyout", c.keyPem, "-out", c.certPem, "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
        return c;
    }
    openssl(QStringList{"req", "-x509"} + ec
            + QStringList{"-keyout", dir + "/ca.key", "-out", c.caPem, "-days", "2", "-subj", "/CN=Oskora Test CA",
                          "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    openssl(QStringList{"req"} + ec
            + QStringList{"-keyout", c.keyPem, "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"});
    // The request carries no address extensions; the ones from ext are added at signing. Both
    // loopback addresses are listed, so one certificate serves servers on either host.
    openssl({"x509", "-req", "-in", dir + "/server.csr", "-CA", c.caPem, "-CAkey", dir + "/ca.key",
             "-CAcreateserial", "-out", c.certPem, "-days", "2", "-extfile", ext});
    return c;
}

// Holds the certificate folders for the whole run.
struct CertificateStore {
    testtools::TempFolder dir;
    Certificates trusted;
    Certificates untrusted;
    CertificateStore()
    {
        QDir().mkpath(dir.file("trusted"));
        QDir().mkpath(dir.file("untrusted"));
        trusted = makeCertificates(dir.file("trusted"), true);
        untrusted = makeCertificates(dir.file("untrusted"), false);
        // Replaces the default CA list, so connections using this default accept the test CA
        // alone.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(trusted.caPem));
        QSslConfiguration::setDefaultConfiguration(conf);
    }
};

// Built on first use, so openssl runs only in test runs that ask for certificates.
CertificateStore& store()
{
    static CertificateStore s;
    return s;
}

}  // namespace

// Tests pred before the first pass, so a condition that already holds returns at once without
// handling events.
bool waitUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns immediately when nothing is pending; the pause keeps the loop
        // from taking a whole core.
        QThread::msleep(5);
    }
    return true;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

const Certificates& trustedCertificates()
{
    return store().trusted;
}

const Certificates& untrustedCertificates()
{
    return store().untrusted;
}

TestServer::TestServer(const Certificates* certs, const QString& host, int port)
    : m_host(host), m_tls(certs != nullptr)
{
    // The script is given this path, so the file has to exist before it starts.
    writeRoutes();
    QStringList args = {OSKORA_TEST_SERVER_SCRIPT, "--routes", m_dir.file("routes.json"), "--log", m_dir.file("log"),
                        "--host", host, "--port", QString::number(port)};
    if (certs)
        args += {"--cert", certs->certPem, "--key", certs->keyPem};
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(OSKORA_TEST_PYTHON, args);
    // Returning here leaves m_port at 0, which ok() reports as failure.
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray line;
    QElapsedTimer t;
    t.start();
    // Output may come in pieces, so it is gathered up to the line end. "PORT 40123" gives 40123;
    // anything else leaves the port at 0.
    while (!line.endsWith('\n') && t.elapsed() < 20000) {
        m_process.waitForReadyRead(200);
        line += m_process.readAllStandardOutput();
    }
    if (line.startsWith("PORT "))
        m_port = line.mid(5).trimmed().toInt();
}

TestServer::~TestServer()
{
    // Ends the process before the members go, and with them the folder it writes to.
    m_process.kill();
    m_process.waitForFinished(5000);
}

QUrl TestServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://%2:%3").arg(m_tls ? "https" : "http", m_host).arg(m_port));
}

void TestServer::setRoute(const QString& route, const QJsonObject& spec)
{
    m_routes[route] = spec;
    writeRoutes();
}

void TestServer::writeRoutes()
{
    // Written aside and then renamed over the old file, so the server reads either the old routes
    // or the new ones, never half a file.
    testtools::WriteAll(m_dir.file("routes.json.new"), QJsonDocument(m_routes).toJson());
    ::rename(QFile::encodeName(m_dir.file("routes.json.new")).constData(),
             QFile::encodeName(m_dir.file("routes.json")).constData());
}

namespace {
// A line that does not parse still yields an empty object, so the count matches the lines in the
// log.
QList<QJsonObject> readJsonLines(const QString& path)
{
    QList<QJsonObject> out;
    for (const QByteArray& line : testtools::ReadAll(path).split('\n'))
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}
} // namespace

QList<QJsonObject> TestServer::requests() const
{
    return readJsonLines(m_dir.file("log"));
}

QList<QJsonObject> TestServer::answers() const
{
    return readJsonLines(m_dir.file("log.sent"));
}

}  // namespace servicetest
