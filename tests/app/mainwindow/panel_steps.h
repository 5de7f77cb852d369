#pragma once

// The settings panel of the running program, driven as a user drives it: open and close it,
// press Apply, pick an entry of one of the column's selectors; and a recording made with the
// record and stop buttons, timed by the presses.

#include "GuiTest.h"
#include "program_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace e2e {

class PanelSteps {
public:
    PanelSteps(Program& program, const Screen& screen) : m_program(program), m_screen(screen) {}

    // The screen, kept in the test's output folder under name.
    QImage shot(const QString& name) const { return m_program.screenshot(m_screen.tag() + "-" + name); }
    // The screen read from the display server, for the waits that look at it again and again.
    static QImage grab() { return guitest::grabScreen(); }
    QString folder() const { return m_program.home() + "/Documents/Oskora"; }
    QStringList files(const QString& pattern) const
    {
        return QDir(folder()).entryList({pattern}, QDir::Files).filter(QRegularExpression("^\\d{8}_\\d{6}"));
    }

    // The middle band of view 0 shows a picture.
    bool pictureShown(const QImage& image) const
    {
        const QRect band(0, m_screen.height * 3 / 10, m_screen.width * 55 / 100, m_screen.height * 4 / 10);
        return litShare(image, band) > 0.5;
    }
    bool waitForPicture(int timeoutMs = 30000) const
    {
        const bool shown = guitest::waitUntil([&] { return pictureShown(grab()); }, timeoutMs);
        shot("waiting");
        return shown;
    }
    // The preview has started again since the program's output had from characters (its view
    // log, oskora.view.debug=true), and the picture shows and moves.
    bool waitForRestart(int from, int timeoutMs = 30000) const
    {
        if (!guitest::waitUntil([&] { return m_program.output().mid(from).contains("startPreview 11111"); },
                                timeoutMs))
            return false;
        QImage last;
        const bool moving = guitest::waitUntil(
            [&] {
                const QImage now = grab();
                const bool moving = pictureShown(now) && !last.isNull() && pictureShown(last)
                    && changedPixels(last, now, QRect(0, 0, m_screen.width, m_screen.height)) > 100;
                last = now;
                return moving;
            },
            timeoutMs);
        shot("restarted");
        return moving;
    }

    bool panelShown(const QImage& image) const { return applyButton(image, m_screen).height() >= m_screen.s(20); }
    void openPanel() const
    {
        ASSERT_TRUE(m_program.click(m_screen.settingsButton()));
        ASSERT_TRUE(guitest::waitUntil([&] { return panelShown(grab()); }, 10000)) << "no settings panel";
    }
    // A press on the picture outside the column and the cards hides the panel.
    void closePanel() const
    {
        ASSERT_TRUE(m_program.click({m_screen.width * 45 / 100, m_screen.height / 10}));
        ASSERT_TRUE(guitest::waitUntil([&] { return !panelShown(grab()); }, 5000)) << "the panel stays";
    }
    void apply() const
    {
        const QRect band = applyButton(grab(), m_screen);
        ASSERT_GE(band.height(), m_screen.s(20)) << "no Apply button";
        ASSERT_TRUE(m_program.click(band.center()));
    }

