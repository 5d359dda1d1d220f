// The board's driver of the file follower on real files: appends in pieces, a
// cut, a replace by rename, a rewrite in place, deletion and re-creation, a
// lock held by another process, a folder where the file should be, inotify and
// the poll, and a read-only mount.
#include "board/file_follower.h"
#include "tests/board/board_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using quelmar::board::FileFollower;
using quelmar::board::FollowOptions;
using namespace quelmar::test;

namespace {

// Set by main() before Qt starts threads: a private mount namespace, so the
// read-only mount of the test is seen by this process only.
bool g_ownMounts = false;

// What a follower handed on: "number:text" per line, "<restart>" per restart,
// "number:<overlong>" per overlong line.
class Recorder : public standings::FileFollower::Listener {
public:
    void Lines(std::uint64_t first, const std::vector<std::string_view>& lines) override {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            m_seen << QString("%1:%2")
                          .arg(qulonglong(first) + i)
                          .arg(QString::fromUtf8(lines[i].data(), qsizetype(lines[i].size())));
        }
    }
    void Restarted() override { m_seen << "<restart>"; }
    void Overlong(std::uint64_t line, std::uint64_t /*bytesSoFar*/) override {
        m_seen << QString("%1:<overlong>").arg(qulonglong(line));
    }
    // What came since the last call.
    QStringList Take() { return std::exchange(m_seen, {}); }
    const QStringList& Seen() const { return m_seen; }

private:
    QStringList m_seen;
};

// The board's driver over a follower of the file, whose looks hand what they
// find to `listener` (the live contest's feed, on the board).
struct Driven {
    Driven(const QString& path, FollowOptions options, standings::FileFollower::Listener& listener)
        : follower(QFile::encodeName(path).toStdString()),
          driver(
              follower,
              [this, &listener](FileFollower::Compare compare) {
                  follower.Check(listener, compare);
              },
              options) {}
    standings::FileFollower follower;
    FileFollower driver;
};

// No watcher and no poll: only check() reads, so every step is exact.
constexpr FollowOptions kByHand{false, 0};

} // namespace

