// The bounds of an HTTP transfer, against a server on 127.0.0.1 that this
// test runs on a thread: a transfer that moves no byte for the idle time
// allowed ends as a time-out, one whose bytes keep coming lives past it, and
// Ctrl-C ends one at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/fault_signals.h"
#include "runtime/platform/http_client.h"

namespace qor::platform {
namespace {

// How long the server waits for the client before it gives up: far longer
// than any bound under test, so only a transfer that ignores its bound
// sees the server end it.
constexpr int server_patience_ms = 120 * 1000;

// Answers one request: the headers announcing `length` bytes, then the
// pieces with `gap` between them, then waits until the client goes away.
class OneShotServer {
public:
    OneShotServer(size_t length, std::vector<std::string> pieces, std::chrono::milliseconds gap) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            ADD_FAILURE() << "cannot listen";
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, length, pieces = std::move(pieces), gap] { serve(length, pieces, gap); });
    }
    ~OneShotServer() {
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Waits until the server is done: whether the client closed the
    // connection before the server gave up on it.
    [[nodiscard]] bool client_left() {
        if (thread_.joinable()) thread_.join();
        return client_left_;
    }

private:
    void serve(size_t length, const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
        pollfd incoming{listener_, POLLIN, 0};
        if (poll(&incoming, 1, server_patience_ms) != 1) return;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        for (const std::string& piece : pieces) {
            std::this_thread::sleep_for(gap);
            send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        }
        pollfd p{fd, POLLIN, 0};
        client_left_ = poll(&p, 1, server_patience_ms) == 1 && recv(fd, buffer, sizeof buffer, 0) <= 0;
        close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    bool client_left_ = false;
    std::thread thread_;
};

class Collect final : public HttpBodySink {
public:
    bool take(std::span<const uint8_t> bytes) override {
        body.append(bytes.begin(), bytes.end());
        return true;
    }
    std::string body;
};

HttpResponse get(const std::string& url, int idle_ms, Collect& sink) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.idle_timeout_ms = idle_ms;
    return http_perform(request, sink);
}

TEST(HttpBounds, SilenceForTheIdleTimeEndsTheTransfer) {
    // Headers and two bytes, then nothing, with most of the body still to come.
    OneShotServer server(100, {"ab"}, std::chrono::milliseconds(0));
    Collect sink;
    const HttpResponse r = get(server.url(), 300, sink);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "timeout");
    EXPECT_FALSE(r.interrupted);
    EXPECT_EQ(sink.body, "ab");
    EXPECT_TRUE(server.client_left());
}

TEST(HttpBounds, BytesThatKeepComingKeepTheTransferAlive) {
    // Fifteen pieces a tenth of a second apart: the transfer takes longer
    // than the idle time allowed, but no gap is as long.
    std::vector<std::string> pieces(15, "x");
    OneShotServer server(15, pieces, std::chrono::milliseconds(100));
    Collect sink;
    const HttpResponse r = get(server.url(), 1000, sink);
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(sink.body, std::string(15, 'x'));
}

TEST(HttpBounds, CtrlCEndsATransferThatWouldWaitLong) {
    OneShotServer server(100, {"ab"}, std::chrono::milliseconds(0));
    Collect sink;
    interrupt_pending = 1;
    const HttpResponse r = get(server.url(), 60 * 1000, sink);
    interrupt_pending = 0;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(r.reason, "interrupted");
    EXPECT_TRUE(server.client_left());
}

}  // namespace
}  // namespace qor::platform
