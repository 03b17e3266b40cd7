// A small synchronous HTTP client: one complete request/response exchange per call,
// judged by the status line, with the body decoded by the charset the server names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http_exchange.h"

namespace diagnostics {

class WinHttpClient {
public:
    // The body, in the narrow encoding with its terminating zero, must fit this buffer.
    static constexpr std::size_t kBodyBufferSize = 50'000;

    // `reuse` keeps the session and the connection across exchanges with the same host.
    explicit WinHttpClient(bool reuse, platform::HttpTimeouts timeouts = {});
    ~WinHttpClient() { Close(); }
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    // The body of the next exchange; cleared after a successful one.
    void SetBody(std::wstring body) { body_ = std::move(body); }
    const std::wstring& body() const { return body_; }

    // One exchange with the body set. `headers` holds header lines separated by CRLF.
    // True only when a response came back with a status from 200 to 400.
    [[nodiscard]] bool SendRequest(const std::wstring& host, const std::wstring& verb,
                                   const std::wstring& path, const std::wstring& headers,
                                   std::uint16_t port);

    void Close();

    // The body of the last accepted response, decoded by its charset.
    const std::wstring& responseText() const { return responseText_; }

private:
    bool reuse_;
    platform::HttpTimeouts timeouts_;
    std::unique_ptr<platform::HttpSession> session_;
    bool connected_ = false;
    std::wstring host_, verb_, path_, headers_;
    std::uint16_t port_ = 0;
    std::wstring body_;
    std::wstring responseText_;
};

// The rules of an exchange, on their own.
namespace http_rules {

// The code after the first space of the status line, ended by a space, must lie in
// 200..400. A code followed by anything else (even the end of the line) fails.
bool StatusAccepted(const std::wstring& rawHeaders);

// The "charset=" value of the header block, lower-cased; empty when none is named.
std::wstring CharsetOf(const std::wstring& rawHeaders);

// The body in the narrow encoding, cut at a character boundary so that it fits the
// body buffer with its terminating zero.
std::string BodyForBuffer(const std::wstring& body);

// Narrow text decoded leniently: bytes that do not form a character become U+FFFD.
std::wstring DecodeLenient(const std::string& narrow);

}  // namespace http_rules

}  // namespace diagnostics
