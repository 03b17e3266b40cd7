/*
 * Carries out HTTP exchanges on one libcurl easy handle that the session owns from open() to its
 * destructor. Each exchange resets the handle, sets the request, and points the callbacks at the
 * response and at a StallWatch on the stack. While curl_easy_perform blocks, collectHeader and
 * collectBody fill the response and checkStall decides whether to give up.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/http_exchange.h"

namespace platform {
namespace {

// Owns the header list. libcurl does not copy it, so this object has to outlive the transfer.
struct CurlHeaders {
    curl_slist* list = nullptr;
    ~CurlHeaders() { curl_slist_free_all(list); }
    [[nodiscard]] bool add(const std::string& line) {
        // A failed append returns null and leaves the old list intact; keeping the old pointer
        // lets the destructor free it.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
};

bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (line.size() <= name.size() || line[name.size()] != ':') return false;
        return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    });
}

// libcurl passes one header line per call, without a terminating zero. Returning anything but the
// full byte count would abort the transfer.
size_t collectHeader(char* data, size_t size, size_t count, void* target) {
    auto& headers = *static_cast<std::string*>(target);
    const std::string_view line(data, size * count);
    // An interim response (100 Continue) is followed by the final one: keep the last.
    if (line.rfind("HTTP/", 0) == 0) headers.clear();
    headers.append(line);
    return size * count;
}

// Called once per piece of the body as it arrives, so it appends.
size_t collectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Ends an exchange whose sending or receiving makes no progress for longer than the
// phase's limit, counted from the moment the connection stands.
struct StallWatch {
    using Clock = std::chrono::steady_clock;
    CURL* curl;
    HttpTimeouts timeouts;
    bool connected = false;
    Clock::time_point lastProgress{};
    // No real count is -1, so the first comparison after connecting registers as progress.
    curl_off_t sent = -1, received = -1;
};

// A result other than zero makes libcurl abort, and exchange() then returns false.
int checkStall(void* data, curl_off_t, curl_off_t receivedNow, curl_off_t uploadTotal,
               curl_off_t sentNow) {
    auto& watch = *static_cast<StallWatch*>(data);
    const auto now = StallWatch::Clock::now();
    if (!watch.connected) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(watch.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime <= 0) return 0;  // still connecting: the connect limit applies
        watch.connected = true;
        watch.lastProgress = now;
    }
    if (sentNow != watch.sent || receivedNow != watch.received) {
        watch.sent = sentNow, watch.received = receivedNow;
        watch.lastProgress = now;
        return 0;
    }
    // With 100 of 500 bytes sent the send limit applies; at 500 of 500, or with nothing to upload,
    // the wait is for the peer and the receive limit applies.
    const bool sending = uploadTotal > 0 && sentNow < uploadTotal;
    return now - watch.lastProgress > (sending ? watch.timeouts.send : watch.timeouts.receive);
}

}  // namespace

void prepareHttp() {
    static std::once_flag once;
    // Callers arriving during the set-up wait until it has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<HttpSession> HttpSession::open(HttpTimeouts timeouts) {
    prepareHttp();
    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<HttpSession>(new HttpSession(handle, timeouts));
}

HttpSession::~HttpSession() {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

bool HttpSession::exchange(std::string_view host, std::uint16_t port, std::string_view verb,
                           std::string_view path, const std::vector<std::string>& headerLines,
                           std::string_view body, HttpResponse& response) {
    // Clears the result of an earlier exchange. After a failure it may hold part of a response, so
    // it counts only when true is returned.
    response = {};
    CURL* curl = static_cast<CURL*>(handle_);
    // Adds the leading slash if it is absent: "files/x" becomes "/files/x", and an empty path
    // becomes "/".
    const std::string url = "http://" + std::string(host) + ":" + std::to_string(port) +
                            (path.substr(0, 1) == "/" ? "" : "/") + std::string(path);
    CurlHeaders headers;
    for (const auto& line : headerLines) {
        if (!headers.add(line)) return false;
    }
    // Lines the library would add on its own: the request carries only what was asked.
    for (const char* name : {"Accept", "Expect", "Content-Type"}) {
        // A name with a colon and no value tells libcurl to leave that header out. A line the
        // caller gave is kept instead.
        if (!hasHeader(headerLines, name) && !headers.add(std::string(name) + ":")) return false;
    }
    const std::string method(verb);

    // Forgets the options of the previous exchange, such as a POST body, but keeps live
    // connections for reuse.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    StallWatch watch{curl, timeouts_};
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStall);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    // The progress callback is not called unless this is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (method == "POST" || !body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size is given explicitly because a string_view has no terminating zero and may
        // contain zero bytes. libcurl does not copy the data, so body must stay valid until the
        // transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }
    if (method != "GET" && method != "POST") {
        // Replaces only the verb: a PUT with a body is still sent through the POST options above.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    // The list is freed on return while the handle lives on, so the handle must not keep pointing
    // to it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // An error status such as 404 still gives CURLE_OK here, since libcurl was not told to fail on
    // it.
    return result == CURLE_OK && !response.headers.empty();
}

}  // namespace platform
