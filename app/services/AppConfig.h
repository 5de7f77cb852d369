// AppConfig: the program's configuration, read once and never written.
//
// Source: the INI file named by OSKORA_CONFIG, else $XDG_CONFIG_HOME/Oskora/Oskora.conf
// (~/.config when XDG_CONFIG_HOME is unset). Every key may be overridden by its
// environment variable; a variable that is set wins even when empty.
//
//   key                     environment variable              value
//   multiStreamAccessCode   OSKORA_MULTISTREAM_ACCESS_CODE    six digits, or a digest (below)
//   advancedXuAccessCode    OSKORA_ADVANCED_XU_ACCESS_CODE    six digits, or a digest
//   shareServiceUrl         OSKORA_SHARE_SERVICE_URL          https://host[:port][/prefix]
//   updateServiceUrl        OSKORA_UPDATE_SERVICE_URL         http(s)://host[:port][/prefix]
//   updateAppId             OSKORA_UPDATE_APP_ID              default "OskoraWin"
//   updatePublicKey         OSKORA_UPDATE_PUBLIC_KEY          Ed25519 key: base64 of its DER
//                                                             form (the body of the PEM file
//                                                             that `openssl pkey -pubout`
//                                                             writes) or of the raw 32 bytes
//   updateMaxPackageSize    OSKORA_UPDATE_MAX_PACKAGE_SIZE    bytes, default 1 GiB: a larger
//                                                             offered package is refused
//   keyboardCommand         OSKORA_KEYBOARD_COMMAND           program and arguments (split
//                                                             like a command line, no shell);
//                                                             default "onboard" when installed,
//                                                             empty for no keyboard
//
// Access-code digest form: pbkdf2-sha256$<iterations>$<salt, base64>$<derived key, base64>,
// the PBKDF2-HMAC-SHA256 of the six digits (e.g. Python's hashlib.pbkdf2_hmac). Access codes
// have no built-in value: one that is unset or malformed matches nothing, not even an empty
// entry. They are compared in constant time and never logged or returned.
// Values with commas are written in double quotes (INI lists otherwise).
#ifndef OSKORA_APPCONFIG_H
#define OSKORA_APPCONFIG_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the update check and the upgrade window need to know, and nothing more.
struct UpdateService {
    QUrl address;           // the service's base address; empty when unset
    QByteArray publicKey;   // the key that signs packages, as configured
    qint64 maxPackageSize = 0;
    // Whole-answer deadlines: the version check; the download (0: one minute plus the
    // time to fetch the package at 64 KiB/s).
    int checkDeadlineMs = 60000;
    int downloadDeadlineMs = 0;
};

class AppConfig {
public:
    static constexpr qint64 kDefaultMaxPackageSize = qint64(1) << 30;

    enum class AccessCode { MultiStream, AdvancedXu };

    // Reads the file and the environment given.
    static AppConfig load(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // The program's configuration, loaded from the process environment on first use.
    static const AppConfig& current();

    // True when input is exactly the configured code (no trimming).
    bool matchesAccessCode(AccessCode which, const QString& input) const;
    bool hasAccessCode(AccessCode which) const;

    // Base addresses without a trailing '/'; empty when unset or not an http(s) address
    // with a host.
    QUrl shareServiceUrl() const { return m_shareServiceUrl; }
    QUrl updateServiceUrl() const { return m_updateServiceUrl; }
    QString updateAppId() const { return m_updateAppId; }
    QByteArray updatePublicKey() const { return m_updatePublicKey; }
    qint64 updateMaxPackageSize() const { return m_updateMaxPackageSize; }
    UpdateService updateService() const { return {m_updateServiceUrl, m_updatePublicKey, m_updateMaxPackageSize}; }
    QStringList keyboardCommand() const { return m_keyboardCommand; }
    // The file that was read (it may not exist).
    QString filePath() const { return m_filePath; }

private:
    struct Code {
        enum class Kind { Unset, Plain, Pbkdf2 } kind = Kind::Unset;
        QByteArray plain;
        QByteArray salt;
        QByteArray derived;
        int iterations = 0;
    };
    static Code parseCode(const QString& text);
    const Code& code(AccessCode which) const;

    QString m_filePath;
    Code m_multiStreamCode;
    Code m_advancedXuCode;
    QUrl m_shareServiceUrl;
    QUrl m_updateServiceUrl;
    QString m_updateAppId;
    QByteArray m_updatePublicKey;
    qint64 m_updateMaxPackageSize = kDefaultMaxPackageSize;
    QStringList m_keyboardCommand;
};

#endif
