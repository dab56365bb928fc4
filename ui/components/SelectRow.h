#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class ElidedLabel;
class QCheckBox;
class QLabel;
class QHBoxLayout;
class SizeLabel;

// A checkbox row: title with an optional accessory, detail, an optional warning and the size on
// the right. A click anywhere on the row flips it, unless the row cannot be selected; such a row
// shows an empty box and a dimmed size whatever its bound value.
class SelectRow : public QWidget {
    Q_OBJECT
public:
    // The row takes ownership of `accessory` (badges, or nullptr for none).
    SelectRow(const QString& title, const QString& detail, qint64 bytes,
              std::optional<QString> warning, bool enabled, bool isOn, QWidget* accessory = nullptr,
              QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;
    qint64 bytes() const;
    std::optional<QString> warning() const { return warning_; }
    bool rowEnabled() const { return enabled_; }
    // The bound value, which the row keeps even while it cannot be selected.
    bool isOn() const { return on_; }
    // What the checkbox shows.
    bool isChecked() const;
    QWidget* accessory() const { return accessory_; }

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    void setBytes(qint64 bytes);
    void setWarning(std::optional<QString> warning);
    void setRowEnabled(bool enabled);
    // From the owner of the binding; does not emit toggled().
    void setOn(bool on);

signals:
    // The user flipped the row; the owner stores the new value.
    void toggled(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void flip();
    void sync();

    QCheckBox* box_;
    ElidedLabel* title_;
    QLabel* detail_;
    QWidget* warningRow_;
    QLabel* warningIcon_;
    QLabel* warningText_;
    SizeLabel* size_;
    QWidget* accessory_ = nullptr;
    std::optional<QString> warning_;
    bool enabled_;
    bool on_;
    bool pressed_ = false;
};
