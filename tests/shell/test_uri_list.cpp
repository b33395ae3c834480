/*
 * Checks how a dragged text of URIs is turned into local file paths. The cases pair a list with
 * the paths expected from it; an entry that gives no path is dropped by itself, and the good ones
 * around it stay in order.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "shell/uri_list.hpp"

using quillmoor::shell::local_paths_from_uri_list;
using Paths = std::vector<std::string>;

namespace {

struct Case {
    // Printed when the case fails, since the lists alone are hard to tell apart.
    const char* what;
    std::string list;
    Paths paths;
};

// What file managers put on a drag: CRLF-separated URIs, sometimes comments,
// escapes for spaces and non-ASCII names, and now and then a URI that names
// no file on this machine.
TEST(UriList, GivesTheLocalPathsInOrder) {
    // The host name differs between machines, so this URI prefix is built at run time.
    const std::string host = std::string("file://") + g_get_host_name();
    // Escapes are decoded once only: "%2525" becomes "%25" and not "%".
    const Case cases[] = {
        {"CRLF between URIs, order kept",
         "file:///home/a/one.txt\r\nfile:///home/a/two.txt\r\n",
         {"/home/a/one.txt", "/home/a/two.txt"}},
        {"a bare LF and a missing last separator", "file:///a\nfile:///b", {"/a", "/b"}},
        {"%-escapes decoded",
         "file:///home/a/My%20Notes/r%C3%A9sum%C3%A9%20%2525.txt\r\n",
         {"/home/a/My Notes/résumé %25.txt"}},
        {"comment lines skipped", "# dragged from a file manager\r\nfile:///x.txt\r\n#file:///y.txt\r\n", {"/x.txt"}},
        {"other schemes skipped", "https://example.com/a.txt\r\nsftp://host/b\r\nfile:///c.txt\r\n", {"/c.txt"}},
        {"localhost and this machine count", "file://localhost/l.txt\r\n" + host + "/h.txt\r\n", {"/l.txt", "/h.txt"}},
        {"another machine's file is skipped", "file://far-away.example/f.txt\r\n", {}},
        {"an escaped slash or NUL is no path", "file:///a%2Fb\r\nfile:///c%00d\r\n", {}},
        {"a name that is not UTF-8 is skipped", "file:///bad%FFname\r\nfile:///good\r\n", {"/good"}},
        {"blank lines and surrounding spaces", "\r\n  file:///s.txt  \r\n\r\n", {"/s.txt"}},
        {"nothing at all", "", {}},
    };
    // Comparing whole vectors catches extra paths and a wrong order as well as missing ones.
    for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.list), c.paths) << c.what;
}

} // namespace
