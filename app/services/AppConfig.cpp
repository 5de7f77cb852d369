/*
 * Builds the configuration from two layers, environment variables over an INI file, and checks
 * entered access codes against it. load() settles the file path, reads the settings through a
 * short-lived Source and passes them on to parsers that turn unusable text into an empty, unset or
 * default value, so a bad setting raises no error. Access codes are parsed at load time into a
 * Code whose kind later tells matchesAccessCode() how to compare an entry.
 */
#include "AppConfig.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QDir>
#include <QProcess>
#include <QSettings>

#include "oskora/platform/keyboard.h"

namespace {

// Upper bound on the iteration count a digest may ask for. matchesAccessCode() derives the key
// synchronously, so this limits how long one check can block its caller.
constexpr int kMaxIterations = 5000000;

struct Key {
    const char* name;
    const char* env;
};
constexpr Key kMultiStreamCode{"multiStreamAccessCode", "OSKORA_MULTISTREAM_ACCESS_CODE"};
constexpr Key kAdvancedXuCode{"advancedXuAccessCode", "OSKORA_ADVANCED_XU_ACCESS_CODE"};
constexpr Key kShareUrl{"shareServiceUrl", "OSKORA_SHARE_SERVICE_URL"};
constexpr Key kUpdateUrl{"updateServiceUrl", "OSKORA_UPDATE_SERVICE_URL"};
constexpr Key kUpdateAppId{"updateAppId", "OSKORA_UPDATE_APP_ID"};
constexpr Key kUpdateKey{"updatePublicKey", "OSKORA_UPDATE_PUBLIC_KEY"};
constexpr Key kUpdateMaxSize{"updateMaxPackageSize", "OSKORA_UPDATE_MAX_PACKAGE_SIZE"};
constexpr Key kKeyboard{"keyboardCommand", "OSKORA_KEYBOARD_COMMAND"};

// Counts UTF-8 bytes, not characters: six full-width digits take 18 bytes and are refused. A true
// result also guarantees the six bytes that the plain comparison in matchesAccessCode() reads.
bool isSixDigits(const QByteArray& s)
{
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QUrl parseBaseUrl(const QString& text)
{
    QString s = text.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return {};
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return {};
    return url;
}

// Keeps env by reference, so it must not outlive the environment handed to load().
class Source {
public:
    Source(const QString& path, const QProcessEnvironment& env)
        : m_settings(path, QSettings::IniFormat), m_env(env) {}

    // Tells an absent key from one set to an empty string; value() returns an empty string for
    // both.
    bool has(const Key& key) const
    {
        return m_env.contains(QLatin1String(key.env)) || m_settings.contains(QLatin1String(key.name));
    }
    QString value(const Key& key) const
    {
        if (m_env.contains(QLatin1String(key.env)))
            return m_env.value(QLatin1String(key.env));
        const QVariant v = m_settings.value(QLatin1String(key.name));
        // An unquoted value with commas reads as a list.
        if (v.type() == QVariant::StringList)
            return v.toStringList().join(QLatin1Char(','));
        return v.toString();
    }

private:
    QSettings m_settings;
    const QProcessEnvironment& m_env;
};

}  // namespace

AppConfig AppConfig::load(const QProcessEnvironment& env)
{
    AppConfig c;
    c.m_filePath = env.value(QStringLiteral("OSKORA_CONFIG"));
    if (c.m_filePath.isEmpty()) {
        QString base = env.value(QStringLiteral("XDG_CONFIG_HOME"));
        if (base.isEmpty())
            base = env.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
        c.m_filePath = base + QStringLiteral("/Oskora/Oskora.conf");
    }
    const Source src(c.m_filePath, env);
    c.m_multiStreamCode = parseCode(src.value(kMultiStreamCode));
    c.m_advancedXuCode = parseCode(src.value(kAdvancedXuCode));
    c.m_shareServiceUrl = parseBaseUrl(src.value(kShareUrl));
    c.m_updateServiceUrl = parseBaseUrl(src.value(kUpdateUrl));
    c.m_updateAppId = src.value(kUpdateAppId).trimmed();
    if (c.m_updateAppId.isEmpty())
        c.m_updateAppId = QStringLiteral("OskoraWin");
    c.m_updatePublicKey = src.value(kUpdateKey).trimmed().toUtf8();
    if (src.has(kUpdateMaxSize)) {
        bool ok = false;
        const qint64 size = src.value(kUpdateMaxSize).trimmed().toLongLong(&ok);
        // Zero, negative, non-numeric or overflowing text leaves the default size in place.
        if (ok && size > 0)
            c.m_updateMaxPackageSize = size;
    }
    // A key that is present but empty gives an empty list, which means no keyboard; only an absent
    // key gets the default command.
    c.m_keyboardCommand = src.has(kKeyboard) ? QProcess::splitCommand(src.value(kKeyboard))
                                             : oskora::platform::shell::OnScreenKeyboard::defaultCommand();
    return c;
}

const AppConfig& AppConfig::current()
{
    // Initialised once, on the first call, even with several threads; later changes to the file or
    // environment are not picked up.
    static const AppConfig config = load();
    return config;
}

// kind is set only once the whole form has been accepted, so every early return below the plain
// case yields an Unset code. The text is not trimmed: "123456 " has seven bytes and is no plain
// code.
AppConfig::Code AppConfig::parseCode(const QString& text)
{
    Code code;
    const QByteArray s = text.toUtf8();
    if (isSixDigits(s)) {
        code.kind = Code::Kind::Plain;
        code.plain = s;
        return code;
    }
    const QList<QByteArray> parts = s.split('$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return code;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // Without the abort option, characters outside the base64 alphabet would be skipped and a
    // mistyped salt or key would decode to something else.
    const auto salt = QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
    const auto derived = QByteArray::fromBase64Encoding(parts[3], QByteArray::AbortOnBase64DecodingErrors);
    // The decoding results are tested before they are dereferenced. The stored key's length also
    // sets how many bytes matchesAccessCode() derives.
    if (!ok || iterations < 1 || iterations > kMaxIterations || !salt || (*salt).isEmpty() || !derived
        || (*derived).size() < 16 || (*derived).size() > 64)
        return code;
    code.kind = Code::Kind::Pbkdf2;
    code.iterations = iterations;
    code.salt = *salt;
    code.derived = *derived;
    return code;
}

const AppConfig::Code& AppConfig::code(AccessCode which) const
{
    return which == AccessCode::MultiStream ? m_multiStreamCode : m_advancedXuCode;
}

bool AppConfig::hasAccessCode(AccessCode which) const
{
    return code(which).kind != Code::Kind::Unset;
}

bool AppConfig::matchesAccessCode(AccessCode which, const QString& input) const
{
    const Code& c = code(which);
    const QByteArray entered = input.toUtf8();
    // The entry's own form says nothing about the code, so it may be checked first.
    if (c.kind == Code::Kind::Unset || !isSixDigits(entered))
        return false;
    if (c.kind == Code::Kind::Plain)
        return CRYPTO_memcmp(entered.constData(), c.plain.constData(), 6) == 0;
    // Sized like the stored key, so a 32-byte key gets 32 derived bytes and the final comparison
    // stays within both buffers. A failed derivation counts as a mismatch.
    QByteArray derived(c.derived.size(), '\0');
    if (PKCS5_PBKDF2_HMAC(entered.constData(), entered.size(),
                          reinterpret_cast<const unsigned char*>(c.salt.constData()), c.salt.size(),
                          c.iterations, EVP_sha256(), derived.size(),
                          reinterpret_cast<unsigned char*>(derived.data()))
        != 1)
        return false;
    return CRYPTO_memcmp(derived.constData(), c.derived.constData(), size_t(derived.size())) == 0;
}
