#pragma once
// Upload addresses on 127.0.0.1 that never get a reply: one that refuses
// every connection and one that takes connections and stays silent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket on 127.0.0.1 that accepts connections into its backlog and
// never says a word: an upload to it hangs in the TLS handshake.
class SilentListener {
public:
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int port = 0;

private:
    int fd = -1;
};

inline int refusingPort() {
    SilentListener listener;
    return listener.port;  // closed again on return: connections are refused
}
