#pragma once

#include "app/AppState.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class ActionBar;
class PageHeader;
class QPushButton;
class SelectRow;

// The Caches section: the last cache scan as one card per catalog category with a checkbox row
// per folder worth showing, the folders that are measured but kept, and the action bar whose
// "Clean Selected" confirms in an alert and hands the selected cache actions to the state.
// It measures and deletes nothing itself.
class CachesView : public ScreenPage {
    Q_OBJECT
public:
    explicit CachesView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // A category's card heading and symbol.
    static QString heading(CacheCategory category);
    static QString symbol(CacheCategory category);
    // The row rules: shown with bytes or an issue; enabled when readable, above zero, not held
    // by a running application and nothing makes the application busy; the issue, else the
    // blocking text, as its warning.
    static bool isShown(const CacheRow& row);
    static bool isEnabled(const CacheRow& row, bool busy);
    static std::optional<QString> warning(const CacheRow& row);

    PageHeader* header() const { return header_; }
    QPushButton* scanButton() const { return scan_; }
    ActionBar* bar() const { return bar_; }
    // The confirmation flag and, while it is set, its alert.
    const ConfirmationFlag& confirmation() const { return confirm_; }
    // What the screen shows right now.
    QList<CacheCategory> shownCategories() const { return categories_; }
    SelectRow* row(const QString& id) const { return rows_.value(id); }
    // The byte total in a category card's heading.
    std::optional<qint64> cardTotal(CacheCategory category) const;
    bool showsScanning() const { return scanning_ != nullptr; }
    bool showsEmptyState() const { return empty_ != nullptr; }
    QWidget* keptCard() const { return kept_; }

private:
    void stateChanged(AppState::Field field);
    void rebuild();
    QWidget* categoryCard(CacheCategory category, const QList<CacheRow>& rows);
    QWidget* keptOnPurposeCard();
    void syncControls();
    QString confirmationTitle() const;
    void askToClean();

    AppState& state_;
    PageHeader* header_;
    QPushButton* scan_;
    ActionBar* bar_;
    ConfirmationFlag confirm_;

    // The body below the header, rebuilt when what it shows changes.
    QWidget* body_ = nullptr;
    QWidget* scanning_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* kept_ = nullptr;
    QList<CacheCategory> categories_;
    QHash<CacheCategory, qint64> totals_;
    QHash<QString, SelectRow*> rows_;
    QHash<QString, CacheRow> shownRows_;
    // What the body was built from.
    QList<CacheRow> builtCaches_;
    QList<PreservedFolder> builtPreserved_;
    bool builtScanning_ = false;
    bool builtScanned_ = false;
    bool built_ = false;
};
