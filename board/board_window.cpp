#include "board/board_window.h"

#include "board/board_rules.h"
#include "board/board_table_model.h"
#include "board/contest_feed.h"
#include "board/latest_strip.h"
#include "board/painting.h"
#include "board/problems_model.h"
#include "logic/cp932.h"
#include "logic/song_table.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quelmar::board {

namespace {

constexpr int kOverall = standings::Contest::kOverall;

// Shares of the width, in percent, per column.
// The rank's column holds a move's mark (▲12) beside three digits; the songs'
// titles take what a total leaves.
constexpr int kOverallWidths[] = {10, 30, 12, 16, 16, 16};
constexpr int kSongWidths[] = {10, 50, 20, 20};

QTableView* MakeTable(QAbstractItemModel* model, const Palette& palette, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setItemDelegate(new RowDelegate(palette, table));
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setFocusPolicy(Qt::NoFocus);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(1);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(1);
    QPalette colours = table->palette();
    colours.setColor(QPalette::Base, palette.background);
    colours.setColor(QPalette::Window, palette.background);
    colours.setColor(QPalette::Text, palette.text);
    table->setPalette(colours);
    return table;
}

} // namespace

BoardWindow::BoardWindow(ContestFeed& feed, const BoardOptions& options, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_options(options), m_palette(PaletteFor(options.theme)) {
    QStringList names;
    for (const auto& follower : m_feed.followers()) {
        names << QFileInfo(follower->path()).fileName();
    }
    setWindowTitle(QString::fromUtf8("Quelmar 順位表 — ") + names.join(QStringLiteral(", ")));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, m_palette.background);
    colours.setColor(QPalette::WindowText, m_palette.text);
    colours.setColor(QPalette::Button, m_palette.background);
    colours.setColor(QPalette::ButtonText, m_palette.dimText);
    setPalette(colours);
    setAutoFillBackground(true);

    const std::vector<int> played = m_feed.contest().PlayedSongs();
    m_overall = std::make_unique<BoardTableModel>(m_feed, kOverall);
    m_songs = std::make_unique<BoardTableModel>(m_feed, played.empty() ? 0 : played.front());
    for (BoardTableModel* model : {m_overall.get(), m_songs.get()}) {
        model->setShowWarned(m_options.organiser);
    }
    m_overall->setCut(m_options.stage.cut);

    m_title = new QLabel(this);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* stack = new QStackedWidget(this);
    stack->addWidget(MakeTable(m_overall.get(), m_palette, stack));
    stack->addWidget(MakeTable(m_songs.get(), m_palette, stack));
    m_table = static_cast<QTableView*>(stack->widget(0));
    m_empty = new QLabel(QString::fromUtf8("まだ結果がありません"), stack);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_strip = new LatestStrip(m_feed, m_palette, this);
    m_status = new QPushButton(this);
    m_status->setFlat(true);
    m_status->setFocusPolicy(Qt::NoFocus);
    m_status->setCursor(Qt::PointingHandCursor);
    m_status->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; padding: 0 8px; }"));
    // The lines warned and skipped, and the files missing, are the organiser's to see.
    m_status->setVisible(m_options.organiser);

    // Placed by layoutForSize(): every part's height follows the window's.

    connect(&m_feed, &ContestFeed::entryArrived, this, &BoardWindow::onEntryArrived);
    connect(&m_feed, &ContestFeed::newestChanged, this, [this] {
        m_overall->refreshNewest();
        m_songs->refreshNewest();
        m_strip->update();
    });
    connect(&m_feed, &ContestFeed::latestChanged, m_strip, qOverload<>(&QWidget::update));
    // The status line follows at once, then at most four times a second
    // however fast lines come: a station catching up sends hundreds.
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(250);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        if (m_statusPending) {
            m_statusPending = false;
            updateStatus();
            m_statusTimer.start();
        }
    });
    connect(&m_feed, &ContestFeed::statusChanged, this, [this] {
        if (m_statusTimer.isActive()) {
            m_statusPending = true;
        } else {
            updateStatus();
            m_statusTimer.start();
        }
    });
    connect(m_status, &QPushButton::clicked, this, &BoardWindow::openProblems);
    for (BoardTableModel* model : {m_overall.get(), m_songs.get()}) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &BoardWindow::updateTitle);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &BoardWindow::updateTitle);
        connect(model, &QAbstractItemModel::modelReset, this, &BoardWindow::updateTitle);
        // A reset gives the header its default sections again.
        connect(model, &QAbstractItemModel::modelReset, this, &BoardWindow::sizeColumns);
    }
    // In full screen the pointer goes after a while without moving and comes
    // back with the mouse.
    m_pointerTimer.setObjectName("pointerTimer");
    m_pointerTimer.setSingleShot(true);
    m_pointerTimer.setInterval(kPointerIdleMs);
    connect(&m_pointerTimer, &QTimer::timeout, this, [this] { showPointer(!isFullScreen()); });
    setMouseTracking(true);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }

    m_pageTimer.setObjectName("pageTimer");
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, [this] {
        m_holdingNewest = false;
        nextPage();
    });

    resize(1280, 720);
    const bool songsOnly = m_options.view == View::Songs && !played.empty();
    showBoard(songsOnly ? played.front() : kOverall, 0);
    updateStatus();
}

