#include "support/url_redaction.hpp"

#include <gtest/gtest.h>

namespace quillmoor::support {
namespace {

struct Case {
    const char* text;
    const char* redacted;
};

TEST(UrlRedaction, HidesUserInformationAndQueries) {
    const Case cases[] = {
        {"no address here", "no address here"},
        {"", ""},
        {"plain https://host.example/path/file.txt stays", "plain https://host.example/path/file.txt stays"},
        {"failed (https://alice:s3cret@dav.example:8443/remote.php/files?token=abc&x=1) after 3 tries",
         "failed (https://<redacted>@dav.example:8443/remote.php/files?<redacted>) after 3 tries"},
        // An "@" past the first "/" is part of the path or query, not a login.
        {"GET https://host/users/a@b.c/x", "GET https://host/users/a@b.c/x"},
        {"GET https://host/p?mail=a@b.c", "GET https://host/p?<redacted>"},
        {"ends at the end https://u@h", "ends at the end https://<redacted>@h"},
        {"two: http://a:b@one/x?s=1 and 'https://two/y?sig=2'",
         "two: http://<redacted>@one/x?<redacted> and 'https://two/y?<redacted>'"},
        {"\"s3://key:secret@bucket/k?X-Amz-Signature=f\"", "\"s3://<redacted>@bucket/k?<redacted>\""},
        {"scheme at the end://", "scheme at the end://"},
        {"tab\thttps://h/p?q=1\tnext", "tab\thttps://h/p?<redacted>\tnext"},
        // Unicode white space ends a URL too (U+00A0, U+3000).
        {"at https://h/p?q=1\xc2\xa0then", "at https://h/p?<redacted>\xc2\xa0then"},
        {"at https://u:p@h/p\xe3\x80\x80?not-a-query", "at https://<redacted>@h/p\xe3\x80\x80?not-a-query"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_urls(c.text), c.redacted) << c.text;
}

// ")" and "'" are legal in user information and queries: a URL is never cut
// at them, only a closing mark of the text around it is given back.
TEST(UrlRedaction, ParenthesesAndApostrophesInsideAUrlAreRedactedWithIt) {
    const Case cases[] = {
        {"https://alice:se(cr)et@host/f", "https://<redacted>@host/f"},
        {"https://alice:it's-me@host/f", "https://<redacted>@host/f"},
        {"https://alice:pa)ss@host/f", "https://<redacted>@host/f"},
        {"https://a@b:c@host/f", "https://<redacted>@host/f"},
        {"get https://h/k?X-Amz-Signature=ab)cd&X-Amz-Date=1 failed", "get https://h/k?<redacted> failed"},
        {"get https://h/k?sig=ab'cd failed", "get https://h/k?<redacted> failed"},
        {"(https://h/k?sig=ab)cd) after", "(https://h/k?<redacted>) after"},
        {"'https://alice:it's-me@host/f?q=1'", "'https://<redacted>@host/f?<redacted>'"},
        {"('https://h/k?q=(1)')", "('https://h/k?<redacted>')"},
        {"(see https://host/a_(1).txt)", "(see https://host/a_(1).txt)"},
        {"say \"https://u:p@h/x?q=1\" now", "say \"https://<redacted>@h/x?<redacted>\" now"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_urls(c.text), c.redacted) << c.text;
}

} // namespace
} // namespace quillmoor::support
