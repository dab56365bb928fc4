#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// The title block at the top of every screen: a large title over a secondary subtitle, and the
// screen's own control (usually its scan button) on the right.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    // The header takes ownership of `trailing`; nullptr leaves the right side empty.
    PageHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
               QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QWidget* trailing() const { return trailing_; }
    void setTrailing(QWidget* trailing);

private:
    QLabel* title_;
    QLabel* subtitle_;
    QVBoxLayout* trailingBox_;
    QWidget* trailing_ = nullptr;
};