BoardWindow::~BoardWindow() {
    showPointer(true);
}

int BoardWindow::shownBoard() const {
    return m_table->model() == m_overall.get() ? kOverall : m_songs->board();
}

int BoardWindow::pageCount() const {
    return rules::pageCount(m_options.view, shownBoard(), m_table->model()->rowCount(),
                            m_overall->rowCount(), m_options.rows);
}

int BoardWindow::pageMs(int page) const {
    return int(rules::pageMs(m_options.view, shownBoard(), page, m_table->model()->rowCount(),
                             m_overall->rowCount(), m_options.rows, m_options.pageSeconds));
}

bool BoardWindow::placeOnScreen(int number) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (number < 1 || number > screens.size()) {
        return false;
    }
    QScreen* screen = screens[number - 1];
    setScreen(screen);
    setGeometry(screen->availableGeometry());
    return true;
}

void BoardWindow::toggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void BoardWindow::nextPage() {
    turnPage(1);
}

void BoardWindow::previousPage() {
    turnPage(-1);
}

void BoardWindow::turnPage(int step) {
    const standings::Contest& contest = m_feed.contest();
    const rules::Shown next = rules::turnPage(
        m_options.view, contest.PlayedSongs(),
        [&contest](int board) { return int(contest.RowCount(board)); }, {shownBoard(), m_page},
        step, m_options.rows, m_cycleSong);
    showBoard(next.board, next.page);
}

void BoardWindow::setPaused(bool paused) {
    m_paused = paused;
    updateTitle();
    restartPageTimer();
}

void BoardWindow::showBoard(int board, int page) {
    auto* stack = static_cast<QStackedWidget*>(m_table->parentWidget());
    if (board != kOverall) {
        m_songs->setBoard(board);
        m_cycleSong = board;
    }
    stack->setCurrentIndex(board == kOverall ? 0 : 1);
    m_table = static_cast<QTableView*>(stack->currentWidget());
    m_strip->setBoard(board);
    showPage(page);
}

void BoardWindow::showPage(int page) {
    m_page = std::clamp(page, 0, pageCount() - 1);
    m_table->verticalScrollBar()->setValue(m_page * m_options.rows);
    updateTitle();
    restartPageTimer();
}

void BoardWindow::restartPageTimer() {
    if (m_paused) {
        m_pageTimer.stop();
        return;
    }
    m_pageTimer.start(m_holdingNewest ? ContestFeed::kNewestMs : pageMs(m_page));
}

void BoardWindow::onEntryArrived() {
    if (m_options.view == View::Songs) {
        return; // the strip shows it; the song boards go on
    }
    const std::optional<std::size_t> row = m_feed.newestRow();
    if (!row) {
        return;
    }
    // The newest entry's page stays up while it is highlighted.
    m_holdingNewest = true;
    showBoard(kOverall, rules::pageOfRow(*row, m_options.rows));
}

void BoardWindow::updateTitle() {
    const int board = shownBoard();
    QString title = m_options.stage.title.empty()
                        ? QString()
                        : QString::fromStdString(m_options.stage.title) + QStringLiteral("  ");
    if (board == kOverall) {
        title += QString::fromUtf8("総合順位");
    } else {
        title += QString::fromUtf8("曲別順位 — ") +
                 QString::fromStdString(Cp932ToUtf8(g_songTable[board].szTitle));
    }
    m_title->setText(title);
    QString page = QStringLiteral("%1 / %2").arg(m_page + 1).arg(pageCount());
    if (m_paused) {
        page = QString::fromUtf8("一時停止  ") + page;
    }
    m_pageLabel->setText(page);
    // At the start of a contest the board says it waits, rather than look broken.
    m_empty->setVisible(m_table->model()->rowCount() == 0);
}

