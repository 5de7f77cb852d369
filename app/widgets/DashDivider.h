#pragma once

#include <QWidget>

namespace UiComponents {

// A 1-pixel high separator drawn as a grey dashed line across its vertical middle.
class DashDivider : public QWidget {
    Q_OBJECT
public:
    explicit DashDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace UiComponents
