#pragma once

// Small fixtures shared by the widget kit's tests.

#include "GuiTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace kit {

// SVG files written for a test: solid rectangles of one colour, so that a pixel tells which
// picture a widget shows and where.
class SvgFiles {
public:
    // A w x h picture filled with color; returns its path.
    QString solid(const QString& name, const QString& color, int w = 20, int h = 20)
    {
        const QString path = dir_.filePath(name + ".svg");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                               "viewBox=\"0 0 %1 %2\"><rect width=\"%1\" height=\"%2\" fill=\"%3\"/></svg>")
                           .arg(w)
                           .arg(h)
                           .arg(color)
                           .toUtf8());
        return path;
    }
    // A file that is not an SVG.
    QString broken(const QString& name)
    {
        const QString path = dir_.filePath(name + ".svg");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a picture");
        return path;
    }

private:
    QTemporaryDir dir_;
};

// A plain top-level of one colour at a fixed place, away from the pointer's parking corner.
class Stage : public QWidget {
public:
    explicit Stage(const QSize& size, const QString& color = "#101010")
    {
        setObjectName("stage");
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QString("QWidget#stage{background:%1;}").arg(color));
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(QRect(QPoint(200, 200), size));
    }
};

// Moves the X pointer out of the way (top-left corner of the screen).
inline void parkPointer()
{
    guitest::mouseMove(QPoint(2, 2));
}

// The centre of a widget in global coordinates.
inline QPoint globalCenter(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// The bounding box of the pixels of image close to color, or an empty rectangle.
inline QRect boxOf(const QImage& image, const QColor& color, int tolerance = 8)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (guitest::sameColor(image.pixelColor(x, y), color, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace kit