bool BoardWindow::showsWaiting() const {
    return m_empty->isVisible();
}

QString BoardWindow::statusText() const {
    QStringList files;
    for (std::size_t i = 0; i < m_feed.followers().size(); ++i) {
        const FileFollower& follower = *m_feed.followers()[i];
        QString name = QFileInfo(follower.path()).fileName();
        if (follower.state() == FileFollower::State::Missing) {
            name += QString::fromUtf8("（見つかりません）");
        } else if (follower.state() == FileFollower::State::Failed) {
            name += QString::fromUtf8("（読めません）");
        }
        // A journal that is not there is none yet; one that cannot be read is trouble.
        if (m_feed.journalFollowers()[i]->state() == FileFollower::State::Failed) {
            name += QString::fromUtf8("（記録が読めません）");
        }
        files << name;
    }
    const standings::Summary s = m_feed.contest().GetSummary();
    QString text = QString::fromUtf8("ファイル %1: %2 ・ 読んだ行 %3 ・ 警告 %4 ・ 読めない行 %5")
                       .arg(files.size())
                       .arg(files.join(QStringLiteral(", ")))
                       .arg(s.lines)
                       .arg(s.warned)
                       .arg(s.skipped);
    if (s.records > 0) {
        text += QString::fromUtf8(" ・ 訂正・確認の記録 %1（反映されない %2）")
                    .arg(s.records)
                    .arg(m_feed.contest().JournalProblems().size());
    }
    return text;
}

void BoardWindow::updateStatus() {
    const QString text = statusText();
    bool trouble = false;
    for (const auto& follower : m_feed.followers()) {
        trouble = trouble || follower->state() == FileFollower::State::Missing ||
                  follower->state() == FileFollower::State::Failed;
    }
    for (const auto& follower : m_feed.journalFollowers()) {
        trouble = trouble || follower->state() == FileFollower::State::Failed;
    }
    const standings::Summary s = m_feed.contest().GetSummary();
    trouble = trouble || s.warned > 0 || s.skipped > 0 ||
              (s.records > 0 && !m_feed.contest().JournalProblems().empty());
    QPalette colours = m_status->palette();
    colours.setColor(QPalette::ButtonText, trouble ? m_palette.warning : m_palette.dimText);
    m_status->setPalette(colours);
    m_status->setToolTip(text);
    const int room = std::max(1, m_status->width() - 16);
    m_status->setText(m_status->fontMetrics().elidedText(text, Qt::ElideRight, room));
    if (m_problemsModel != nullptr) {
        m_problemsModel->refresh();
    }
}

void BoardWindow::openProblems() {
    if (!m_problems) {
        m_problems = std::make_unique<QDialog>(this);
        m_problems->setWindowTitle(QString::fromUtf8("読めない行と警告 — Quelmar 順位表"));
        m_problemsModel = new ProblemsModel(m_feed, m_problems.get());
        auto* view = new QTableView(m_problems.get());
        view->setModel(m_problemsModel);
        view->verticalHeader()->hide();
        view->setWordWrap(false);
        view->horizontalHeader()->setStretchLastSection(true);
        // The line number at the end of a long path must stay in sight.
        view->setTextElideMode(Qt::ElideMiddle);
        view->setColumnWidth(ProblemsModel::Where, 380);
        view->setColumnWidth(ProblemsModel::Kind, 110);
        auto* layout = new QVBoxLayout(m_problems.get());
        layout->addWidget(view);
        m_problems->resize(1000, 500);
    }
    m_problemsModel->refresh();
    m_problems->show();
    m_problems->raise();
    m_problems->activateWindow();
}

