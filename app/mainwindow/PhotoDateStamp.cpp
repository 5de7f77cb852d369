/*
 * Waits until a photo is fully on disk, draws a date string into its pixels and replaces the file.
 * A photo that is still being written has to pass waitUntilWritten before apply reads it, since
 * apply decodes whatever the file holds at that moment. No state is kept between the calls.
 */
#include "PhotoDateStamp.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include "OskoraLog.h"

namespace {
constexpr int kFirstWaitMs = 500;
constexpr int kPollMs = 100;
constexpr int kPollRounds = 50;
constexpr int kStableRounds = 3;
}

QString PhotoDateStamp::text(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Counts matches with the previous reading: sizes 0, 900, 900, 900, 900 give stable 0, 0, 1, 2, 3
// and end the loop. Blocks the calling thread for about 500 + 50 * 100 ms = 5.5 s at most.
bool PhotoDateStamp::waitUntilWritten(const QString& path)
{
    QThread::msleep(kFirstWaitMs);
    QFileInfo info(path);
    qCDebug(lcView) << "exists:" << info.exists();
    qCDebug(lcView) << "size:" << info.size();
    if (!info.exists()) {
        qCDebug(lcView) << "文件不存在:" << path;
        return false;
    }
    qCDebug(lcView) << "file is saving:";
    qint64 previous = -1;
    int stable = 0;
    for (int round = 0; round < kPollRounds; ++round) {
        // QFileInfo caches what it has read; without the refresh the size would never change.
        info.refresh();
        const qint64 size = info.size();
        if (size >= 1 && size == previous) {
            if (++stable >= kStableRounds)
                break;
        } else {
            stable = 0;
        }
        QThread::msleep(kPollMs);
        previous = size;
    }
    return info.exists();
}

bool PhotoDateStamp::apply(const QString& path, const QString& text, const QFont& base)
{
    {
        QFile file(path);
        qCDebug(lcView) << "can open:" << file.open(QIODevice::ReadOnly);
    }
    QImageReader reader(path);
    qCDebug(lcView) << "canRead:" << reader.canRead() << "format:" << reader.format() << "error:" << reader.errorString();

    QImage image(path);
    if (image.isNull()) {
        qCWarning(lcView) << "image load failed:" << path;
        return false;
    }
    const int w = image.width();
    QFont font(base);
    // A 1920 wide image gets 54 px text and a margin of 48; below a width of 35 the division gives
    // 0, which is no valid pixel size.
    font.setPixelSize(std::max(1, w / 35));
    const QRect bounds = QFontMetrics(font).boundingRect(text);
    const int margin = w / 40;
    const QRect textRect(w - bounds.width() - margin, margin, bounds.width(), bounds.height());
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.fillRect(textRect.adjusted(-10, -5, 10, 5), QColor(0, 0, 0, 120));
        painter.setPen(Qt::white);
        painter.drawText(textRect, Qt::AlignCenter, text);
    }

    // Written beside the photo and renamed over it, so a failed write never costs the photo.
    QSaveFile out(path);
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    // The order matters: commit runs only after the image is encoded, and without it the temporary
    // file is dropped.
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, format.isEmpty() ? nullptr : format.constData())
        || !out.commit()) {
        qCWarning(lcView) << "stamp not saved:" << path;
        return false;
    }
    qCDebug(lcView) << "水印添加成功";
    return true;
}
