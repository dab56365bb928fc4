#pragma once

#include "core/SystemInfo.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;

// The rules both gauges of the home volume share.
namespace DiskGauge {
// A used share above this switches the gauges to the warning colours.
inline constexpr double criticalShare = 0.92;
// The bar never draws shorter than this, so an empty or unknown disk still shows a stub.
inline constexpr int minimumBarFill = 6;

// max(total − free, 0) ÷ total; 0 when the total is unknown.
double usedShare(const DiskStatus& disk);
bool isCritical(const DiskStatus& disk);
// The gradient's two colours: the brand pair, or orange and red above the critical share.
QColor startColour(const DiskStatus& disk);
QColor endColour(const DiskStatus& disk);
int barFillWidth(const DiskStatus& disk, int availableWidth);
} // namespace DiskGauge

// A ring of the used share, starting at the top and running clockwise, around the free bytes.
// It has no size of its own; the caller frames it.
class DiskRing : public QWidget {
    Q_OBJECT
public:
    explicit DiskRing(const DiskStatus& disk = {}, qreal lineWidth = 14, QWidget* parent = nullptr);

    DiskStatus disk() const { return disk_; }
    qreal lineWidth() const { return lineWidth_; }
    // The share the arc is heading for, and the one it shows right now.
    double usedShare() const { return DiskGauge::usedShare(disk_); }
    double shownShare() const { return shown_; }
    QString freeText() const;

    void setDisk(const DiskStatus& disk);
    void setLineWidth(qreal lineWidth);

    QSize sizeHint() const override { return {180, 180}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Shrinks the free bytes' font from its full size until they fit inside the ring.
    void fitFreeText();

    DiskStatus disk_;
    qreal lineWidth_;
    double shown_ = 0;
    QVariantAnimation animation_;
    QLabel* free_;
    QLabel* caption_;
};

// A capsule of the used share across the width it is given; the caller sets its height.
class DiskBar : public QWidget {
    Q_OBJECT
public:
    explicit DiskBar(const DiskStatus& disk = {}, QWidget* parent = nullptr);

    DiskStatus disk() const { return disk_; }
    void setDisk(const DiskStatus& disk);
    int fillWidth() const { return DiskGauge::barFillWidth(disk_, width()); }

    QSize sizeHint() const override { return {160, 6}; }
    QSize minimumSizeHint() const override { return {DiskGauge::minimumBarFill, 2}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DiskStatus disk_;
};
