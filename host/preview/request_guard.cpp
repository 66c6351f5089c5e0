/*
 * Decides per request whether the preview server answers. The constructor gathers the server's
 * accepted Host names, in lower case with IPv6 bracketed, from the bind address, plus localhost
 * and every interface address and the machine name when the bind allows it. check() tests the Host
 * header first, then Sec-Fetch-Site, then Origin for methods other than GET and HEAD, returning
 * the first reason found. The free helpers classify and print bind addresses for this guard and
 * for the startup message.
 */
#include "preview/request_guard.h"

#include "common/text.h"

#include <climits>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace krender::preview {

namespace {

bool is_ipv6(const std::string& address) {
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

std::string address_text(const sockaddr* address) {
    // Families other than IPv4 and IPv6 leave the text empty, and add_interface_names skips those
    // entries.
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

void add_interface_names(std::set<std::string>& names) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
            const std::string text = entry->ifa_addr ? address_text(entry->ifa_addr) : "";
            if (!text.empty()) {
                // Interface addresses are stored as a Host header writes them, IPv6 bracketed, so
                // they compare directly.
                names.insert(ascii_lower(url_host(text)));
            }
        }
        freeifaddrs(interfaces);
    }
    // One byte more than the longest name leaves room for the terminator; if gethostname fails,
    // the name is simply not added.
    char machine[HOST_NAME_MAX + 1] = "";
    if (gethostname(machine, sizeof machine) == 0 && machine[0] != '\0') {
        names.insert(ascii_lower(machine));
    }
}

// Sec-Fetch-Site as browsers send it: same-origin, same-site, cross-site or
// none (typed in, a bookmark).
bool from_another_site(const std::string& fetch_site) {
    return fetch_site == "cross-site" || fetch_site == "same-site";
}

} // namespace

bool is_loopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        // The top byte alone decides, so any 127.x.y.z counts as loopback.
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return address == "::1" || ascii_lower(address) == "localhost";
}

bool is_wildcard(const std::string& address) {
    return address == "0.0.0.0" || address == "::";
}

std::string url_host(const std::string& address) {
    return is_ipv6(address) ? "[" + address + "]" : address;
}

std::string printed_host(const std::string& address) {
    return is_wildcard(address) ? "127.0.0.1" : url_host(address);
}

RequestGuard::RequestGuard(const std::string& address, int port)
    : own_name_(printed_host(address)), port_(port) {
    // The bind address itself is always accepted, in URL form.
    names_.insert(ascii_lower(url_host(address)));
    if (is_loopback(address) || is_wildcard(address)) {
        names_.insert("localhost");
    }
    if (is_wildcard(address)) {
        add_interface_names(names_);
    }
}

std::string RequestGuard::check_host(const std::string& host) const {
    // Long headers are cut to 64 characters for the message only; the check uses the whole header.
    const std::string shown = host.size() <= 64 ? host : host.substr(0, 64) + "...";
    const std::string port_suffix = ":" + std::to_string(port_);
    const std::string given = ascii_lower(host);
    std::string name = given;
    // With port 8080, "localhost:8080" leaves "localhost" to look up. A Host with no port is
    // accepted only on port 80, where browsers leave it out, and a wrong port empties the name so
    // it is refused.
    if (given.size() > port_suffix.size() &&
        given.compare(given.size() - port_suffix.size(), port_suffix.size(), port_suffix) == 0) {
        name = given.substr(0, given.size() - port_suffix.size());
    } else if (port_ != 80) {
        name.clear();
    }
    if (host.empty()) {
        return "the request has no Host header";
    }
    if (name.empty() || names_.count(name) == 0) {
        return "the Host header '" + shown + "' is not this server's name (" + own_name_ +
               port_suffix + ")";
    }
    return "";
}

std::string RequestGuard::check(const std::string& method, const std::string& host,
                                const std::string& origin, const std::string& fetch_site) const {
    const std::string host_problem = check_host(host);
    if (!host_problem.empty()) {
        return host_problem;
    }
    // same-origin and none pass, and so does an absent header.
    if (from_another_site(fetch_site)) {
        return "a request from another site's page is refused";
    }
    const bool change = method != "GET" && method != "HEAD";
    if (change && !origin.empty() && ascii_lower(origin) != "http://" + ascii_lower(host)) {
        return "a change from another origin is refused";
    }
    return "";
}

} // namespace krender::preview
