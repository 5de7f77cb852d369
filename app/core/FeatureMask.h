#pragma once

#include <QVector>

// Options of a camera feature: element i is 1 when option i + 1 is offered.
typedef QVector<qint32> FeatureMask;
