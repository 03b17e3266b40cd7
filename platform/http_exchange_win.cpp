#include <windows.h>
// WinHTTP's declarations need the base definitions above.
#include <curl/curl.h>
#include <winhttp.h>

#include <mutex>

#include "platform/http_exchange.h"

namespace platform {
namespace {

// Header text is ASCII on the wire; anything above is carried byte for byte.
std::wstring widenBytes(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

std::string narrowUnits(const wchar_t* text, std::size_t length) {
    std::string bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes += text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    }
    return bytes;
}

struct Handles {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    ~Handles() {
        if (request) WinHttpCloseHandle(request);
        if (connection) WinHttpCloseHandle(connection);
        if (session) WinHttpCloseHandle(session);
    }
};

int milliseconds(std::chrono::milliseconds limit) {
    return static_cast<int>(limit.count());
}

bool readHeaders(HINTERNET request, std::string& headers) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             buffer.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    headers = narrowUnits(buffer.data(), size / sizeof(wchar_t));
    return true;
}

bool readBody(HINTERNET request, std::string& body) {
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) return false;
        if (available == 0) return true;
        const std::size_t before = body.size();
        body.resize(before + available);
        DWORD got = 0;
        if (!WinHttpReadData(request, body.data() + before, available, &got)) return false;
        body.resize(before + got);
    }
}

}  // namespace

// WinHTTP needs no set-up; the launcher's downloads use libcurl here too, whose
// process-wide set-up is made once.
void prepareHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<HttpSession> HttpSession::open(HttpTimeouts timeouts) {
    // Each exchange opens its own WinHTTP session; this one only keeps the limits.
    return std::unique_ptr<HttpSession>(new HttpSession(nullptr, timeouts));
}

HttpSession::~HttpSession() = default;

// No agent string, the system's proxy settings, synchronous; plain HTTP/1.1 with no
// referrer, accept types or flags. WinHTTP adds the Host line and, for a body, its
// length on its own.
bool HttpSession::exchange(std::string_view host, std::uint16_t port, std::string_view verb,
                           std::string_view path, const std::vector<std::string>& headerLines,
                           std::string_view body, HttpResponse& response) {
    response = {};
    Handles h;
    h.session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session) return false;
    WinHttpSetTimeouts(h.session, 0, milliseconds(timeouts_.connect), milliseconds(timeouts_.send),
                       milliseconds(timeouts_.receive));
    const std::wstring server = widenBytes(host);
    h.connection = WinHttpConnect(h.session, server.c_str(), port, 0);
    if (!h.connection) return false;
    const std::wstring method = widenBytes(verb);
    // The resource is rooted whether or not the caller wrote its "/" ("api/logs/").
    const std::wstring resource = (path.substr(0, 1) == "/" ? L"" : L"/") + widenBytes(path);
    h.request = WinHttpOpenRequest(h.connection, method.c_str(), resource.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    if (!h.request) return false;
    // The answer is judged as it comes: a redirect is a status like any other, and
    // following it would send the body to wherever the server points.
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
    std::wstring added;
    for (const auto& line : headerLines) added += widenBytes(line) + L"\r\n";
    if (!added.empty() &&
        !WinHttpAddRequestHeaders(h.request, added.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
        return false;
    }
    const auto length = static_cast<DWORD>(body.size());
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (!WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0)) {
        return false;
    }
    if (!WinHttpReceiveResponse(h.request, nullptr)) return false;
    return readHeaders(h.request, response.headers) && readBody(h.request, response.body);
}

}  // namespace platform
