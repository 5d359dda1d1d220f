// The board's window: a title with the board shown and its page, the table
// (the standings or one song's board) whose rows fill the window and whose
// type scales with it, the strip of the latest five entries, and the status
// line. Pages turn by themselves; a new entry brings its page up, highlighted.
#pragma once

#include "board/options.h"
#include "board/theme.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractItemModel;
class QLabel;
class QPushButton;
class QTableView;

namespace quelmar::board {

class BoardTableModel;
class ContestFeed;
class LatestStrip;
class ProblemsModel;

class BoardWindow : public QWidget {
    Q_OBJECT

public:
    BoardWindow(ContestFeed& feed, const BoardOptions& options, QWidget* parent = nullptr);
    ~BoardWindow() override;

    // Puts the window on screen `number` (1 is the first), filling what the
    // screen leaves for windows; false when there is no such screen.
    bool placeOnScreen(int number);
    void toggleFullScreen();
    // The next page, or the next board after the last page.
    void nextPage();
    void previousPage();
    void setPaused(bool paused);

    // What is shown, for tests: the board (kOverall or a song), the page
    // (from 0) and the number of pages it shows: in the cycle a song's board
    // shows no more pages than the standings have.
    int shownBoard() const;
    int page() const { return m_page; }
    int pageCount() const;
    QTableView* table() const { return m_table; }
    LatestStrip* strip() const { return m_strip; }
    QPushButton* statusLine() const { return m_status; }
    QString statusText() const;
    // Whether the table says it has no results yet.
    bool showsWaiting() const;
    QDialog* problemsDialog() const { return m_problems.get(); }
    // Whether the mouse pointer is hidden (in full screen, after a while
    // without moving), so it does not sit on the standings.
    bool pointerHidden() const { return m_pointerHidden; }

    static constexpr int kPointerIdleMs = 3000;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutForSize();
    void sizeColumns();
    void showBoard(int board, int page);
    void showPage(int page);
    void restartPageTimer();
    void onEntryArrived();
    void updateTitle();
    void updateStatus();
    void openProblems();
    void showPointer(bool shown);
    // One page on (1) or back (-1), onto the next board or the one before at the ends.
    void turnPage(int step);
    // How long `page` of the board shown stays up.
    int pageMs(int page) const;

    ContestFeed& m_feed;
    BoardOptions m_options;
    Palette m_palette;
    std::unique_ptr<BoardTableModel> m_overall;
    std::unique_ptr<BoardTableModel> m_songs;
    QLabel* m_title = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_empty = nullptr; // over the table while it has no rows
    QTableView* m_table = nullptr;
    LatestStrip* m_strip = nullptr;
    QPushButton* m_status = nullptr;
    std::unique_ptr<QDialog> m_problems;
    ProblemsModel* m_problemsModel = nullptr;
    QTimer m_pageTimer{this};
    QTimer m_statusTimer;
    bool m_statusPending = false;
    QTimer m_pointerTimer{this};
    bool m_pointerHidden = false;
    int m_page = 0;
    int m_cycleSong = -1; // the song whose board the cycle showed last; -1: none yet
    bool m_paused = false;
    bool m_holdingNewest = false;
};

} // namespace quelmar::board
