#pragma once

#include <QList>
#include <QRegion>
#include <QSize>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RightIconButton;

// The program's drop-down list: a button with the current text and an arrow, and a frameless
// list that opens beside it (to its right) with one checkable row per item. The popup window
// belongs to the selector and goes with it.
class SidePopupSelector : public QWidget {
    Q_OBJECT
public:
    explicit SidePopupSelector(QWidget* parent = nullptr);
    ~SidePopupSelector() override;

    void addItem(const QString& text);
    void clear();
    // Selects index and emits both signals, also when it is already current; an index outside
    // the list changes nothing.
    void setCurrentIndex(int index);
    QString currentText() const;
    int currentIndex() const { return m_currentIndex; }

    void setButtonSize(const QSize& size);
    void setButtonWidth(int width);
    void setButtonHeight(int height);
    void setPopupMinWidth(int width);
    void setPopupMaxHeight(int height);
    void setItemHeight(int height);

    void showPopup();
    void hidePopup();
    bool popupContains(const QPoint& globalPos) const;

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The open list's window shape: its rows and the scroll bar's handle.
    QRegion popupShape() const;
    void onItemClicked(QPushButton* item);
    void updateButtonText();
    QString itemText(int index) const;

    RightIconButton* m_mainButton;
    QScrollArea* m_popup;
    QWidget* m_popupContent;
    QVBoxLayout* m_popupLayout;
    QList<QPushButton*> m_items;
    int m_currentIndex = -1;
    QSize m_buttonSize;
    int m_popupMinWidth;
    int m_popupMaxHeight;
    int m_itemHeight;
};
