/*
 * Pins the connection forms that the S3 and WebDAV descriptors describe, and how submitted form
 * values are split by them. The descriptors are turned into JSON and compared as text, so field
 * order, member order and omitted members all count. The split tests pass a descriptor together
 * with submitted values to segregate_submitted and check what lands in the plain configuration and
 * what in the secrets.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/network/segregate.hpp"
#include "network/s3/descriptor.hpp"
#include "network/webdav/descriptor.hpp"

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
using quillmoor::commands::network::segregate_submitted;
using quillmoor::network::s3::s3_protocol_descriptor;
using quillmoor::network::webdav::webdav_protocol_descriptor;

// Keeps the descriptor's order, so comparing the result with a list checks the order of the form
// as well as its content.
std::vector<std::string> keys_of(const quillmoor::network::types::ProtocolDescriptor& d) {
    std::vector<std::string> keys;
    for (const auto& field : d.fields) keys.push_back(field.key);
    return keys;
}

TEST(ProtocolDescriptors, ListTheirFieldsInFormOrder) {
    // An ordered_json keeps members in insertion order, where plain json would sort them by name.
    // The dump() comparisons below therefore also fix the order in which members are written.
    const auto s3 = OJson(s3_protocol_descriptor());
    EXPECT_EQ(s3["id"], "s3");
    EXPECT_EQ(s3["displayName"], "Amazon S3");
    EXPECT_EQ(s3["capabilities"].dump(), R"({"atomicRename":false,"serverSideCopy":true,"cursorSync":false})");
    EXPECT_EQ(keys_of(s3_protocol_descriptor()),
              (std::vector<std::string>{"bucket", "region", "access_key_id", "secret_access_key", "base_prefix",
                                        "endpoint_url", "path_style", "allow_insecure", "allow_untrusted_cert"}));
    // Index 1 is the region, which has both a default and a placeholder. The secret key at index 3
    // has neither, and the members must then be left out, not written as null.
    EXPECT_EQ(s3["fields"][1].dump(), R"({"key":"region","label":"Region","kind":"text","required":true,)"
                                      R"("defaultValue":"us-east-1","placeholder":"e.g. us-east-1","secret":false})");
    EXPECT_EQ(s3["fields"][3].dump(), R"({"key":"secret_access_key","label":"Secret access key","kind":"password",)"
                                      R"("required":true,"secret":true})");

    const auto dav = OJson(webdav_protocol_descriptor());
    EXPECT_EQ(dav["capabilities"].dump(), R"({"atomicRename":true,"serverSideCopy":true,"cursorSync":false})");
    EXPECT_EQ(keys_of(webdav_protocol_descriptor()),
              (std::vector<std::string>{"server_url", "username", "password", "base_path", "allow_insecure",
                                        "allow_untrusted_cert"}));
    // A placeholder reads as an example, never as a value already filled in (or as a real key).
    for (const auto* descriptor : {&s3, &dav}) {
        for (const auto& field : (*descriptor)["fields"]) {
            // Must come before the lookup: operator[] on a const JSON object requires the key to
            // exist, and fields such as the secret key have no placeholder.
            if (!field.contains("placeholder")) continue;
            EXPECT_TRUE(field["placeholder"].get<std::string>().starts_with("e.g. ")) << field.dump();
        }
    }
    EXPECT_EQ(s3["fields"][2]["placeholder"], "e.g. AKIA…");
    // The toggle's default is the JSON boolean false, not a string, and it is written out even
    // though it is false.
    EXPECT_EQ(dav["fields"][5].dump(), R"({"key":"allow_untrusted_cert","label":"Trust self-signed certificate",)"
                                       R"("kind":"toggle","required":false,"defaultValue":false,"secret":false})");
}

// Every field of both forms, whole, as the add-source form reads it.
TEST(ProtocolDescriptors, EveryFieldReadsAsTheFormExpects) {
    struct Case {
        OJson descriptor;
        // One compact dump per field, in form order. Where a label ends in "(optional)", the text
        // holds a parenthesis followed by a quote, which would end a plain R"( literal early;
        // those pieces use the delimiter j instead.
        std::vector<std::string> fields;
    } cases[] = {
        {OJson(s3_protocol_descriptor()),
         {
             R"({"key":"bucket","label":"Bucket name","kind":"text","required":true,"placeholder":"e.g. my-bucket",)"
             R"("secret":false})",
             R"({"key":"region","label":"Region","kind":"text","required":true,"defaultValue":"us-east-1",)"
             R"("placeholder":"e.g. us-east-1","secret":false})",
             R"({"key":"access_key_id","label":"Access key ID","kind":"text","required":true,)"
             R"("placeholder":"e.g. AKIA…","secret":false})",
             R"({"key":"secret_access_key","label":"Secret access key","kind":"password","required":true,)"
             R"("secret":true})",
             R"j({"key":"base_prefix","label":"Base prefix (optional)","kind":"text","required":false,)j"
             R"("placeholder":"e.g. photos/2024","secret":false})",
             R"j({"key":"endpoint_url","label":"Endpoint URL (optional)","kind":"text","required":false,)j"
             R"("placeholder":"e.g. https://objects.example:9000","secret":false})",
             R"({"key":"path_style","label":"Path-style addressing","kind":"toggle","required":false,)"
             R"("defaultValue":false,"secret":false})",
             R"({"key":"allow_insecure","label":"Allow insecure HTTP","kind":"toggle","required":false,)"
             R"("defaultValue":false,"secret":false})",
             R"({"key":"allow_untrusted_cert","label":"Trust self-signed certificate","kind":"toggle",)"
             R"("required":false,"defaultValue":false,"secret":false})",
         }},
        {OJson(webdav_protocol_descriptor()),
         {
             R"({"key":"server_url","label":"Server URL","kind":"text","required":true,)"
             R"("placeholder":"e.g. https://nas.example/remote.php/dav/files/username/","secret":false})",
             R"({"key":"username","label":"Username","kind":"text","required":true,"secret":false})",
             R"({"key":"password","label":"Password","kind":"password","required":true,"secret":true})",
             R"j({"key":"base_path","label":"Base folder (optional)","kind":"text","required":false,)j"
             R"("placeholder":"e.g. photos/2024","secret":false})",
             R"({"key":"allow_insecure","label":"Allow insecure HTTP","kind":"toggle","required":false,)"
             R"("defaultValue":false,"secret":false})",
             R"({"key":"allow_untrusted_cert","label":"Trust self-signed certificate","kind":"toggle",)"
             R"("required":false,"defaultValue":false,"secret":false})",
         }},
    };
    for (const auto& c : cases) {
        // Comparing the sizes first keeps the index below in range and makes an added field fail
        // instead of going unnoticed. ASSERT leaves the whole test, so a mismatch in the S3 case
        // also skips the WebDAV one.
        ASSERT_EQ(c.descriptor["fields"].size(), c.fields.size()) << c.descriptor["id"];
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(c.descriptor["fields"][i].dump(), c.fields[i]) << c.descriptor["id"] << " field " << i;
    }
}

TEST(ProtocolDescriptors, TheSplitKeepsTheS3EndpointSettingsAndOnlyTheSecretKeyIsSecret) {
    // The first object holds the plain form values, the second the secret ones. "unknown" matches
    // no field of the descriptor, and base_prefix is a field that is not submitted.
    auto split = segregate_submitted(s3_protocol_descriptor(),
                                     {{"bucket", "photos"},
                                      {"region", "eu-west-1"},
                                      {"access_key_id", "AK"},
                                      {"endpoint_url", "http://127.0.0.1:9000"},
                                      {"path_style", true},
                                      {"allow_insecure", true},
                                      {"allow_untrusted_cert", false},
                                      {"unknown", 1}},
                                     {{"secret_access_key", "sk"}});
    // "unknown" is dropped and the absent base_prefix is not filled in, while a submitted false is
    // kept. Types survive, so the toggles stay booleans. The keys come out sorted by name, with
    // access_key_id ahead of bucket, unlike the form's order.
    EXPECT_EQ(split.config.dump(), R"({"access_key_id":"AK","allow_insecure":true,"allow_untrusted_cert":false,)"
                                   R"("bucket":"photos","endpoint_url":"http://127.0.0.1:9000","path_style":true,)"
                                   R"("region":"eu-west-1"})");
    // The secret key appears here and not in the configuration text above. The parentheses protect
    // the comma inside the braces from the macro.
    EXPECT_EQ(split.secrets, (Json{{"secret_access_key", "sk"}}));
}

TEST(ProtocolDescriptors, AWebDavAddressWithAPasswordStoresNeither) {
    // No username or password field is submitted and the secrets are an empty object, so both
    // credentials can come only from the address.
    auto split =
        segregate_submitted(webdav_protocol_descriptor(),
                            {{"server_url", "https://alice:pw@nas.example/dav/"}, {"base_path", "x"}}, Json::object());
    // The address loses its "alice:pw@" part: alice becomes the username setting, and pw moves to
    // the secrets under the descriptor's password key. base_path passes through unchanged.
    EXPECT_EQ(split.config,
              (Json{{"server_url", "https://nas.example/dav/"}, {"username", "alice"}, {"base_path", "x"}}));
    EXPECT_EQ(split.secrets, (Json{{"password", "pw"}}));
    // Searches the whole configuration text, so the password would be found under whatever key it
    // was left. None of the expected keys or values contains "pw" by itself.
    EXPECT_EQ(split.config.dump().find("pw"), std::string::npos);
}

} // namespace
