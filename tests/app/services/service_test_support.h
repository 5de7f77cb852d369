// Loopback HTTP/HTTPS servers for the service tests, a test certificate authority that
// Qt trusts, and helpers to wait on the event loop.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/shell/test_tools.h"

namespace servicetest {

// Runs the event loop until pred holds; false after ms.
bool waitUntil(const std::function<bool()>& pred, int ms = 20000);
// Runs the event loop for ms.
void spin(int ms);

// A CA and a server certificate for 127.0.0.1 and 127.0.0.2 made with openssl; the CA is
// added to the process's default TLS configuration so Qt trusts it.
struct Certificates {
    QString caPem;
    QString certPem;
    QString keyPem;
};
const Certificates& trustedCertificates();
// A self-signed certificate that nothing trusts.
const Certificates& untrustedCertificates();

class TestServer {
public:
    // Plain HTTP when certs is null; on host (a loopback address) and port, any free one
    // when 0.
    explicit TestServer(const Certificates* certs = nullptr, const QString& host = QStringLiteral("127.0.0.1"),
                        int port = 0);
    ~TestServer();
    bool ok() const { return m_port > 0; }

    QUrl baseUrl() const;
    // route: "METHOD /path"; spec as service_server.py reads it.
    void setRoute(const QString& route, const QJsonObject& spec);
    QList<QJsonObject> requests() const;
    // What each answer's body came to, in order: "path", "body_sent" (bytes, null when the
    // connection broke during the write) and "closed_early" (the client closed first).
    QList<QJsonObject> answers() const;

private:
    void writeRoutes();

    testtools::TempFolder m_dir;
    QJsonObject m_routes;
    QProcess m_process;
    QString m_host;
    int m_port = 0;
    bool m_tls = false;
};

}  // namespace servicetest
