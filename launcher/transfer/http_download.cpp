#include "launcher/transfer/http_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include "launcher/common/strings.h"
#include "launcher/transfer/request_address.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/files.h"

namespace transfer {
namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr std::size_t kFileBufferBytes = 1 << 20;
// The log texts ("request address", "redirect address") are part of what support
// staff read in the launcher's log; keep them byte for byte.
constexpr char kRequestLogPrefix[] = "요청 주소 : ";
constexpr char kRedirectLogPrefix[] = "리다이렉트 주소: ";

// libcurl's process-wide set-up, done once before the first handle of any thread.
void initialiseCurlOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// libcurl calls this at least about once a second, also while the server sends
// nothing; a non-zero answer aborts the transfer. This is what keeps a stalled server
// from holding up shutdown.
int abortWhenStopped(void* running, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<int>*>(running)->load() == 0 ? 1 : 0;
}

}  // namespace

bool downloadFile(const std::wstring& url, const std::wstring& localPath, InterfaceHandler& ui,
                  const std::atomic<int>& running) {
    const std::string address = requestAddress(url);
    const std::string path = common::toNarrow(localPath);

    initialiseCurlOnce();
    const CurlHandle curl(curl_easy_init());
    if (!curl) return false;
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);

    platform::clearReadOnly(localPath);
    CURLcode transfer = CURLE_OK;
    {
        const File file(std::fopen(path.c_str(), "wb"));
        if (!file) return false;
        // libcurl hands the body over in small pieces; a large stream buffer turns them
        // into few large writes.
        std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferBytes);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.get());
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &running);
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        transfer = curl_easy_perform(curl.get());
    }
    if (transfer != CURLE_OK) return false;

    ui.writeLog(kRequestLogPrefix + address);
    long status = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
        return false;
    }
    const char* effective = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr && *effective != '\0') {
        ui.writeLog(kRedirectLogPrefix + std::string(effective));
    }
    return true;
}

bool downloadFromPair(const UrlPair& urls, const std::wstring& localPath, InterfaceHandler& ui,
                      const std::atomic<int>& running) {
    if (downloadFile(urls.first, localPath, ui, running)) return true;
    if (urls.second == urls.first || running.load() == 0) return false;
    return downloadFile(urls.second, localPath, ui, running);
}

}  // namespace transfer
