// Which requests the preview answers: its own Host name only, and no change
// from another origin or another site's page.
#include "preview/request_guard.h"

#include <gtest/gtest.h>

using namespace krender::preview;

namespace {

// An empty field stands for a header the request does not carry.
struct GuardCase {
    const char* method;
    const char* host;
    const char* origin;
    const char* fetch_site;
    const char* refusal; // start of the reason; empty: allowed
};

TEST(PreviewRequestGuard, OnLoopbackAnswersItsOwnNamesOnly) {
    const RequestGuard guard("127.0.0.1", 8490);
    const GuardCase cases[] = {
        {"GET", "127.0.0.1:8490", "", "", ""},
        {"GET", "localhost:8490", "", "none", ""},
        {"GET", "LOCALHOST:8490", "", "same-origin", ""},
        {"POST", "127.0.0.1:8490", "http://127.0.0.1:8490", "same-origin", ""},
        {"POST", "127.0.0.1:8490", "", "", ""}, // not a browser: no Origin
        {"GET", "", "", "", "the request has no Host header"},
        {"GET", "evil.example:8490", "", "", "the Host header 'evil.example:8490' is not"},
        {"GET", "127.0.0.1.evil.example:8490", "", "", "the Host header"},
        {"GET", "127.0.0.1:8491", "", "", "the Host header"},
        {"GET", "127.0.0.1", "", "", "the Host header"}, // port 80 is not this server's
        {"GET", "127.0.0.1:8490:8490", "", "", "the Host header"},
        {"GET", "[::1]:8490", "", "", "the Host header"},
        {"GET", "127.0.0.1:8490", "", "cross-site", "a request from another site's page"},
        {"GET", "127.0.0.1:8490", "", "same-site", "a request from another site's page"},
        {"POST", "127.0.0.1:8490", "http://evil.example", "", "a change from another origin"},
        {"POST", "127.0.0.1:8490", "null", "", "a change from another origin"},
        {"POST", "127.0.0.1:8490", "http://localhost:8490", "", "a change from another origin"},
        {"GET", "127.0.0.1:8490", "http://evil.example", "", ""}, // reads are same-origin-policed
    };
    for (const GuardCase& c : cases) {
        const std::string problem = guard.check(c.method, c.host, c.origin, c.fetch_site);
        SCOPED_TRACE(std::string(c.method) + " Host " + c.host + " Origin " + c.origin);
        // An empty refusal means the request must be allowed; otherwise the problem must start
        // with the given text.
        if (*c.refusal == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_EQ(problem.rfind(c.refusal, 0), 0u) << problem;
        }
    }
}

TEST(PreviewRequestGuard, NamesFollowTheBoundAddress) {
    EXPECT_EQ(RequestGuard("::1", 80).check("GET", "[::1]", "", ""), "");
    EXPECT_EQ(RequestGuard("::1", 80).check("GET", "localhost:80", "", ""), "");
    // localhost is accepted only when bound to a loopback address, not to another one.
    EXPECT_NE(RequestGuard("192.0.2.7", 8490).check("GET", "localhost:8490", "", ""), "");
    EXPECT_EQ(RequestGuard("192.0.2.7", 8490).check("GET", "192.0.2.7:8490", "", ""), "");
    const RequestGuard everywhere("0.0.0.0", 8490);
    EXPECT_EQ(everywhere.check("GET", "127.0.0.1:8490", "", ""), "");
    EXPECT_EQ(everywhere.check("GET", "localhost:8490", "", ""), "");
    EXPECT_EQ(everywhere.check("GET", "evil.example:8490", "", ""),
              "the Host header 'evil.example:8490' is not this server's name (127.0.0.1:8490)");
    EXPECT_EQ(RequestGuard("::1", 8490).check("GET", "evil.example:8490", "", ""),
              "the Host header 'evil.example:8490' is not this server's name ([::1]:8490)");
}

TEST(PreviewRequestGuard, TellsLoopbackAndWildcardAddresses) {
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
        EXPECT_TRUE(is_loopback(address)) << address;
    }
    for (const char* address : {"0.0.0.0", "::", "192.168.1.2", "128.0.0.1", "::2"}) {
        EXPECT_FALSE(is_loopback(address)) << address;
    }
    EXPECT_TRUE(is_wildcard("0.0.0.0"));
    EXPECT_TRUE(is_wildcard("::"));
    EXPECT_FALSE(is_wildcard("127.0.0.1"));
    // url_host puts brackets around an IPv6 address only, as a URL needs.
    EXPECT_EQ(url_host("::1"), "[::1]");
    EXPECT_EQ(url_host("127.0.0.1"), "127.0.0.1");
}

} // namespace
