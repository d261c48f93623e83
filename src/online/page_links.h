// The links of the information page: where a link leads from the page that
// holds it, and what a click on it may do. The page is a stranger's text
// (the information server's): a link reaches the user's browser only as the
// new-window rule allows, and the view itself goes only to web addresses, or
// to local files from a local page.
#pragma once

#include <string>
#include <string_view>

namespace online {

// The link's address made whole against the page's address (RFC 3986's
// reference resolution, without its rarer forms): an address with a scheme
// stays as it is; "//host/…" takes the page's scheme; "/…" the page's
// scheme and host; "?…" and "#…" the page's address up to them; any other
// the page's folder. "." and ".." steps of the path are resolved, never
// above its root.
std::string ResolvePageLink(std::string_view page, std::string_view href);

// What a click on a link does.
enum class page_link_action_t {
    none,        // nothing: a scheme the view does not follow
    new_window,  // asked for a new window (target "_blank"): the new-window rule decides
    navigate,    // the view goes there
};
// For the link's whole address and target on the page of the given address:
// "_blank" asks for a new window; otherwise http and https addresses are
// followed, file addresses only from a file page, and nothing else.
page_link_action_t PageLinkAction(std::string_view page, std::string_view address, std::string_view target);

}  // namespace online
