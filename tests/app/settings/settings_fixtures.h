#pragma once

// Pointer helpers shared by the settings tests.

#include "SidePopupSelector.h"
#include "app/widgets/kit_fixtures.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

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

} // namespace settingstest
