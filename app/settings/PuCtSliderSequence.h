#pragma once

#include <QMap>
#include <QObject>
#include <QVector>

class CameraParamRow;

// The request/answer sequence that fills a camera dialog's rows: it asks for one standard
// control at a time in a fixed order and fills the row of each answer before asking for the
// next. An answer for another type than the one awaited is dropped.
//
// After an answer a value is written back only when its row ends in manual mode: writing a
// value switches a control to manual, so a row showing automatic mode would otherwise leave
// the camera manual. A row that the answer disables writes nothing. The forced-auto type (if
// any) is switched to automatic mode whenever the camera offers it.
class PuCtSliderSequence : public QObject {
    Q_OBJECT
public:
    // owner names the dialog in the diagnostic lines.
    explicit PuCtSliderSequence(const QString& owner, QObject* parent = nullptr);

    void addRow(int type, CameraParamRow* row);
    void setForcedAutoType(int type) { m_forcedAutoType = type; }

    // Starts (or restarts) a sequence and requests the first type.
    void start(const QVector<int>& order);
    void answer(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue, bool bIsSupportAuto,
                bool bDefaultAuto);
    void stop() { m_loading = false; }
    bool isLoading() const { return m_loading; }
    // The types whose last answer enabled their row (a valid range), in query order.
    QVector<int> supportedTypes() const;

    static bool isValidRange(int nMin, int nMax, int nStep);

signals:
    void requestType(int type);
    void writeValue(int type, int value);
    void writeAuto(int type, bool isAuto);
    void finished();

private:
    const QString m_owner;
    QMap<int, CameraParamRow*> m_rows;
    QMap<int, bool> m_supported;
    int m_forcedAutoType = -1;
    QVector<int> m_order;
    int m_next = 0;
    bool m_loading = false;
};
