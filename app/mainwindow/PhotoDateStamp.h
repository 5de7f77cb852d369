#pragma once

#include <QDateTime>
#include <QFont>
#include <QString>

// The date and time stamp in the top right corner of a saved photo. The functions block and
// touch no widget, so they may run on any thread.
class PhotoDateStamp {
public:
    // "yyyy/MM/dd HH:mm:ss".
    static QString text(const QDateTime& time);

    // Waits until the photo at path has been written: 500 ms, then until its size is non-zero
    // and the same four times in a row, 100 ms apart (at most 50 rounds). False when there is
    // no file.
    static bool waitUntilWritten(const QString& path);

    // Draws text white on a dark box in the top right corner of the image at path and writes
    // it back in place, in the format its suffix names. The font is base with the pixel size
    // W / 35 and the margin to the top and right edges W / 40 (W the image width). The file is
    // replaced only once the new one is complete. False when the file is missing, cannot be
    // decoded or cannot be written; the photo is then left as it was.
    static bool apply(const QString& path, const QString& text, const QFont& base);
};
