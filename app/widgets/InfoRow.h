#pragma once

#include <QWidget>

class QLabel;

// A name and a value on one line (device information); the value is plain text.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    explicit InfoRow(const QString& name, QWidget* parent = nullptr, bool highlight = false);

    void setValue(const QString& value);
    // The width the name needs, and the width it is given (rows of one block share it, so
    // their values start in one column).
    int nameWidth() const;
    void setNameWidth(int width);

private:
    QLabel* m_nameLabel;
    QLabel* m_valueLabel;
};
