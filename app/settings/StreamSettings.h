#pragma once

#include <QMetaType>
#include <QVector>

// One stream's choices in the settings panel, as Apply sends them: the current indexes of the
// stream's selectors (-1 when a selector has no current entry) and the typed bit rate and GOP
// (0 when the text is not a whole number).
struct StreamSettings {
    int streamId = 0;
    int mediaIndex = -1;
    int resolutionIndex = -1;
    int fpsIndex = -1;
    int bitrate = 0;
    int gop = 0;

    // Registers StreamSettings and QVector<StreamSettings> under those names, so that the
    // vector can travel through queued connections (also string-based ones).
    static void registerMetaTypes();
};

Q_DECLARE_METATYPE(StreamSettings)
