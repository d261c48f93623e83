/*
 * Turns a link on the information page into a whole address and decides what a click on it does.
 * ResolvePageLink comes first, because PageLinkAction judges by the scheme and a relative address
 * has none. Both work on the text alone and keep no state.
 */
#include "online/page_links.h"

#include <cctype>
#include <vector>

namespace online {

namespace {

// The scheme of an address in lower case; empty when it has none.
std::string link_scheme(std::string_view address) {
    const std::size_t colon = address.find(':');
    // A scheme needs a letter first and then only letters, digits, "+", "-" or "." up to the
    // colon. So "a/b:c" has none, because of the slash, and counts as a relative link.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0])))
        return {};
    std::string scheme;
    for (const char c : address.substr(0, colon)) {
        // The cast matters for bytes above 127: the cctype functions are undefined for negative
        // values.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(u));
    }
    return scheme;
}

// The path with its "." and ".." steps taken; ".." at the root stays there.
std::string without_dot_steps(std::string_view path) {
    std::vector<std::string_view> kept;
    const bool rooted = !path.empty() && path.front() == '/';
    std::size_t start = rooted ? 1 : 0;
    bool folder = false;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        // Remembers whether the path ends in a folder. "/a/b/.." keeps only "a" but must become
        // "/a/", while "/a/../c" becomes "/c".
        folder = step == "." || step == ".." || end < path.size();
        if (step == "..") {
            // With nothing left to drop, ".." has no effect, so "/../x" gives "/x".
            if (!kept.empty()) kept.pop_back();
        } else if (step != ".") {
            kept.push_back(step);
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    // A path that ends in "/" has an empty last step, and joining already gave it its slash;
    // without this test "/a/b/" would get two.
    if (folder && !kept.empty() && !kept.back().empty()) out += '/';
    return out;
}

}  // namespace

std::string ResolvePageLink(std::string_view page, std::string_view href) {
    if (!link_scheme(href).empty()) return std::string(href);
    const std::string scheme = link_scheme(page);
    if (scheme.empty()) return std::string(href);
    // The page's address: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
    std::size_t at = scheme.size() + 1;
    std::size_t path_start = at;
    if (page.substr(at, 2) == "//") path_start = std::min(page.find('/', at + 2), page.size());
    const std::size_t query = std::min(page.find_first_of("?#", path_start), page.size());
    const std::size_t fragment = std::min(page.find('#', path_start), page.size());
    const std::string_view origin = page.substr(0, path_start);
    if (href.empty()) return std::string(page.substr(0, fragment));
    if (href.substr(0, 2) == "//") return std::string(page.substr(0, at)) + std::string(href);
    if (href.front() == '#') return std::string(page.substr(0, fragment)) + std::string(href);
    if (href.front() == '?') return std::string(page.substr(0, query)) + std::string(href);
    std::string path;
    if (href.front() == '/') {
        path = std::string(href);
    } else {
        const std::string_view base_path = page.substr(path_start, query - path_start);
        const std::size_t slash = base_path.rfind('/');
        path = std::string(slash == std::string_view::npos ? "/" : base_path.substr(0, slash + 1)) + std::string(href);
    }
    // The query and fragment of the link stay as they are.
    const std::size_t tail = std::min(path.find_first_of("?#"), path.size());
    // Only the part before "?" or "#" loses its dot steps, so "x?u=../y" keeps its query.
    return std::string(origin) + without_dot_steps(std::string_view(path).substr(0, tail)) + path.substr(tail);
}

page_link_action_t PageLinkAction(std::string_view page, std::string_view address, std::string_view target) {
    // Tested before the scheme, so a "_blank" link gives new_window whatever its address is.
    if (target == "_blank") return page_link_action_t::new_window;
    const std::string scheme = link_scheme(address);
    if (scheme == "http" || scheme == "https") return page_link_action_t::navigate;
    // A web page may not show the user's files.
    if (scheme == "file" && link_scheme(page) == "file") return page_link_action_t::navigate;
    return page_link_action_t::none;
}

}  // namespace online
