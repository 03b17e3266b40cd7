#include "launcher/logic/archive_hasher.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/crash_signals.h"
#include "platform/read_file.h"

namespace logic {

namespace {

constexpr std::size_t kReadSize = std::size_t{1} << 20;

std::string hexOf(const CryptoPP::byte* bytes, std::size_t size, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

ArchiveHasher::~ArchiveHasher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ArchiveHasher::advance(std::int64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (bytes <= ready_) return;
        ready_ = bytes;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            return;  // hashed whole in the pause instead
        }
    }
    changed_.notify_all();
}

void ArchiveHasher::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex_);
            done_ = true;  // unread: the caller hashes it itself
        }
    }
    changed_.notify_all();
}

ArchiveHash ArchiveHasher::result() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    return hash_;
}

void ArchiveHasher::work() {
    const platform::ThreadCrashStack crashStack;
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(path_, outcome);
    CryptoPP::SHA1 sha1;
    CryptoPP::SHA256 sha256;
    std::vector<CryptoPP::byte> buffer(kReadSize);
    std::int64_t hashed = 0;
    bool readable = file.isOpen();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || finishing_ || ready_ > hashed; });
        if (stopping_) return;
        const bool toTheEnd = finishing_;
        const std::int64_t end = ready_;
        lock.unlock();
        // Up to what is final, or to the end of the file once all of it is.
        bool atEnd = false;
        while (readable && (toTheEnd || hashed < end)) {
            const std::size_t want = toTheEnd ? buffer.size()
                                              : static_cast<std::size_t>(std::min<std::int64_t>(
                                                    end - hashed, std::int64_t{kReadSize}));
            const std::int64_t got = file.read(buffer.data(), want);
            if (got < 0) readable = false;
            if (got <= 0) {
                atEnd = got == 0;
                break;
            }
            try {
                sha1.Update(buffer.data(), static_cast<std::size_t>(got));
                if (withSha256_) sha256.Update(buffer.data(), static_cast<std::size_t>(got));
            } catch (const std::exception&) {
                readable = false;
            }
            hashed += got;
            hashed_ = hashed;
            if (stopping_) return;  // read without the lock: at worst one more pass
        }
        lock.lock();
        if (!toTheEnd) continue;
        if (readable && atEnd) {
            CryptoPP::byte digest1[CryptoPP::SHA1::DIGESTSIZE];
            sha1.Final(digest1);
            hash_.hex = hexOf(digest1, sizeof digest1, true);
            hash_.read = true;
            if (withSha256_) {
                CryptoPP::byte digest256[CryptoPP::SHA256::DIGESTSIZE];
                sha256.Final(digest256);
                hash_.digests = {true, static_cast<std::uint64_t>(hashed), hash_.hex,
                                 hexOf(digest256, sizeof digest256, false)};
            }
        }
        done_ = true;
        changed_.notify_all();
        return;
    }
}

}  // namespace logic
