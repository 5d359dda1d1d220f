// The HTTP side: fixed routes only, read-only, over cpp-httplib. Every limit is set here, each
// with the reason for its value.
#pragma once

#include "web/documents.h"
#include "web/options.h"

#include <memory>
#include <string>

namespace quelmar::web {

class Server {
public:
    explicit Server(Standings& standings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Takes the address and port (connections wait from now on); false with a one-line reason
    // when the port is taken or the address is not one of this machine's.
    bool Listen(const ListenAddress& address, std::string& why);
    // The port listened on: the one asked for, or the free one taken for port 0.
    int Port() const;
    // Answers requests until Stop; false when accepting failed.
    bool Serve();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quelmar::web
