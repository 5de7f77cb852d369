#include "PuCtSliderSequence.h"

#include "CameraParamRow.h"

#include <QSignalBlocker>
#include <QtDebug>
#include "OskoraLog.h"

namespace {
const int kMaxRangeValue = 100000;
}

PuCtSliderSequence::PuCtSliderSequence(const QString& owner, QObject* parent)
    : QObject(parent)
    , m_owner(owner)
{
}

void PuCtSliderSequence::addRow(int type, CameraParamRow* row)
{
    m_rows.insert(type, row);
}

bool PuCtSliderSequence::isValidRange(int nMin, int nMax, int nStep)
{
    return nStep >= 1 && nMax <= kMaxRangeValue && nMin < nMax;
}

QVector<int> PuCtSliderSequence::supportedTypes() const
{
    QVector<int> types;
    for (int type : m_order)
        if (m_supported.value(type))
            types.append(type);
    return types;
}

void PuCtSliderSequence::start(const QVector<int>& order)
{
    m_loading = true;
    m_order = order;
    m_next = 0;
    if (!m_order.isEmpty())
        emit requestType(m_order.first());
}

void PuCtSliderSequence::answer(int type, bool bEnable, int nMin, int nMax, int nStep, int nValue,
                                bool bIsSupportAuto, bool bDefaultAuto)
{
    qCDebug(lcSettings, "%s::onInitSlider type:%d enable:%d nMin:%d nMax:%d nStep:%d nValue:%d supportAuto:%d "
           "defaultAuto:%d",
           qPrintable(m_owner), type, bEnable ? 1 : 0, nMin, nMax, nStep, nValue, bIsSupportAuto ? 1 : 0,
           bDefaultAuto ? 1 : 0);
    if (!m_loading || m_next >= m_order.size())
        return;
    const int expected = m_order.at(m_next);
    if (type != expected) {
        qCDebug(lcSettings, "Drop mismatched type. expect:%d recv:%d", expected, type);
        return;
    }
    CameraParamRow* row = m_rows.value(type);
    if (!row)
        return;

    m_supported[type] = bEnable && isValidRange(nMin, nMax, nStep);
    if (m_supported[type]) {
        qCDebug(lcSettings, "%s::onInitSlider invalidRange:0", qPrintable(m_owner));
        row->setRowEnabled(true);
        row->setRange(nMin, nMax, nStep, nValue, bIsSupportAuto, bDefaultAuto);
        row->setAutoSupported(bIsSupportAuto);
        const bool forcedAuto = bIsSupportAuto && type == m_forcedAutoType;
        if (bIsSupportAuto)
            row->setAuto(bDefaultAuto || forcedAuto);
        if (forcedAuto)
            emit writeAuto(type, true);
        else if (!row->isAuto())
            emit writeValue(type, nValue);
    } else {
        if (bEnable)
            qCDebug(lcSettings, "%s::onInitSlider invalidRange:1", qPrintable(m_owner));
        // A disabled row writes nothing, also not the auto-off of its check box.
        const QSignalBlocker blocker(row);
        row->setRowEnabled(false);
        row->setAutoSupported(false);
        if (!bEnable)
            row->setRange(0, 0, 1, 0, false, false);
    }

    ++m_next;
    if (m_next < m_order.size()) {
        emit requestType(m_order.at(m_next));
    } else if (m_loading) {
        m_loading = false;
        emit finished();
    }
}
