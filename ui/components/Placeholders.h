#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class Spinner;

// What a list shows when it has nothing in it: a brand-coloured symbol, a title and a message.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& message,
                   QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    QString title() const;
    QString message() const;

private:
    QString symbol_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_;
};

// The inline line shown while something is being scanned: a spinner and a message.
class ScanningView : public QWidget {
    Q_OBJECT
public:
    explicit ScanningView(const QString& message, QWidget* parent = nullptr);
    QString message() const;
    void setMessage(const QString& message);
    Spinner* spinner() const { return spinner_; }

private:
    Spinner* spinner_;
    QLabel* message_;
};
