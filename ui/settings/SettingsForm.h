#pragma once

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>

class Card;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The pieces the Settings tabs are drawn with: a grouped form of sections, each a small header
// over a rounded panel of rows with hairlines between them and an optional footer below it, and
// the switch and stepper rows that sit in those panels.

// A two-state switch: a capsule with a knob, tinted while on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A switch with its text on the leading side. A click on the text flips it too.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& text, bool on, QWidget* parent = nullptr);

    QString text() const;
    bool isOn() const;
    // From the owner of the setting; does not emit flipped().
    void setOn(bool on);
    ToggleSwitch* toggle() const { return toggle_; }

signals:
    // The user flipped the switch; the owner stores the new value.
    void flipped(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* text_;
    ToggleSwitch* toggle_;
};

// A labelled stepper: the label shows the value, the minus and plus buttons step it by what
// `step` gives for the value shown, never past the bounds. A value outside the bounds (one stored
// elsewhere) is shown as it is, and the first step brings it inside.
class StepperRow : public QWidget {
    Q_OBJECT
public:
    StepperRow(std::function<QString(qint64 value)> label, qint64 value, qint64 minimum,
               qint64 maximum, std::function<qint64(qint64 value)> step, QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    QString text() const;
    // From the owner of the setting; does not emit stepped().
    void setValue(qint64 value);
    QToolButton* minusButton() const { return minus_; }
    QToolButton* plusButton() const { return plus_; }

signals:
    // The user stepped to this value; the owner stores it.
    void stepped(qint64 value);

private:
    void stepBy(int direction);
    void sync();

    std::function<QString(qint64)> label_;
    std::function<qint64(qint64)> step_;
    qint64 value_;
    qint64 minimum_;
    qint64 maximum_;
    QLabel* text_;
    QToolButton* minus_;
    QToolButton* plus_;
};

// One section of the form.
class FormSection : public QWidget {
    Q_OBJECT
public:
    // An empty header or footer leaves it out.
    FormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

    QString header() const;
    QString footer() const;

    // Appends a row below the others, with a hairline between them; the section takes ownership.
    void addRow(QWidget* row);
    // Hides or shows a row together with its hairline.
    void setRowVisible(QWidget* row, bool visible);
    // Takes every row out at once and deletes them later, so a row whose button asked for it
    // outlives its own click.
    void clearRows();

private:
    QLabel* header_ = nullptr;
    QLabel* footer_ = nullptr;
    Card* card_;
    QVBoxLayout* rowsLayout_;
    QList<QWidget*> rows_;
    QList<QWidget*> frames_;
};

// The grouped form: sections one below another in a scrolling column.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header, const QString& footer = QString());
    // A part of its own below the sections; the form takes ownership.
    void addPart(QWidget* part);

private:
    QVBoxLayout* column_;
};

// The secondary caption text of a form row.
QLabel* formCaption(const QString& text, QWidget* parent = nullptr);
// A row of a label on the leading side and its value on the trailing side.
QWidget* labelledRow(const QString& label, QLabel* value, QWidget* parent = nullptr);