void BoardWindow::layoutForSize() {
    // The rows fill what the title, the header, the strip and the status line
    // leave: one unit each row, three units for the rest.
    const int unit = std::max(8, int(height() / (m_options.rows + 3.0)));
    const int headerHeight = unit * 6 / 10;
    const int stripHeight = unit;
    const int statusHeight = m_options.organiser ? unit * 6 / 10 : 0;
    const int tableHeight = headerHeight + unit * m_options.rows;
    const int titleHeight = std::max(1, height() - tableHeight - stripHeight - statusHeight);
    const int w = width();

    m_title->setGeometry(unit / 5, 0, w * 3 / 4 - unit / 5, titleHeight);
    m_title->setFont(BoardFont(titleHeight * 55 / 100, true));
    m_pageLabel->setGeometry(w * 3 / 4, 0, w / 4 - unit / 5, titleHeight);
    m_pageLabel->setFont(BoardFont(titleHeight * 40 / 100));
    for (QLabel* label : {m_title, m_pageLabel}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         label == m_title ? m_palette.text : m_palette.dimText);
        label->setPalette(colours);
    }

    auto* stack = static_cast<QStackedWidget*>(m_table->parentWidget());
    stack->setGeometry(0, titleHeight, w, tableHeight);
    for (int i = 0; i < stack->count(); ++i) {
        auto* table = static_cast<QTableView*>(stack->widget(i));
        if (table->verticalHeader()->defaultSectionSize() != unit) {
            table->verticalHeader()->setDefaultSectionSize(unit); // a walk over every row
        }
        QHeaderView* header = table->horizontalHeader();
        header->setFixedHeight(headerHeight);
        // A style sheet's section font wins over setFont(): the size goes in it.
        header->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: %2; "
                                             "border: none; padding: 0 %3px; font-family: \"%4\"; "
                                             "font-size: %5px; }")
                                  .arg(m_palette.background.name(), m_palette.dimText.name())
                                  .arg(unit / 6)
                                  .arg(BoardFont(1).family())
                                  .arg(headerHeight * 55 / 100));
    }
    sizeColumns();
    m_empty->setGeometry(0, headerHeight, w, tableHeight - headerHeight);
    m_empty->setFont(BoardFont(unit * 45 / 100));
    QPalette emptyColours = m_empty->palette();
    emptyColours.setColor(QPalette::WindowText, m_palette.dimText);
    m_empty->setPalette(emptyColours);
    m_empty->raise();
    m_strip->setGeometry(0, titleHeight + tableHeight, w, stripHeight);
    m_status->setGeometry(0, titleHeight + tableHeight + stripHeight, w, statusHeight);
    m_status->setFont(BoardFont(statusHeight * 50 / 100));
    updateStatus();
}

void BoardWindow::sizeColumns() {
    auto* stack = static_cast<QStackedWidget*>(m_table->parentWidget());
    for (int i = 0; i < stack->count(); ++i) {
        QHeaderView* header = static_cast<QTableView*>(stack->widget(i))->horizontalHeader();
        const bool overall = i == 0;
        const int* shares = overall ? kOverallWidths : kSongWidths;
        const int columns =
            overall ? int(BoardTableModel::OverallColumns) : int(BoardTableModel::SongColumns);
        int used = 0;
        for (int c = 0; c < columns; ++c) {
            const int cw = c + 1 == columns ? width() - used : width() * shares[c] / 100;
            header->resizeSection(c, cw);
            used += cw;
        }
    }
}

void BoardWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutForSize();
    showPage(m_page);
}

void BoardWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_F11:
        toggleFullScreen();
        return;
    case Qt::Key_Escape:
        if (isFullScreen()) {
            showNormal();
        }
        return;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        nextPage();
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        previousPage();
        return;
    case Qt::Key_Space:
        setPaused(!m_paused);
        return;
    case Qt::Key_Q:
        if (event->modifiers() & Qt::ControlModifier) {
            close();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void BoardWindow::mouseMoveEvent(QMouseEvent* event) {
    if (isFullScreen()) {
        showPointer(true);
        m_pointerTimer.start();
    }
    QWidget::mouseMoveEvent(event);
}

void BoardWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    toggleFullScreen();
    event->accept();
}

void BoardWindow::showPointer(bool shown) {
    if (shown == !m_pointerHidden) {
        return;
    }
    m_pointerHidden = !shown;
    if (shown) {
        QGuiApplication::restoreOverrideCursor();
    } else {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    }
}

void BoardWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        showPointer(true);
        if (isFullScreen()) {
            m_pointerTimer.start();
        } else {
            m_pointerTimer.stop();
        }
    }
}

bool BoardWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && isFullScreen()) {
        showPointer(true);
        m_pointerTimer.start();
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched != m_status) {
        toggleFullScreen();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quelmar::board
