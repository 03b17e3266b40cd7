// The WinHTTP exchange against a canned loopback server: the request bytes it sends and
// the raw header block and body it hands back.
#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/http_exchange.h"

namespace {

// Accepts one connection on 127.0.0.1, keeps what arrives until the request's body is
// complete, answers `reply` and closes.
class CannedServer {
public:
    explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer() {
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    std::uint16_t port() const { return port_; }
    const std::string& request() const { return request_; }

private:
    void serve() {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        char buffer[4096];
        while (!complete()) {
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request_.append(buffer, static_cast<std::size_t>(got));
        }
        send(client, reply_.data(), static_cast<int>(reply_.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
    bool complete() const {
        const auto end = request_.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const auto field = request_.find("Content-Length: ");
        const std::size_t length =
            field == std::string::npos || field > end ? 0 : std::stoul(request_.substr(field + 16));
        return request_.size() >= end + 4 + length;
    }

    std::string reply_;
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::string request_;
    std::thread thread_;
};

TEST(WinHttpExchange, SendsTheRequestAsGivenAndHandsBackHeadersAndBody) {
    CannedServer server(
        "HTTP/1.1 302 Found\r\nContent-Type: text/html; Charset=UTF-8\r\n"
        "Content-Length: 5\r\nConnection: close\r\n\r\nmoved");
    auto session = platform::HttpSession::open();
    ASSERT_TRUE(session);
    platform::HttpResponse response;
    ASSERT_TRUE(session->exchange("127.0.0.1", server.port(), "POST", "api/logs/",
                                  {"Content-Type: application/x-www-form-urlencoded"},
                                  "Context1=a%20b", response))
        << server.request();
    EXPECT_EQ(response.headers.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << response.headers;
    EXPECT_NE(response.headers.find("Charset=UTF-8"), std::string::npos);
    EXPECT_TRUE(response.headers.ends_with("\r\n\r\n"));
    EXPECT_EQ(response.body, "moved");

    const std::string& request = server.request();
    EXPECT_EQ(request.rfind("POST /api/logs/ HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: 14\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\nContext1=a%20b")) << request;
}

TEST(WinHttpExchange, NoServerIsAFailedExchange) {
    std::uint16_t port = 0;
    {
        CannedServer closed("");  // a port that was just free, now closed again
        port = closed.port();
        // Let the server's accept end: connect once and go.
        auto session = platform::HttpSession::open();
        platform::HttpResponse ignored;
        session->exchange("127.0.0.1", port, "GET", "/", {}, "", ignored);
    }
    auto session = platform::HttpSession::open({std::chrono::milliseconds(2000)});
    platform::HttpResponse response;
    EXPECT_FALSE(session->exchange("127.0.0.1", port, "GET", "/", {}, "", response));
}

}  // namespace
