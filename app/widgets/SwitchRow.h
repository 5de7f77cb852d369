#pragma once

#include <QWidget>

class QLabel;
class SwitchButton;

// A settings row: a white label and a switch at the right. userToggled reports the user's
// clicks only; setting the switch from code through SwitchButton::setChecked stays silent.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& text, QWidget* parent = nullptr);

    SwitchButton* switchButton() const { return m_switch; }

signals:
    void userToggled(bool checked);

private:
    QLabel* m_label;
    SwitchButton* m_switch;
};
