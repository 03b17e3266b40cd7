#include "publisher/nginx_site.h"

#include "publisher/test_support.h"

namespace publisher {
namespace {

TEST(ServerAddressTest, SplitsWhatNginxCanServeAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
        bool path;
    };
    const Case cases[] = {
        {"http://updates.example:8080", true, "updates.example", 8080, false, false},
        {"http://updates.example", true, "updates.example", 80, false, false},
        {"https://cdn.example", true, "cdn.example", 443, true, false},
        {"https://cdn.example/", true, "cdn.example", 443, true, false},  // the root
        {"https://cdn.example/game", true, "cdn.example", 443, true, true},
        {"http://[::1]:9000", true, "[::1]", 9000, false, false},
        {"http://[2001:db8::2]", true, "[2001:db8::2]", 80, false, false},
        {"http://127.0.0.1:1", true, "127.0.0.1", 1, false, false},
        {"http://a.example:65536", false, "", 0, false, false},
        {"http://a.example:0", false, "", 0, false, false},
        {"http://a.example:", false, "", 0, false, false},
        {"http://a.example:80x", false, "", 0, false, false},
        {"http://user@a.example", false, "", 0, false, false},
        {"http://a.example;listen", false, "", 0, false, false},
        {"http://a\"b", false, "", 0, false, false},
        {"http://", false, "", 0, false, false},
        {"http://[::1", false, "", 0, false, false},
        {"http://[::1]x", false, "", 0, false, false},
        {"ftp://a.example", false, "", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ServerAddress address;
        std::string error;
        ASSERT_EQ(parseServerAddress(c.url, address, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.url), std::string::npos);
            continue;
        }
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.tls, c.tls);
        EXPECT_EQ(address.pathGiven, c.path);
    }
}

TEST(ServerAddressTest, TheStandaloneConfigurationTakesTheFirstPlainServersPort) {
    EXPECT_EQ(standalonePort({}, 8080), 8080);
    EXPECT_EQ(standalonePort({"http://updates.example:9000", "http://b.example:9100"}, 8080), 9000);
    EXPECT_EQ(standalonePort({"https://cdn.example", "http://b.example"}, 8080), 80);
    EXPECT_EQ(standalonePort({"https://cdn.example:8443"}, 8080), 8080);  // it has no TLS
}

TEST(NginxSiteTest, ListenTakesPortsAndAddresses) {
    std::string error;
    for (const char* good :
         {"8080", "127.0.0.1:8080", "[::1]:80", "[::]:80", "*:443", "a.example:1"})
        EXPECT_TRUE(checkListen(good, error)) << good;
    for (const char* bad :
         {"", "0", "65536", ":80", "127.0.0.1:", "a b:80", "[::1:80", "x;y:80", "127.0.0.1:80;"})
        EXPECT_FALSE(checkListen(bad, error)) << bad;
}

TEST(NginxSiteTest, RefusesPathsNginxWouldReadOtherwise) {
    SiteOptions options;
    options.servers = {"http://a.example"};
    std::string site, error;
    options.tree = "/srv/게임 tree";
    ASSERT_TRUE(renderNginxSite(options, site, error)) << error;
    EXPECT_NE(site.find("root \"/srv/게임 tree/www\";"), std::string::npos);
    for (const char* tree : {"/srv/$tree", "/srv/a\"b", "/srv/a\\b", "/srv/a\nb"}) {
        options.tree = tree;
        EXPECT_FALSE(renderNginxSite(options, site, error)) << tree;
    }
}

}  // namespace
}  // namespace publisher
