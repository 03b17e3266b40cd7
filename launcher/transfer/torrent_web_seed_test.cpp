// A whole download from a web seed through the library and our disk back-end: a small
// HTTP server on loopback serves the file with ranges, as nginx serves a step.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "launcher/transfer/torrent_disk_io.h"
#include "tests/support/isolated_network.h"
#include "tests/support/scratch_installation.h"

namespace transfer {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Serves one file's bytes for GET with or without "Range: bytes=a-b", keeping each
// connection open as a web seed expects; counts the requests it answered.
class RangeServer {
public:
    // Binds port 0, so the system picks a free port and port() reports it. The thread starts in
    // the body rather than in the initializer list because stopping_ and requests_ are declared
    // after thread_ and must be initialized before acceptLoop reads them.
    explicit RangeServer(std::string body)
        : body_(std::move(body)), acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~RangeServer() {
        // Must be set before the connection below: acceptLoop checks the flag once accept returns,
        // and with it still false it would serve that connection and block in accept again, so
        // join would never return.
        stopping_ = true;
        lt::error_code ignored;
        // Wakes the blocking accept with one connection of our own.
        tcp::socket poke(context_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    int port() const { return acceptor_.local_endpoint().port(); }
    int requests() const { return requests_; }

private:
    void acceptLoop() {
        std::vector<std::thread> sessions;
        while (!stopping_) {
            auto socket = std::make_shared<tcp::socket>(context_);
            lt::error_code error;
            acceptor_.accept(*socket, error);
            if (error || stopping_) break;
            // The lambda holds its own share of the socket, which keeps it open after the loop
            // goes on to the next one. A thread per connection lets several connections be served
            // at once.
            sessions.emplace_back([this, socket] { serve(*socket); });
        }
        for (auto& session : sessions) session.detach();
    }

    void serve(tcp::socket& socket) {
        asio::streambuf buffer;
        lt::error_code error;
        while (!stopping_) {
            // The length runs up to and including the blank line, but the buffer may already hold
            // the start of the next request. Consuming just this length keeps those bytes for the
            // next turn.
            const std::size_t length = asio::read_until(socket, buffer, "\r\n\r\n", error);
            if (error) return;
            std::string head(asio::buffers_begin(buffer.data()),
                             asio::buffers_begin(buffer.data()) + static_cast<long>(length));
            buffer.consume(length);
            // Both ends are inclusive, as in the Range header; without one they cover the whole
            // body.
            std::size_t first = 0, last = body_.size() - 1;
            const auto range = head.find("Range: bytes=");
            if (range != std::string::npos) {
                // 13 is the length of "Range: bytes=". For "Range: bytes=65536-131071" the first
                // number stops at the dash and the second at the line end, giving 131071 - 65536 +
                // 1 = 65536 bytes.
                std::istringstream(head.substr(range + 13)) >> first;
                const auto dash = head.find('-', range + 13);
                std::istringstream(head.substr(dash + 1)) >> last;
            }
            ++requests_;
            std::ostringstream reply;
            reply << (range != std::string::npos ? "HTTP/1.1 206 Partial Content\r\n"
                                                 : "HTTP/1.1 200 OK\r\n")
                  << "Content-Length: " << (last - first + 1) << "\r\n";
            if (range != std::string::npos)
                reply << "Content-Range: bytes " << first << '-' << last << '/' << body_.size()
                      << "\r\n";
            reply << "\r\n" << body_.substr(first, last - first + 1);
            asio::write(socket, asio::buffer(reply.str()), error);
            if (error) return;
        }
    }

    const std::string body_;
    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // Atomic because each connection's thread counts here while the test reads the total.
    std::atomic<int> requests_{0};
};

// Reads the whole of a file, or nothing when it cannot.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TorrentWebSeed : public ScratchInstallation {};

// Under Wine the Linux /proc of the namespace is seen through the Z: drive.
bool isolated() {
    return onlyLoopbackNetwork() || onlyLoopbackNetwork("Z:/proc/self/net/dev");
}

// Builds a torrent for a random file, lets a session fetch it from the loopback server, and
// compares the saved file with the original.
TEST_F(TorrentWebSeed, DownloadsEveryPieceFromTheSeed) {
    if (!isolated()) GTEST_SKIP() << kNeedsIsolatedNetwork;
    // Several pieces, the last one short.
    std::string body(5 * 65536 + 1234, '\0');
    // The fixed seed gives the same bytes on each run. Random content makes the pieces differ, so
    // one stored at the wrong offset shows up in the final comparison.
    std::mt19937 random(11);
    for (char& byte : body) byte = static_cast<char>(random());
    write("seed/payload.bin", body);
    RangeServer server(body);

    lt::file_storage files;
    lt::add_files(files, (root() / "seed" / "payload.bin").string());
    // A piece length of 65536 cuts the 328914 bytes into five full pieces and a sixth of 1234
    // bytes.
    lt::create_torrent maker(files, 65536);
    // With the trailing slash the library appends the torrent's file name to the URL; the server
    // ignores the requested path and sends its one body.
    maker.add_url_seed("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    // Takes the parent directory, since the torrent stores just the name payload.bin. The hashes
    // must be set before generate() encodes them.
    lt::set_piece_hashes(maker, (root() / "seed").string());
    std::vector<char> encoded;
    lt::bencode(std::back_inserter(encoded), maker.generate());

    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_mask,
                 lt::alert_category::status | lt::alert_category::error);
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    // With DHT and the local discovery and port mapping services off, the web seed is the one
    // source the torrent is given.
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    lt::session_params params(std::move(pack));
    params.disk_io_constructor = torrentDiskIoConstructor;
    // Declared after the server and so destroyed before it: the session has shut down by the time
    // the server stops.
    lt::session session(std::move(params));

    lt::add_torrent_params torrent;
    torrent.ti = std::make_shared<lt::torrent_info>(encoded, lt::from_span);
    // A directory apart from seed/, so that the file check finds nothing already complete and
    // every piece has to be downloaded.
    torrent.save_path = (root() / "download").string();
    // Both flags are on by default; left set, the torrent would wait for the session's queueing
    // pass before it starts.
    torrent.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    session.add_torrent(std::move(torrent));

    bool finished = false;
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && failure.empty() && std::chrono::steady_clock::now() < deadline) {
        // Returns early when an alert arrives; the 200 ms bound lets the loop look at the deadline
        // even when none does.
        session.wait_for_alert(std::chrono::milliseconds(200));
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        for (const lt::alert* alert : alerts) {
            if (lt::alert_cast<lt::torrent_finished_alert>(alert)) finished = true;
            if (lt::alert_cast<lt::torrent_error_alert>(alert) ||
                lt::alert_cast<lt::file_error_alert>(alert))
                failure = alert->message();
        }
    }
    // Checked before the assertion below, so a library error is printed even when the download did
    // not finish.
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(finished) << "the seed answered " << server.requests() << " request(s)";
    EXPECT_GT(server.requests(), 0);
    // Read while the session is still running, so the disk back-end must have brought the bytes to
    // the file by then, not just at shutdown.
    EXPECT_EQ(contents(root() / "download" / "payload.bin"), body);
}

}  // namespace

}  // namespace transfer
