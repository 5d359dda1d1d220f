// The list behind the status line: files that are missing or cannot be
// read (and journals that cannot be), then every line warned or skipped, with
// file:line and why, then every journal record pending or left out, with
// journal:line and why.
#pragma once

#include <QAbstractTableModel>

#include <vector>

namespace quelmar::board {

class ContestFeed;

class ProblemsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Where, Kind, Why, Columns };

    explicit ProblemsModel(const ContestFeed& feed, QObject* parent = nullptr);

    // Reads the feed's files and problems again.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct FileRow {
        QString where;
        QString why;
    };
    const ContestFeed& m_feed;
    std::vector<FileRow> m_files;
    std::vector<FileRow> m_records; // journal records not applied, as of the last refresh
};

} // namespace quelmar::board
