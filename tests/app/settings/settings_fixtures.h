#pragma once

// Fixtures and pointer helpers shared by the settings tests.

#include "SidePopupSelector.h"
#include "app/widgets/kit_fixtures.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace settingstest {

// The open list of a selector (a top-level popup scroll area), or null.
inline QScrollArea* openList()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->isVisible() && w->windowType() == Qt::Popup)
            return area;
    return nullptr;
}

// Opens a selector's list with a real click and picks the row with text; true once the list
// has closed after the choice.
inline bool chooseWithPointer(SidePopupSelector* selector, const QString& text)
{
    guitest::mouseClick(kit::globalCenter(selector->findChild<QPushButton*>()));
    if (!guitest::waitUntil([] { return openList() != nullptr; }))
        return false;
    QScrollArea* list = openList();
    for (QPushButton* item : list->widget()->findChildren<QPushButton*>()) {
        if (item->text() == text) {
            guitest::waitForPixel(item, QPoint(3, 3), QColor("#2f3437"));
            guitest::mouseClick(kit::globalCenter(item));
            return guitest::waitUntil([=] { return !list->isVisible(); });
        }
    }
    return false;
}

// The slider handle's centre in global coordinates, as the slider's style places it.
inline QPoint handleCenter(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    return slider->mapToGlobal(handle.center());
}

// Collects the Qt messages of its lifetime (and still passes them on).
class MessageLog {
public:
    MessageLog()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList lines() const { return lines_; }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines_)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static MessageLog*& current()
    {
        static MessageLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (MessageLog* log = current()) {
            log->lines_.append(message);
            if (log->previous_)
                log->previous_(type, context, message);
        }
    }
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

// A temporary home folder whose user-dirs.dirs names the documents folder, for as long as the
// object lives; the environment is restored afterwards.
class TempHome {
public:
    // documents is written into XDG_DOCUMENTS_DIR after "$HOME/".
    explicit TempHome(const QString& documents)
        : oldHome_(qgetenv("HOME"))
        , hadConfigHome_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        , oldConfigHome_(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir(dir_.path()).mkpath(".config");
        QFile dirs(dir_.filePath(".config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write(QString("XDG_DOCUMENTS_DIR=\"$HOME/%1\"\n").arg(documents).toUtf8());
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome()
    {
        qputenv("HOME", oldHome_);
        if (hadConfigHome_)
            qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    }
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
    }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    bool hadConfigHome_;
    QByteArray oldConfigHome_;
};

} // namespace settingstest
