// The HTTP side: fixed routes only, read-only, on Boost.Beast over Boost.Asio. Every connection is
// asynchronous, so an open one costs memory, not a thread; every limit is set in server.cpp, each
// with the reason for its value.
#pragma once

#include "web/desk.h"
#include "web/documents.h"
#include "web/options.h"

#include <memory>
#include <string>

namespace quelmar::web {

class Server {
public:
    // With a desk, its page and its API (/desk, /desk/api/...) are served too; else they are
    // not found.
    explicit Server(Standings& standings, Desk* desk = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Takes the address and port (connections wait from now on); false with a one-line reason
    // when the port is taken or the address is not one of this machine's.
    bool Listen(const ListenAddress& address, std::string& why);
    // The port listened on: the one asked for, or the free one taken for port 0.
    int Port() const;
    // Answers requests until Stop, on a few threads (this one among them); false when accepting
    // failed for good.
    bool Serve();
    // From any thread.
    void Stop();
    // The standings were published anew: /events tells its clients when their tag changed. From
    // any thread.
    void Changed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quelmar::web
