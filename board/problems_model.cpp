#include "board/problems_model.h"

#include "board/contest_feed.h"

namespace quelmar::board {

ProblemsModel::ProblemsModel(const ContestFeed& feed, QObject* parent)
    : QAbstractTableModel(parent), m_feed(feed) {
    refresh();
}

void ProblemsModel::refresh() {
    beginResetModel();
    m_files.clear();
    for (const auto& follower : m_feed.followers()) {
        if (follower->state() == FileFollower::State::Missing ||
            follower->state() == FileFollower::State::Failed) {
            m_files.push_back({follower->path(), follower->reason()});
        }
    }
    // A journal that is not there is none yet: no problem.
    for (const auto& follower : m_feed.journalFollowers()) {
        if (follower->state() == FileFollower::State::Failed) {
            m_files.push_back({follower->path(), follower->reason()});
        }
    }
    m_records.clear();
    const standings::Contest& contest = m_feed.contest();
    for (const standings::JournalProblem& p : contest.JournalProblems()) {
        m_records.push_back({QString::fromStdString(contest.JournalWhere(p.file, p.line)),
                             QString::fromStdString(p.message)});
    }
    endResetModel();
}

int ProblemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid()
               ? 0
               : int(m_files.size() + m_feed.contest().Problems().size() + m_records.size());
}

int ProblemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ProblemsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    const auto row = std::size_t(index.row());
    if (row < m_files.size()) {
        const FileRow& f = m_files[row];
        const QString texts[] = {f.where, QString::fromUtf8("ファイル"), f.why};
        return texts[index.column()];
    }
    const auto& problems = m_feed.contest().Problems();
    if (row - m_files.size() >= problems.size()) {
        const std::size_t at = row - m_files.size() - problems.size();
        if (at >= m_records.size()) {
            return {};
        }
        const FileRow& r = m_records[at];
        const QString texts[] = {r.where, QString::fromUtf8("反映されない記録"), r.why};
        return texts[index.column()];
    }
    const standings::Problem& p = problems[row - m_files.size()];
    switch (index.column()) {
    case Where:
        return QString::fromStdString(m_feed.contest().Where(p.where));
    case Kind:
        return p.kind == standings::Problem::Kind::Skipped ? QString::fromUtf8("読めない行")
                                                           : QString::fromUtf8("警告");
    default:
        return QString::fromStdString(p.message);
    }
}

QVariant ProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    const char* const names[] = {"場所", "種類", "理由"};
    return section >= 0 && section < Columns ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace quelmar::board