class FollowerTest : public QObject {
    Q_OBJECT

private slots:
    // A line is handed on once its line feed is there, numbered in its file;
    // an unfinished line waits however often the file is looked at.
    void appendsInPieces() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Recorder rec;
        Driven driven(path, kByHand, rec);
        FileFollower& follower = driven.driver;
        Append(path, "first li");
        follower.start();
        follower.check();
        QCOMPARE(rec.Take(), QStringList());
        QCOMPARE(follower.offset(), 0u);
        Append(path, "ne\nsecond\r\nthi");
        follower.check();
        QCOMPARE(rec.Take(), (QStringList{"1:first line", "2:second\r"}));
        Append(path, "rd\n\n");
        follower.check();
        QCOMPARE(rec.Take(), (QStringList{"3:third", "4:"}));
        QCOMPARE(follower.lineCount(), 4u);
        QCOMPARE(follower.state(), FileFollower::State::Following);
    }

    // Lines that straddle the reader's chunks come out whole and in order.
    void largeFileInChunks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.txt");
        QByteArray bytes;
        const int count = 40000; // about 3 MiB: several chunks
        for (int i = 1; i <= count; ++i) {
            bytes += QByteArray::number(i).rightJustified(79, '.') + '\n';
        }
        Append(path, bytes);
        struct InOrder : Recorder {
            void Lines(std::uint64_t first, const std::vector<std::string_view>& lines) override {
                whole = whole && first == next;
                for (std::string_view line : lines) {
                    whole =
                        whole && QByteArray(line.data(), qsizetype(line.size())) ==
                                     QByteArray::number(qulonglong(next)).rightJustified(79, '.');
                    ++next;
                }
            }
            std::uint64_t next = 1;
            bool whole = true;
        } inOrder;
        Driven driven(path, kByHand, inOrder);
        FileFollower& follower = driven.driver;
        const std::uint64_t& next = inOrder.next;
        const bool& whole = inOrder.whole;
        follower.start();
        QVERIFY(whole);
        QCOMPARE(next, std::uint64_t(count + 1));
        QCOMPARE(follower.offset(), std::uint64_t(bytes.size()));
    }

    // A line of megabytes is one line too long, however it arrives: said once
    // when it is found too long, then passed over to its line feed.
    void endlessLineCountsOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Append(path, "one\n" + QByteArray(3 << 20, 'x'));
        Recorder rec;
        Driven driven(path, kByHand, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        QCOMPARE(rec.Take(), (QStringList{"1:one", "2:<overlong>"}));
        Append(path, QByteArray(1 << 20, 'x') + "\nthree\n");
        follower.check();
        QCOMPARE(rec.Take(), QStringList{"3:three"});
        QCOMPARE(follower.lineCount(), 3u);
    }

    // A shorter file, a replace by rename (another inode) and a rewrite in
    // place to a greater length are all read again from line 1.
    void startsAgain_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("cut by truncation") << 0;
        QTest::newRow("replaced by rename") << 1;
        QTest::newRow("rewritten in place, longer") << 2;
    }

    void startsAgain() {
        QFETCH(int, how);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Append(path, "one\ntwo\n");
        Recorder rec;
        Driven driven(path, kByHand, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        QCOMPARE(rec.Take(), (QStringList{"1:one", "2:two"}));
        if (how == 0) {
            Replace(path, "un\n", false);
        } else if (how == 1) {
            Replace(path, "uno\ndos\ntres\n", true);
        } else {
            Replace(path, "ONE\ntwo\nthree\n", false);
        }
        follower.check();
        const QStringList expected[] = {
            {"<restart>", "1:un"},
            {"<restart>", "1:uno", "2:dos", "3:tres"},
            {"<restart>", "1:ONE", "2:two", "3:three"},
        };
        QCOMPARE(rec.Take(), expected[how]);
        follower.check();
        QCOMPARE(rec.Take(), QStringList());
    }

    // A file that goes is missing, and read from its start when it is back;
    // the lines it had are not taken back while it is away.
    void deletedAndCreatedAgain() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Recorder rec;
        Driven driven(path, kByHand, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        QCOMPARE(follower.state(), FileFollower::State::Missing);
        Append(path, "one\n");
        follower.check();
        QCOMPARE(follower.state(), FileFollower::State::Following);
        QVERIFY(QFile::remove(path));
        follower.check();
        QCOMPARE(follower.state(), FileFollower::State::Missing);
        QVERIFY(!follower.reason().isEmpty());
        QCOMPARE(rec.Take(), QStringList{"1:one"});
        Append(path, "again\n");
        follower.check();
        QCOMPARE(rec.Take(), (QStringList{"<restart>", "1:again"}));
    }

    // Not a file: a folder, and a FIFO that must not hang the board.
    void notAFile() {
        QTemporaryDir dir;
        Recorder rec;
        Driven drivenFolder(dir.path(), kByHand, rec);
        FileFollower& folder = drivenFolder.driver;
        folder.start();
        QCOMPARE(folder.state(), FileFollower::State::Failed);
        QCOMPARE(folder.reason(), QString::fromLocal8Bit(std::strerror(EISDIR)));

        const QString fifo = dir.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Driven drivenPipe(fifo, kByHand, rec);
        FileFollower& pipe = drivenPipe.driver;
        pipe.start();
        QCOMPARE(pipe.state(), FileFollower::State::Failed);
    }

    // The sheet's append takes an exclusive lock: it must get it while a
    // board follows, and a board reads while another process holds one.
    void takesNoLock() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Append(path, "one\n");
        Recorder rec;
        Driven driven(path, kByHand, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
            QVERIFY(fd >= 0);
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
            ::close(fd);
        }
        LockHolder holder(path);
        QVERIFY(holder.Holding());
        Append(path, "two\n");
        follower.check();
        QCOMPARE(rec.Take(), (QStringList{"1:one", "2:two"}));
    }

    // inotify alone (no poll) sees an append, also after the file was
    // replaced: the watch is armed again on the new inode.
    void watcherAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Append(path, "one\n");
        Recorder rec;
        Driven driven(path, {true, 0}, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        QCOMPARE(rec.Take(), QStringList{"1:one"});
        Append(path, "two\n");
        QTRY_COMPARE(rec.Seen(), QStringList{"2:two"});
        rec.Take();
        Replace(path, "new\n", true);
        QTRY_COMPARE(rec.Seen(), (QStringList{"<restart>", "1:new"}));
        rec.Take();
        Append(path, "newer\n");
        QTRY_COMPARE(rec.Seen(), QStringList{"2:newer"});
        rec.Take();
        // Gone and back: the folder's watch sees it come.
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(follower.state(), FileFollower::State::Missing);
        Append(path, "back\n");
        QTRY_COMPARE(rec.Seen(), (QStringList{"<restart>", "1:back"}));
    }

    // The poll alone (as for a shared folder written from another machine).
    void pollAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.txt");
        Recorder rec;
        Driven driven(path, {false, 20}, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        Append(path, "one\n");
        QTRY_COMPARE(rec.Seen(), QStringList{"1:one"});
    }

    // A board on a read-only mount of the station's folder: it reads, and
    // sees what the station appends through its own, writable path.
    void readOnlyMount() {
        if (!g_ownMounts) {
            QSKIP("no private mount namespace (needs CAP_SYS_ADMIN)");
        }
        QTemporaryDir station;
        QTemporaryDir board;
        const QByteArray from = QFile::encodeName(station.path());
        const QByteArray to = QFile::encodeName(board.path());
        QCOMPARE(::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr), 0);
        QCOMPARE(
            ::mount(nullptr, to.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{to};
        Append(station.filePath("a.txt"), "one\n");
        const QString seen = board.filePath("a.txt");
        QVERIFY(!QFile(seen).open(QIODevice::Append)); // it is read-only there
        Recorder rec;
        Driven driven(seen, {true, 20}, rec);
        FileFollower& follower = driven.driver;
        follower.start();
        QCOMPARE(rec.Take(), QStringList{"1:one"});
        Append(station.filePath("a.txt"), "two\n");
        QTRY_COMPARE(rec.Seen(), QStringList{"2:two"});
        QCOMPARE(follower.state(), FileFollower::State::Following);
    }
};

int main(int argc, char** argv) {
    // Before any thread exists: a mount namespace of our own, private, so no
    // mount made here reaches the rest of the machine.
    g_ownMounts = ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    FollowerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "follower_test.moc"
