#pragma once

#include <QIcon>
#include <QPushButton>

// An on/off switch drawn from two SVG pictures. setChecked sets the state and the matching
// picture without a click, so it never counts as a user's action.
class SwitchButton : public QPushButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    void setChecked(bool on);
    bool isChecked() const;

    static QIcon renderSvgIcon(const QString& path, const QSize& size);

public slots:
    void onToggled(bool checked);

private:
    QIcon m_onIcon;
    QIcon m_offIcon;
};