    // The column's selector buttons, top to bottom: the camera, then stream 0's format,
    // resolution and frame rate (the bitrate and GOP fields below them look alike). Each is a
    // box between two rows of its light border.
    QList<QRect> selectors(const QImage& image) const
    {
        QList<int> borders;
        const int x = m_screen.column().width() * 62 / 100;
        for (int y = 0; y < m_screen.height * 3 / 4; ++y)
            if (guitest::sameColor(image.pixelColor(x, y), kSelectorBorder, 2))
                borders << y;
        QList<QRect> boxes;
        for (int i = 0; i + 1 < borders.size(); ++i) {
            const int gap = borders[i + 1] - borders[i];
            if (gap >= m_screen.s(30) && gap <= m_screen.s(70)) {
                boxes << QRect(x, borders[i], 1, gap + 1);
                ++i;
            }
        }
        return boxes;
    }
    // Opens the selector-th selector of the column and picks its row-th entry; rows, when
    // given, gets the number of entries the list showed.
    void pick(int selector, int row, const QString& what, int* rowCount = nullptr) const
    {
        QList<QRect> boxes;
        ASSERT_TRUE(guitest::waitUntil([&] { return (boxes = selectors(grab())).size() >= 4; }, 10000))
            << "not the column's selectors";
        ASSERT_TRUE(m_program.click(boxes[selector].center()));
        // The list opens beside the selector, one dark row per entry.
        const QRect beyond(m_screen.column().width() + 2, 0, m_screen.width / 3, m_screen.height);
        QList<QRect> rows;
        ASSERT_TRUE(guitest::waitUntil(
            [&] {
                const QImage image = grab();
                const QRect list = colourBox(image, beyond, kListRow, 2);
                rows.clear();
                if (list.isEmpty())
                    return false;
                const int x = list.left() + m_screen.s(8);
                for (int y = list.top(); y <= list.bottom(); ++y) {
                    if (!guitest::sameColor(image.pixelColor(x, y), kListRow, 2))
                        continue;
                    if (!rows.isEmpty() && rows.last().bottom() >= y - 2)
                        rows.last().setBottom(y);
                    else
                        rows << QRect(list.left(), y, list.width(), 1);
                }
                return rows.size() > row;
            },
            5000))
            << "no list for " << qPrintable(what);
        shot("list-" + what);
        if (rowCount)
            *rowCount = rows.size();
        ASSERT_TRUE(m_program.click(rows[row].center()));
        // The list closes with the pick.
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return colourBox(grab(), beyond, kListRow, 2).isEmpty(); }, 5000))
            << "the list of " << qPrintable(what) << " stays open";
    }

    // The frame rates the panel last received for a stream, as the program's settings log
    // names them (QT_LOGGING_RULES with oskora.settings.debug=true).
    QList<int> offeredRates(int stream) const
    {
        const QRegularExpression line(
            QString("CameraSettingsPanel::setFpsList stream %1 rates \"([0-9,]*)\"").arg(stream));
        QList<int> rates;
        auto it = line.globalMatch(m_program.output());
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            rates.clear();
            for (const QString& r : m.captured(1).split(',', Qt::SkipEmptyParts))
                rates << r.toInt();
        }
        return rates;
    }

    struct Recording {
        QString path;       // empty when no new file came
        bool reportedOk = false;
        double pressedSeconds = 0.0; // from the record press to the stop press
    };
    // Presses record, waits about seconds, presses stop, and waits for the stop to be reported
    // and the file to be finished.
    Recording record(const QString& name, int milliseconds) const
    {
        Recording r;
        const QStringList before = files("*.mp4");
        QElapsedTimer pressed;
        if (!m_program.click(m_screen.recordButton()))
            return r;
        pressed.start();
        QTest::qWait(milliseconds / 2);
        shot(name + "-recording");
        QTest::qWait(milliseconds - static_cast<int>(pressed.elapsed()));
        const int from = m_program.output().size();
        // The stop button stands where the record button's left neighbour was.
        if (!m_program.click({m_screen.width / 2, m_screen.height - m_screen.s(80)}))
            return r;
        r.pressedSeconds = pressed.elapsed() / 1000.0;
        if (!guitest::waitUntil([&] { return m_program.output().mid(from).contains("MainWindow: stopRecord ok:"); },
                                20000))
            return r;
        r.reportedOk = m_program.output().mid(from).contains("MainWindow: stopRecord ok:1");
        shot(name + "-stopped");
        for (const QString& f : files("*.mp4"))
            if (!before.contains(f))
                r.path = folder() + "/" + f;
        return r;
    }

    // ffmpeg decodes the whole file without a complaint.
    static void expectDecodes(const QString& path)
    {
        const guitest::ToolResult decode =
            guitest::runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-enc_time_base", "-1", "-f", "null", "-"}, 120000);
        EXPECT_TRUE(decode.ok() && decode.err.trimmed().isEmpty()) << qPrintable(path) << ": " << decode.err.toStdString();
    }

private:
    inline static const QColor kSelectorBorder{"#C3C4C5"};
    inline static const QColor kListRow{"#2f3437"};

    Program& m_program;
    const Screen& m_screen;
};

} // namespace e2e
