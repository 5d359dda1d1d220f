// The three programs that show a contest, side by side in one test: the board's
// models as rows of text, quelmar-standings run as a process, and quelmar-web
// served on a port of its own and asked over HTTP on loopback. The JSON both
// write is read by nlohmann-json and turned into the rows a board shows, so
// that a model is compared with either program's document.
#pragma once

#include <nlohmann/json.hpp>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace quelmar::test {

// ---- The board's models

// A row as a board shows it: the text of every column.
inline QString ModelRow(const QAbstractItemModel& model, int row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
        cells << model.data(model.index(row, column), Qt::DisplayRole).toString();
    }
    return cells.join(" | ");
}

inline QStringList ModelRows(const QAbstractItemModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        rows << ModelRow(model, r);
    }
    return rows;
}

// The rows of a board in the JSON of quelmar-standings (its "standings", or a
// song's "rows") as the board's model shows them: rank, name, then the total
// and the three percentages, or the score and the percentage; the value of a
// warned line carries the mark the board gives it.
inline QStringList JsonRows(const nlohmann::json& rows, bool overall) {
    QStringList out;
    for (const nlohmann::json& row : rows) {
        const QString mark = row.at("warned").get<bool>() ? QStringLiteral("※") : QString();
        QStringList cells{QString::number(row.at("rank").get<unsigned>()),
                          QString::fromStdString(row.at("name").get<std::string>())};
        if (overall) {
            cells << QString::fromStdString(row.at("total").get<std::string>()) + mark;
            for (const nlohmann::json& slot : row.at("slots")) {
                cells << QString::fromStdString(slot.at("percent").get<std::string>());
            }
        } else {
            cells << QString::number(row.at("score").get<unsigned>())
                  << QString::fromStdString(row.at("percent").get<std::string>()) + mark;
        }
        out << cells.join(" | ");
    }
    return out;
}

// ---- The programs

struct Ran {
    int status = -1; // -1: it did not start or end
    QByteArray out;
    QByteArray err;
};

inline Ran RunProgram(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess process;
    process.start(program, args);
    Ran ran;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        ran.err = process.readAllStandardError();
        return ran;
    }
    ran.status = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// quelmar-web on a free port of 127.0.0.1, ended with the object.
class WebProgram {
public:
    WebProgram(const QString& program, const QStringList& args) {
        m_process.start(program, QStringList{"--listen", "127.0.0.1:0"} + args);
        // The first line names the port the system gave it.
        QByteArray line;
        QElapsedTimer waited;
        waited.start();
        while (!line.contains('\n') && waited.elapsed() < 30000 &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(1000);
            line += m_process.readAllStandardOutput();
        }
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("serving http://127\\.0\\.0\\.1:(\\d+)/"))
                .match(QString::fromUtf8(line));
        m_port = match.hasMatch() ? match.captured(1).toUShort() : 0;
    }
    ~WebProgram() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    WebProgram(const WebProgram&) = delete;
    WebProgram& operator=(const WebProgram&) = delete;

    bool Ready() const { return m_port != 0; }
    // What it wrote on standard error so far, for a failure's message.
    QString Errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    struct Answer {
        int status = 0; // 0: no answer
        std::string body;
    };
    // One GET on a connection of its own, closed by the server after the answer.
    Answer Get(const std::string& target) const {
        Answer answer;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return answer;
        }
        timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        std::string bytes;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size())) {
            char piece[65536];
            for (ssize_t n; (n = ::recv(fd, piece, sizeof piece, 0)) > 0;) {
                bytes.append(piece, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        const std::size_t end = bytes.find("\r\n\r\n");
        if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) {
            return answer;
        }
        answer.status = std::atoi(bytes.c_str() + 9);
        std::string head = bytes.substr(0, end);
        for (char& c : head) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string body = bytes.substr(end + 4);
        if (head.find("transfer-encoding: chunked") == std::string::npos) {
            answer.body = std::move(body);
            return answer;
        }
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t lf = body.find("\r\n", at);
            const std::size_t size =
                lf == std::string::npos ? 0 : std::strtoul(body.c_str() + at, nullptr, 16);
            if (size == 0) {
                break;
            }
            answer.body += body.substr(lf + 2, size);
            at = lf + 2 + size + 2;
        }
        return answer;
    }

    // Asks for `target` until `done` holds for what it answers, or ten seconds pass; the last
    // answer.
    Answer GetUntil(const std::string& target,
                    const std::function<bool(const Answer&)>& done) const {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            Answer answer = Get(target);
            if (done(answer) || waited.elapsed() > 10000) {
                return answer;
            }
            QThread::msleep(20);
        }
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace quelmar::test
