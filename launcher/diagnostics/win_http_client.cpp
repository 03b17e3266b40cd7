#include "launcher/diagnostics/win_http_client.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/encoding.h"

namespace diagnostics {
namespace http_rules {

bool StatusAccepted(const std::wstring& rawHeaders) {
    const auto space = rawHeaders.find(L' ');
    if (space == std::wstring::npos) return false;
    long code = 0;
    std::size_t i = space + 1;
    for (; i < rawHeaders.size() && std::iswdigit(rawHeaders[i]); ++i) {
        code = std::min(code * 10 + (rawHeaders[i] - L'0'), 100000L);
    }
    if (i >= rawHeaders.size() || rawHeaders[i] != L' ') return false;
    return code >= 200 && code <= 400;
}

std::wstring CharsetOf(const std::wstring& rawHeaders) {
    std::wstring lower(rawHeaders);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    static constexpr std::wstring_view kName = L"charset=";
    const auto found = lower.find(kName);
    if (found == std::wstring::npos) return {};
    const auto start = found + kName.size();
    auto end = lower.find_first_of(L" ;\n", start);
    if (end == std::wstring::npos) end = lower.empty() ? 0 : lower.size() - 1;
    if (end <= start) return {};
    return lower.substr(start, end - start);
}

std::string BodyForBuffer(const std::wstring& body) {
    std::string narrow = platform::narrowFromWide(body);
    const std::size_t limit = WinHttpClient::kBodyBufferSize - 1;
    if (narrow.size() <= limit) return narrow;
    std::size_t cut = limit;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80) --cut;
    narrow.resize(cut);
    return narrow;
}

std::wstring DecodeLenient(const std::string& narrow) {
    std::wstring out;
    out.reserve(narrow.size());
    std::size_t i = 0;
    while (i < narrow.size()) {
        const auto lead = static_cast<unsigned char>(narrow[i]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
        std::wstring decoded;
        if (length > 0 && i + length <= narrow.size()) {
            decoded = platform::wideFromNarrow(std::string_view(narrow).substr(i, length));
        }
        if (decoded.empty()) {
            out += L'\uFFFD';
            ++i;
        } else {
            out += decoded;
            i += length;
        }
    }
    return out;
}

}  // namespace http_rules

namespace {

std::vector<std::string> headerLines(const std::wstring& headers) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= headers.size()) {
        auto end = headers.find(L"\r\n", start);
        if (end == std::wstring::npos) end = headers.size();
        if (end > start)
            lines.push_back(platform::narrowFromWide(headers.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

}  // namespace

WinHttpClient::WinHttpClient(bool reuse, platform::HttpTimeouts timeouts)
    : reuse_(reuse), timeouts_(timeouts) {}

void WinHttpClient::Close() {
    session_.reset();
    connected_ = false;
}

bool WinHttpClient::SendRequest(const std::wstring& host, const std::wstring& verb,
                                const std::wstring& path, const std::wstring& headers,
                                std::uint16_t port) {
    // A kept connection serves only the host and port it was made for.
    const bool sameServer = connected_ && host == host_ && port == port_;
    host_ = host, verb_ = verb, path_ = path, headers_ = headers, port_ = port;
    responseText_.clear();

    if (!(reuse_ && session_)) {
        session_ = platform::HttpSession::open(timeouts_);
        connected_ = false;
        if (!session_) {
            Close();
            return false;
        }
    }
    if (!(reuse_ && sameServer)) {
        if (host.empty() || port == 0) {
            Close();
            return false;
        }
        connected_ = true;
    }
    if (verb.empty()) return false;

    const std::string body = http_rules::BodyForBuffer(body_);
    platform::HttpResponse response;
    if (!session_->exchange(platform::narrowFromWide(host), port, platform::narrowFromWide(verb),
                            platform::narrowFromWide(path), headerLines(headers), body, response)) {
        return false;
    }
    const std::wstring rawHeaders = http_rules::DecodeLenient(response.headers);
    if (!http_rules::StatusAccepted(rawHeaders)) return false;
    const std::wstring charset = http_rules::CharsetOf(rawHeaders);

    // The body arrives whole here; a part that does not decode is left out, as a chunk
    // of a streamed body would be.
    if (charset.find(L"utf-8") != std::wstring::npos) {
        responseText_ += platform::wideFromNarrow(response.body);
    } else {
        responseText_ += http_rules::DecodeLenient(response.body);
    }
    body_.clear();
    return true;
}

}  // namespace diagnostics
