// One synchronous HTTP/1.1 exchange: the request goes out exactly as given, and the
// response comes back as its raw header block and its body. What the status line and
// the headers mean is for the caller to decide.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Limits of the phases of an exchange. The defaults are those of a system HTTP session,
// so a peer that accepts and then stays silent cannot hold the caller for ever.
struct HttpTimeouts {
    std::chrono::milliseconds connect{60'000};
    std::chrono::milliseconds send{30'000};
    std::chrono::milliseconds receive{30'000};
};

struct HttpResponse {
    // Status line and header lines of the final response, each ending in CRLF, then the
    // empty line that closes the block.
    std::string headers;
    std::string body;
};

// A session with one server: it may keep its connection open between exchanges.
// Not thread-safe; one exchange at a time.
class HttpSession {
public:
    // Null when the HTTP machinery cannot be set up.
    static std::unique_ptr<HttpSession> open(HttpTimeouts timeouts = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends `verb path HTTP/1.1` to host:port with a Host line, the given header lines
    // (no line ends) and, when the body is not empty or the verb is POST, a
    // Content-Length line and the body. Nothing else is added. True when a complete
    // response arrived; its status is not judged.
    [[nodiscard]] bool exchange(std::string_view host, std::uint16_t port, std::string_view verb,
                                std::string_view path, const std::vector<std::string>& headerLines,
                                std::string_view body, HttpResponse& response);

private:
    HttpSession(void* handle, HttpTimeouts timeouts) : handle_(handle), timeouts_(timeouts) {}
    void* handle_;
    HttpTimeouts timeouts_;
};

// Sets up process-wide HTTP state: the one set-up of the HTTP library for the process,
// which HttpSession and the launcher's downloads (libcurl's easy interface) share. Call
// once early, before any thread that may use either starts; later calls do nothing.
void prepareHttp();

}  // namespace platform
