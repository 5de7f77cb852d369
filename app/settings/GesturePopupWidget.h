#pragma once

#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

class QGridLayout;
class QSvgWidget;
class QVBoxLayout;

// The dark rounded popup that explains an AI feature: one picture with a text, or a grid of
// pictures with captions. Its user shows, places and hides it. It takes no pointer grab: a press
// outside it hides it and still reaches whatever was pressed.
class GesturePopupWidget : public QWidget {
    Q_OBJECT
public:
    explicit GesturePopupWidget(QWidget* parent = nullptr);
    ~GesturePopupWidget() override;

    // items are (icon path, text) pairs; replaces the content and resizes the popup to fit.
    void setItems(const QVector<QPair<QString, QString>>& items, int iconSizeIndex);
    void setSingleItem(const QString& iconPath, const QString& text, int iconSizeIndex);
    void clearItems();
    QWidget* createItem(const QString& iconPath, const QString& text, int index, int iconWidth,
                        int iconHeight);

    static QSize iconSizeFor(int iconSizeIndex);

signals:
    void itemClicked(int index);
    void closed();

public slots:
    void closePopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void resetGrid();

    QVBoxLayout* m_mainLayout;
    QGridLayout* m_gridLayout;
    QWidget* m_singleContainer = nullptr;
    QSvgWidget* m_closeIcon;
    int m_iconSizeIndex = 0;
    QVector<QPair<QString, QString>> m_items;
    QVector<QWidget*> m_itemWidgets;
    bool m_singleMode = false;
};
