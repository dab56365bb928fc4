#pragma once

#include <QTimer>
#include <QWidget>

// The small indeterminate progress indicator of the scanning line and the action bar. It turns
// only while it is on screen.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool isSpinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int diameter_;
    int step_ = 0;
    QTimer timer_;
};
