#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QLabel;
class QPushButton;
class Spinner;

class AppState;

// The bar at the bottom of a cleaning screen: a summary on the left, the screen's cleaning button
// on the right. While a cleanup runs the summary gives way to a spinner and the cleanup's status,
// and the button stays disabled while the application is busy. Given the application state, the
// bar follows its busy, cleaning and status fields by itself; screens only set the summary and
// whether their button is enabled.
class ActionBar : public QWidget {
    Q_OBJECT
public:
    ActionBar(const QString& summary, const QString& buttonTitle, bool enabled, bool destructive,
              std::function<void()> action = {}, QWidget* parent = nullptr);
    // A bar that follows `state` from the start.
    ActionBar(const AppState& state, const QString& summary, const QString& buttonTitle,
              bool enabled, bool destructive, std::function<void()> action = {},
              QWidget* parent = nullptr);

    // Takes busy, cleaning and status from `state` now and on each of their changes.
    void follow(const AppState& state);

    QString summary() const { return summary_; }
    QString buttonTitle() const;
    bool isButtonEnabled() const { return enabled_; }
    bool isDestructive() const { return destructive_; }
    bool isBusy() const { return busy_; }
    bool isCleaning() const { return cleaning_; }
    QString status() const { return status_; }
    // The colour the button is tinted with.
    QColor tint() const;
    QPushButton* button() const { return button_; }
    // The text the bar shows on its left: the summary, or the status while cleaning.
    QString shownText() const;
    bool showsProgress() const;

    void setSummary(const QString& summary);
    void setButtonTitle(const QString& title);
    void setButtonEnabled(bool enabled);
    void setDestructive(bool destructive);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setBusy(bool busy);
    void setCleaning(bool cleaning);
    void setStatus(const QString& status);

signals:
    void triggered();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void applyTint();

    QString summary_;
    QString status_;
    bool enabled_;
    bool destructive_;
    bool busy_ = false;
    bool cleaning_ = false;
    std::function<void()> action_;
    QWidget* progress_;
    Spinner* spinner_;
    ElidedLabel* statusLabel_;
    QLabel* summaryLabel_;
    QPushButton* button_;
};
