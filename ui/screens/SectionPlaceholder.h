#pragma once

#include <QWidget>

class PageHeader;

// The place a screen will take: its title at the top of an empty page.
class SectionPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit SectionPlaceholder(const QString& title, QWidget* parent = nullptr);
    QString title() const;

private:
    PageHeader* header_;
};
