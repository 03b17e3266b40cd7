#include "launcher/transfer/http_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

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
// Every failed attempt leaves one line: "download failed : <address> : <reason>".
constexpr char kFailureLogPrefix[] = "download failed : ";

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

// The body goes to the file as with libcurl's own writer, but the OS reason of a failed
// write (a full disk, say) is kept: libcurl only reports that writing failed.
struct BodySink {
    std::FILE* file = nullptr;
    int error = 0;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* sink) {
    auto& body = *static_cast<BodySink*>(sink);
    const std::size_t written = std::fwrite(data, size, count, body.file);
    if (written != count && body.error == 0) body.error = errno;
    return written;
}

std::string osReason(int error) {
    return std::generic_category().message(error);
}

// A short reason in plain words for the log, naming the cause a user can act on.
std::string transferFailure(CURLcode code, CURL* curl, int writeError, const char* detail) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "host name not resolved";
        case CURLE_COULDNT_CONNECT: {
            long error = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &error);
            if (error == ECONNREFUSED) return "connection refused";
            return error != 0 ? "could not connect : " + osReason(static_cast<int>(error))
                              : "could not connect";
        }
        case CURLE_OPERATION_TIMEDOUT:
            return "timed out";
        case CURLE_WRITE_ERROR:
            return writeError != 0 ? "write failed : " + osReason(writeError) : "write failed";
        case CURLE_ABORTED_BY_CALLBACK:
            return "stopped, the launcher is shutting down";
        default:
            break;
    }
    std::string reason = curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0') reason += std::string(" (") + detail + ")";
    return reason;
}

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
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        const int error = errno;
        ui.writeLog(kFailureLogPrefix + address + " : cannot create the local file " + path +
                    " : " + osReason(error));
        return false;
    }
    // libcurl hands the body over in small pieces; a large stream buffer turns them into
    // few large writes.
    std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferBytes);
    BodySink sink{file.get()};
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &running);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    CURLcode transfer = curl_easy_perform(curl.get());
    // With the stream buffer the last piece, often the whole file, reaches the disk only
    // here: a file that could not be written out is a failed download.
    if (std::fclose(file.release()) != 0 && transfer == CURLE_OK) {
        transfer = CURLE_WRITE_ERROR;
        sink.error = errno;
    }
    if (transfer != CURLE_OK) {
        ui.writeLog(kFailureLogPrefix + address + " : " +
                    transferFailure(transfer, curl.get(), sink.error, detail));
        return false;
    }

    ui.writeLog(kRequestLogPrefix + address);
    long status = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
        ui.writeLog(kFailureLogPrefix + address + " : HTTP status " + std::to_string(status));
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
