/*
 * Checks how a multistatus XML body becomes a list of raw responses with href, size, modification
 * text, ETag and collection flag. Small builders nest properties in propstats, propstats in
 * responses and responses in a document, so a test spells out little more than the part it is
 * about. Bodies go through parse_multistatus in one piece, and one test also feeds a reader byte
 * by byte to show that both ways agree. The last test covers status lines and the refusal of
 * unlimited depth.
 */
#include <gtest/gtest.h>

#include "network/webdav/propfind.hpp"

namespace quillmoor::network::webdav::propfind {

namespace {

// The D prefix is declared on this root element, so the fragments of the other builders need this
// wrapper.
std::string doc(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" + responses +
           "</D:multistatus>";
}

// Nothing is escaped here: callers write "&amp;" themselves, and a test can place raw entities in
// an href.
std::string response(const std::string& href, const std::string& propstats) {
    return "<D:response><D:href>" + href + "</D:href>" + propstats + "</D:response>";
}

std::string propstat(const std::string& props, const std::string& status = "HTTP/1.1 200 OK") {
    return "<D:propstat><D:prop>" + props + "</D:prop><D:status>" + status + "</D:status></D:propstat>";
}

TEST(Multistatus, ReadsSuccessfulPropstatsOnly) {
    // Six responses go in and three come out. Two have no successful propstat and one has an empty
    // href. The folder keeps its ETag but not the size 12, which came under a 404, while 204
    // counts as success like 200. A blank ETag and a length of -1 are read as absent, and their
    // entry stays.
    const std::string body = doc(
        response("/dav/only404/", propstat("<D:getetag>\"x\"</D:getetag>", "HTTP/1.1 404 Not Found")) +
        response("/dav/folder/",
                 propstat("<D:resourcetype><D:collection/></D:resourcetype><D:getetag>W/\"5f\"</D:getetag>") +
                     propstat("<D:getcontentlength>12</D:getcontentlength>", "HTTP/1.1 404 Not Found")) +
        response("\n   /dav/file.txt  \n",
                 propstat("<D:getcontentlength> 1024 </D:getcontentlength><D:getlastmodified>Tue, 03 Jun 2025 "
                          "10:00:00 GMT</D:getlastmodified><D:getetag>&quot;5f-abc&quot;</D:getetag>",
                          "HTTP/1.1 204 No Content")) +
        response("/dav/failed-dependency", propstat("<D:getetag>\"y\"</D:getetag>", "HTTP/1.1 424 Failed")) +
        response("", propstat("<D:getetag>\"z\"</D:getetag>")) +
        response("/dav/blank-etag", propstat("<D:getetag>   </D:getetag><D:getcontentlength>-1</D:getcontentlength>")));
    auto parsed = parse_multistatus(body);
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[0], (RawResponse{"/dav/folder/", std::nullopt, std::nullopt, "W/\"5f\"", true}));
    EXPECT_EQ((*parsed)[1], (RawResponse{"/dav/file.txt", 1024, "Tue, 03 Jun 2025 10:00:00 GMT", "\"5f-abc\"", false}));
    EXPECT_EQ((*parsed)[2], (RawResponse{"/dav/blank-etag", std::nullopt, std::nullopt, std::nullopt, false}));
}

TEST(Multistatus, CollectionCountsOnlyInsideResourcetypeInEitherForm) {
    // For "/c" the collection element stands beside resourcetype and not inside it, so the entry
    // is a file.
    auto parsed = parse_multistatus(
        doc(response("/a/", propstat("<D:resourcetype><D:collection></D:collection></D:resourcetype>")) +
            response("/b/", propstat("<d:resourcetype xmlns:d=\"DAV:\"><d:collection/></d:resourcetype>")) +
            response("/c", propstat("<D:collection/><D:resourcetype/>")) +
            // No prefix, default namespace; an undeclared prefix still reads by its local name.
            "<response xmlns=\"DAV:\"><href>/d/</href><propstat><prop><resourcetype><X:collection/></resourcetype>"
            "</prop><status>HTTP/1.1 200 OK</status></propstat></response>"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 4u);
    EXPECT_TRUE((*parsed)[0].is_collection);
    EXPECT_TRUE((*parsed)[1].is_collection);
    EXPECT_FALSE((*parsed)[2].is_collection);
    EXPECT_TRUE((*parsed)[3].is_collection);
}

TEST(Multistatus, NeverExpandsEntitiesOrReadsCdata) {
    // The declared, external and unknown entities add nothing to the href, while the character
    // references "&#x41;" and "&#66;" become A and B. That leaves "a", "b" and "AB". The CDATA
    // text is skipped, and the quoted "e" after it is kept.
    const std::string body =
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY big \"EXPANDED\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<D:multistatus xmlns:D=\"DAV:\">" +
        response("/dav/a&big;&ext;&unknown;b&#x41;&#66;", propstat("<D:getetag><![CDATA[cdata]]>\"e\"</D:getetag>")) +
        "</D:multistatus>";
    auto parsed = parse_multistatus(body);
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].href, "/dav/abAB");
    EXPECT_EQ((*parsed)[0].etag, "\"e\"");
}

TEST(Multistatus, ChunkBoundariesChangeNothing) {
    std::string responses;
    for (int i = 0; i < 50; ++i)
        responses += response("/dav/f" + std::to_string(i) + "&amp;x",
                              propstat("<D:getetag>&quot;" + std::to_string(i) + "&quot;</D:getetag>"));
    const std::string body = doc(responses);
    auto whole = parse_multistatus(body);
    MultistatusReader reader;
    // One byte per call splits each tag, text and entity, so the reader has to carry its state
    // over: "&amp;" arrives in five pieces.
    for (char c : body) reader.feed(std::string_view(&c, 1));
    auto bytewise = reader.finish();
    ASSERT_TRUE(whole && bytewise);
    EXPECT_EQ(*whole, *bytewise);
    EXPECT_EQ(whole->size(), 50u);
    EXPECT_EQ((*whole)[7].href, "/dav/f7&x");
}

TEST(Multistatus, BrokenBodiesFailWhole) {
    const std::string good = doc(response("/dav/a", propstat("<D:getetag>\"e\"</D:getetag>")));
    // One body ends halfway, the other closes an href that was not opened. Either way the caller
    // gets an error and no partial list.
    for (const std::string& body : {good.substr(0, good.size() / 2), std::string("<D:multistatus xmlns:D=\"DAV:\">"
                                                                                 "<D:response></D:href>")}) {
        auto parsed = parse_multistatus(body);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().message.starts_with("Malformed WebDAV multistatus response: "))
            << parsed.error().message;
    }
}

TEST(Multistatus, StatusLinesAndDepthRefusals) {
    EXPECT_EQ(parse_status_code("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(parse_status_code("200"), 200);
    // 99 is no three-digit code, and the search does not go on to take the 600 from the reason
    // text.
    EXPECT_EQ(parse_status_code("HTTP/1.1 99 Odd 600"), std::nullopt);
    EXPECT_TRUE(is_finite_depth_rejection(
        "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>"));
    // A well-formed error naming another condition does not count, and an HTML page that is not
    // even closed answers false.
    EXPECT_FALSE(is_finite_depth_rejection("<D:error xmlns:D=\"DAV:\"><D:other/></D:error>"));
    EXPECT_FALSE(is_finite_depth_rejection("<html><p>Forbidden</p>"));
}

} // namespace

} // namespace quillmoor::network::webdav::propfind
