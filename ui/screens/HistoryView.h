#pragma once

#include "app/AppState.h"
#include "core/CleanupRecord.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class EmptyStateView;
class PageHeader;
class QLabel;
class QListView;
class QPushButton;
class ReportSheet;

// The kept cleanup records as a list model, newest first: one row per record, drawn by the
// history list's delegate, so that rows cost nothing until they are on screen.
class HistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // Qt::DisplayRole: the record's date and time.
        namesRole = Qt::UserRole + 1, // the names line
        bytesRole,                    // the removed bytes (qint64)
        symbolRole,                   // the status symbol's name
        attentionRole,                // true when an item was not cleaned in full
    };

    explicit HistoryModel(QObject* parent = nullptr);

    void setRecords(QList<CleanupRecord> records);
    const QList<CleanupRecord>& records() const { return records_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<CleanupRecord> records_;
};

// The Cleanup History section: what every kept cleanup removed, summed up in three figures, a
// list of the records that opens any one of them in the report sheet, and "Clear history",
// confirmed in an alert. This is the one place that clears the history.
class HistoryView : public ScreenPage {
    Q_OBJECT
public:
    explicit HistoryView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The first three item names joined by ", ", then " and <k> more" for the rest.
    static QString namesLine(const CleanupRecord& record);
    // An item that was partly cleaned or skipped draws attention to its record.
    static bool needsAttention(const CleanupRecord& record);
    static QString statusSymbol(const CleanupRecord& record);

    PageHeader* header() const { return header_; }
    QPushButton* clearButton() const { return clear_; }
    const ConfirmationFlag& confirmation() const { return confirm_; }
    // What the screen shows right now: the empty state, or the figures and the list.
    EmptyStateView* emptyState() const { return empty_; }
    QLabel* totalValue() const { return total_; }
    QLabel* countValue() const { return count_; }
    QLabel* lastValue() const { return last_; }
    QListView* list() const { return list_; }
    HistoryModel* model() const { return model_; }
    // The record whose report is up, and its sheet.
    const std::optional<CleanupRecord>& selected() const { return selected_; }
    ReportSheet* sheet() const { return sheet_; }

    // Opens the report of a listed record, as clicking its row does.
    void select(const CleanupRecord& record);

private:
    void rebuild();
    void sync();
    QWidget* statistics();
    QWidget* recordList();
    void askToClear();

    AppState& state_;
    PageHeader* header_;
    QPushButton* clear_;
    ConfirmationFlag confirm_;
    HistoryModel* model_;

    // The body below the header, rebuilt when the history empties or fills.
    QWidget* body_ = nullptr;
    std::optional<bool> builtEmpty_;
    EmptyStateView* empty_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* last_ = nullptr;
    QListView* list_ = nullptr;

    std::optional<CleanupRecord> selected_;
    QPointer<ReportSheet> sheet_;
};
