#pragma once

// Shared by the dlgkit tests: the application object, recorded message boxes,
// fixtures made with ImageMagick and pixel reads of a widget.

#include "dlgkit/win/MessageBox.h"
#include "dlgkit/win/Wnd.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace dlgkit::win {

inline void PrintTo(const CRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

} // namespace dlgkit::win

namespace dlgkit_test {

inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "dlgkit_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("dlgkit_test"));
        return a;
    }();
    return app;
}

struct ShownMessage {
    std::string text;
    std::string caption;
    bool operator==(const ShownMessage& o) const { return text == o.text && caption == o.caption; }
};

// Records every message box while it lives; none is shown.
class MessageRecorder {
public:
    MessageRecorder()
    {
        dlgkit::win::SetMessageBoxHook(
            [this](dlgkit::win::CWnd*, const QString& text, const QString& caption, unsigned) {
                messages.push_back({text.toStdString(), caption.toStdString()});
                return dlgkit::win::IDOK;
            });
    }
    ~MessageRecorder() { dlgkit::win::SetMessageBoxHook(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : messages)
            texts.push_back(m.text);
        return texts;
    }

    std::vector<ShownMessage> messages;
};

// Runs ImageMagick's convert (the Debian one) to make path; fails the test when it cannot.
inline void MakeImage(const QStringList& args, const QString& path)
{
    QProcess convert;
    convert.start(QStringLiteral(DLGKIT_TEST_CONVERT), QStringList(args) << path);
    ASSERT_TRUE(convert.waitForFinished(60000)) << "convert did not finish";
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
}

// What the widget shows now, painted the way the screen would get it.
inline QImage Grab(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A top-level widget of one plain colour.
inline void FillBackground(QWidget* widget, Qt::GlobalColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace dlgkit_test
