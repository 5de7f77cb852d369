/*
 * Checks how AppConfig::load combines a settings file with an environment that is passed in as an
 * object. The fixture points the home and configuration folders into a temporary folder; each test
 * then writes a file there, changes env_ and loads again to see the effect. The cases run from
 * bare defaults through file values and the variables that override them to the accepted forms of
 * an access code and the search for a keyboard program.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "AppConfig.h"
#include "platform/shell/test_tools.h"

namespace {

using Code = AppConfig::AccessCode;

// PBKDF2-HMAC-SHA256 of code made by Python's hashlib, in the configuration's digest form.
QString digestOf(const QString& code, const QByteArray& salt, int iterations)
{
    // The first arg() fills both places of %1; the two-string arg() then puts the salt in %2 and
    // the code in %3 in a single pass. Both are pasted into Python byte literals, so they must not
    // contain a quote or a backslash.
    const testtools::ToolResult r = testtools::Run(
        OSKORA_TEST_PYTHON,
        {"-c", QStringLiteral("import base64,hashlib;print('pbkdf2-sha256$%1$'+base64.b64encode(b'%2').decode()+'$'+"
                              "base64.b64encode(hashlib.pbkdf2_hmac('sha256',b'%3',b'%2',%1)).decode())")
                   .arg(iterations)
                   .arg(QString::fromLatin1(salt), code)});
    // ASSERT cannot be used in a function that returns a value, so a failed run still returns its
    // output; AccessCodeForms checks the prefix before it goes on.
    EXPECT_EQ(r.exitCode, 0);
    // Drops the newline that print adds, which would otherwise end up in the configured digest.
    return QString::fromLatin1(r.out.trimmed());
}

class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.ok());
        env_.insert("HOME", tmp_.file("home"));
        env_.insert("XDG_CONFIG_HOME", tmp_.file("xdg"));
        QDir().mkpath(tmp_.file("xdg/Oskora"));
        env_.insert("PATH", tmp_.file("bin"));  // no onboard
    }
    void writeFile(const QByteArray& text, const QString& path = {})
    {
        // An empty path means the default file. A failed ASSERT leaves only this helper: the test
        // is marked as failed but continues.
        ASSERT_TRUE(testtools::WriteAll(path.isEmpty() ? tmp_.file("xdg/Oskora/Oskora.conf") : path, text));
    }

    testtools::TempFolder tmp_;
    QProcessEnvironment env_;
};

TEST_F(AppConfigTest, NothingConfigured)
{
    // No file has been written and the bin folder in PATH does not exist, so what follows are the
    // pure defaults.
    const AppConfig c = AppConfig::load(env_);
    EXPECT_EQ(c.filePath(), tmp_.file("xdg/Oskora/Oskora.conf"));
    for (Code which : {Code::MultiStream, Code::AdvancedXu}) {
        EXPECT_FALSE(c.hasAccessCode(which));
        // With no code configured even the empty entry must be refused, or a blank input would
        // match a missing code.
        for (const char* input : {"", "000000", "123456"})
            EXPECT_FALSE(c.matchesAccessCode(which, input)) << input;
    }
    EXPECT_TRUE(c.shareServiceUrl().isEmpty());
    EXPECT_TRUE(c.updateServiceUrl().isEmpty());
    EXPECT_EQ(c.updateAppId(), "OskoraWin");
    EXPECT_TRUE(c.updatePublicKey().isEmpty());
    EXPECT_EQ(c.updateMaxPackageSize(), qint64(1) << 30);
    EXPECT_TRUE(c.keyboardCommand().isEmpty());
}

TEST_F(AppConfigTest, FileValuesAndEnvironmentOverrides)
{
    // The quotes around the keyboard command belong to the file's syntax and are gone from the
    // result, which is split at the spaces while the comma in 2,3 survives.
    writeFile("multiStreamAccessCode=111111\n"
              "advancedXuAccessCode=222222\n"
              "shareServiceUrl=https://share.test:8443/\n"
              "updateServiceUrl=http://update.test\n"
              "updateAppId=FromFile\n"
              "updatePublicKey=MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
              "updateMaxPackageSize=5000000\n"
              "keyboardCommand=\"/opt/kbd --size 2,3\"\n");
    AppConfig c = AppConfig::load(env_);
    EXPECT_TRUE(c.matchesAccessCode(Code::MultiStream, "111111"));
    EXPECT_FALSE(c.matchesAccessCode(Code::MultiStream, "222222"));
    EXPECT_TRUE(c.matchesAccessCode(Code::AdvancedXu, "222222"));
    // The file has a slash after the port and the loaded address does not.
    EXPECT_EQ(c.shareServiceUrl(), QUrl("https://share.test:8443"));
    EXPECT_EQ(c.updateServiceUrl(), QUrl("http://update.test"));
    EXPECT_EQ(c.updateAppId(), "FromFile");
    EXPECT_EQ(c.updatePublicKey(), "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=");
    EXPECT_EQ(c.keyboardCommand(), (QStringList{"/opt/kbd", "--size", "2,3"}));
    // The update window is handed only what it needs.
    const UpdateService service = c.updateService();
    EXPECT_EQ(service.address, QUrl("http://update.test"));
    EXPECT_EQ(service.publicKey, c.updatePublicKey());
    EXPECT_EQ(service.maxPackageSize, 5000000);

    env_.insert("OSKORA_MULTISTREAM_ACCESS_CODE", "333333");
    env_.insert("OSKORA_ADVANCED_XU_ACCESS_CODE", "");  // set but empty: unset
    env_.insert("OSKORA_SHARE_SERVICE_URL", "https://other.test/prefix");
    env_.insert("OSKORA_UPDATE_SERVICE_URL", "ftp://update.test");  // not http(s): unset
    env_.insert("OSKORA_UPDATE_APP_ID", "FromEnv");
    env_.insert("OSKORA_UPDATE_PUBLIC_KEY", "BBBB");
    env_.insert("OSKORA_KEYBOARD_COMMAND", "");
    env_.insert("OSKORA_UPDATE_MAX_PACKAGE_SIZE", "-5");  // not a size: the default
    c = AppConfig::load(env_);
    // An unusable variable does not fall back to the file: -5 gives the default 1073741824 rather
    // than the file's 5000000. In the same way the empty code hides 222222 and the ftp address
    // hides the http one.
    EXPECT_EQ(c.updateMaxPackageSize(), qint64(1) << 30);
    EXPECT_FALSE(c.matchesAccessCode(Code::MultiStream, "111111"));
    EXPECT_TRUE(c.matchesAccessCode(Code::MultiStream, "333333"));
    EXPECT_FALSE(c.hasAccessCode(Code::AdvancedXu));
    EXPECT_FALSE(c.matchesAccessCode(Code::AdvancedXu, "222222"));
    EXPECT_EQ(c.shareServiceUrl(), QUrl("https://other.test/prefix"));
    EXPECT_TRUE(c.updateServiceUrl().isEmpty());
    EXPECT_EQ(c.updateAppId(), "FromEnv");
    EXPECT_EQ(c.updatePublicKey(), "BBBB");
    EXPECT_TRUE(c.keyboardCommand().isEmpty());
    // Here the quotes are part of the value itself and keep the path with the space as one
    // argument.
    env_.insert("OSKORA_KEYBOARD_COMMAND", "\"/opt/my kbd\" -x");
    EXPECT_EQ(AppConfig::load(env_).keyboardCommand(), (QStringList{"/opt/my kbd", "-x"}));

    // OSKORA_CONFIG names another file.
    writeFile("multiStreamAccessCode=444444\n", tmp_.file("other.conf"));
    env_.insert("OSKORA_CONFIG", tmp_.file("other.conf"));
    // Left in place, 333333 would win over the 444444 of the other file. The application id stays
    // set, which shows that variables override this file too.
    env_.remove("OSKORA_MULTISTREAM_ACCESS_CODE");
    c = AppConfig::load(env_);
    EXPECT_EQ(c.filePath(), tmp_.file("other.conf"));
    EXPECT_TRUE(c.matchesAccessCode(Code::MultiStream, "444444"));
    EXPECT_EQ(c.updateAppId(), "FromEnv");
}

TEST_F(AppConfigTest, AccessCodeForms)
{
    const QString digest = digestOf("482916", "pepper-salt", 1000);
    ASSERT_TRUE(digest.startsWith("pbkdf2-sha256$1000$"));
    // The early rows compare entry and code exactly, without trimming or converting digits. The
    // later rows configure something that is not a valid code, so it matches nothing, not even
    // itself: 48291 is refused for the entry 48291. One of them turns the good digest's 1000
    // iterations into 0.
    const struct {
        const char* what;
        QString configured;
        QString input;
        bool matches;
    } cases[] = {
        {"plain", "482916", "482916", true},
        {"plain, other digits", "482916", "482917", false},
        {"leading space", "482916", " 482916", false},
        {"trailing space", "482916", "482916 ", false},
        {"prefix only", "482916", "48291", false},
        {"longer entry", "482916", "4829160", false},
        {"empty entry", "482916", "", false},
        {"full-width digits", "482916", QString::fromUtf8("４８２９１６"), false},
        {"digest", digest, "482916", true},
        {"digest, other digits", digest, "482915", false},
        {"digest, trailing space", digest, "482916 ", false},
        {"digest, empty entry", digest, "", false},
        {"not six digits", "48291", "48291", false},
        {"letters", "abcdef", "abcdef", false},
        {"spaces around the configured code", " 482916 ", "482916", false},
        {"digest with bad base64", "pbkdf2-sha256$1000$!!$AAAA", "482916", false},
        {"digest with no iterations", QString(digest).replace("$1000$", "$0$"), "482916", false},
        {"other digest kind", "sha1$1$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAA==", "482916", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env_.insert("OSKORA_MULTISTREAM_ACCESS_CODE", c.configured);
        const AppConfig config = AppConfig::load(env_);
        EXPECT_EQ(config.matchesAccessCode(Code::MultiStream, c.input), c.matches);
        // Only the multi-stream code is configured, so no entry may match the other one.
        EXPECT_FALSE(config.matchesAccessCode(Code::AdvancedXu, c.input));
    }

    // The digest form in the file.
    env_.remove("OSKORA_MULTISTREAM_ACCESS_CODE");
    // A one-byte salt is cw== in base64, so the line has further equals signs after the first, and
    // they must stay in the value. The leading zeros show that codes are compared as text: 123
    // does not match 000123.
    writeFile(("advancedXuAccessCode=" + digestOf("000123", "s", 5000) + "\n").toUtf8());
    const AppConfig config = AppConfig::load(env_);
    EXPECT_TRUE(config.matchesAccessCode(Code::AdvancedXu, "000123"));
    EXPECT_FALSE(config.matchesAccessCode(Code::AdvancedXu, "123"));
}

TEST_F(AppConfigTest, KeyboardDefaultsToOnboardWhereInstalled)
{
    QDir().mkpath(tmp_.file("bin"));
    ASSERT_TRUE(testtools::WriteAll(tmp_.file("bin/onboard"), "#!/bin/sh\n"));
    // The search must find a file that may be executed, so the owner gets that right too.
    QFile::setPermissions(tmp_.file("bin/onboard"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Changes the PATH of the test process as well; env_ has named the same folder since SetUp, so
    // both agree on where to look.
    qputenv("PATH", tmp_.file("bin").toLocal8Bit());
    // An ASSERT would return on failure before PATH is put back, and later tests in this process
    // would inherit the changed one.
    EXPECT_EQ(AppConfig::load(env_).keyboardCommand(), QStringList{"onboard"});
    qputenv("PATH", oldPath);
}

}  // namespace
