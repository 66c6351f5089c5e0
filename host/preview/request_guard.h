// Which requests the preview server answers. A page from another site must
// not reach it through the browser: a Host header other than the server's
// own name is refused (a DNS-rebinding page sends its own name), and so are
// requests that the browser says come from another site, and changes whose
// Origin is not the server's own.
#ifndef KELMORA_PREVIEW_REQUEST_GUARD_H
#define KELMORA_PREVIEW_REQUEST_GUARD_H

#include <set>
#include <string>

namespace krender::preview {

class RequestGuard {
  public:
    // For a server listening on `address` (numeric, as --bind takes it) and
    // `port`: its own names are the address, localhost for a loopback
    // address and, for an address that means every interface, each
    // interface's address and the machine's name.
    RequestGuard(const std::string& address, int port);

    // The headers as received; empty when absent. Returns an empty string
    // when the request may go on, or the one-line reason it may not.
    std::string check(const std::string& method, const std::string& host, const std::string& origin,
                      const std::string& fetch_site) const;

  private:
    std::string check_host(const std::string& host) const;

    std::set<std::string> names_; // lower case; IPv6 addresses in brackets
    std::string own_name_;        // the one the server's address is printed with
    int port_;
};

// Whether the address reaches only this machine (127.0.0.0/8, ::1, localhost).
bool is_loopback(const std::string& address);

// Whether the address means every interface (0.0.0.0, ::).
bool is_wildcard(const std::string& address);

// The host the page's address is printed with: the address itself, or
// 127.0.0.1 for one that means every interface.
std::string printed_host(const std::string& address);

// The address as a URL writes it: IPv6 in brackets.
std::string url_host(const std::string& address);

} // namespace krender::preview

#endif
