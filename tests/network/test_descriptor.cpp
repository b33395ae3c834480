#include "commands/network/segregate.hpp"
#include "network/types/credential_key.hpp"
#include "network/types/descriptor.hpp"
#include "network/types/probe.hpp"
#include "network/types/url_user_info.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace quillmoor::network::types;
using quillmoor::commands::network::segregate_submitted;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// A share form shaped like the WebDAV one: a URL, a user, a secret password,
// and a toggle with a default.
ProtocolDescriptor share_form() {
    ProtocolDescriptor d;
    d.id = "dav";
    d.display_name = "Dav";
    d.fields = {
        {"server_url", "Server URL", FieldKind::Text, true, std::nullopt, "https://host/dav/", false, {}},
        {"username", "Username", FieldKind::Text, true, std::nullopt, std::nullopt, false, {}},
        {"password", "Password", FieldKind::Password, true, std::nullopt, std::nullopt, true, {}},
        {"allow_insecure", "Allow insecure HTTP", FieldKind::Toggle, false, Json(false), std::nullopt, false, {}},
    };
    d.capabilities = {true, true, false};
    return d;
}

TEST(ProtocolDescriptor, WritesKeysInTheirOrderAndLeavesOutWhatIsAbsent) {
    ProtocolDescriptor d;
    d.id = "x";
    d.display_name = "X store";
    d.fields = {
        {"bare", "Bare", FieldKind::Path, false, std::nullopt, std::nullopt, false, {}},
        {"mode", "Mode", FieldKind::Select, true, Json("b"), "pick", false, {{"a", "Alpha"}, {"b", "Beta"}}},
        {"n", "N", FieldKind::Number, false, Json({{"z", 1}, {"a", 2}}), std::nullopt, true, {}},
    };
    d.capabilities = {false, true, false};
    EXPECT_EQ(OJson(d).dump(),
              R"({"id":"x","displayName":"X store","fields":[)"
              R"({"key":"bare","label":"Bare","kind":"path","required":false,"secret":false},)"
              R"({"key":"mode","label":"Mode","kind":"select","required":true,"defaultValue":"b","placeholder":"pick",)"
              R"("secret":false,"options":[{"value":"a","label":"Alpha"},{"value":"b","label":"Beta"}]},)"
              R"({"key":"n","label":"N","kind":"number","required":false,"defaultValue":{"a":2,"z":1},"secret":true}],)"
              R"("capabilities":{"atomicRename":false,"serverSideCopy":true,"cursorSync":false}})");

    std::vector<std::string> kinds;
    for (auto kind : {FieldKind::Text, FieldKind::Number, FieldKind::Password, FieldKind::Select, FieldKind::Toggle,
                      FieldKind::Path})
        kinds.emplace_back(to_str(kind));
    EXPECT_EQ(kinds, (std::vector<std::string>{"text", "number", "password", "select", "toggle", "path"}));
}

TEST(ConnectionProbe, MessageIsLeftOutWhenAbsent) {
    EXPECT_EQ(OJson(ConnectionProbe{"host/dav", std::nullopt}).dump(), R"({"displayEndpoint":"host/dav"})");
    EXPECT_EQ(OJson(ConnectionProbe{"s3://b", "Connected to bucket b"}).dump(),
              R"({"displayEndpoint":"s3://b","message":"Connected to bucket b"})");
}

struct SplitCase {
    const char* name;
    Json config;
    Json secrets;
    Json want_config;
    Json want_secrets;
};

TEST(SegregateSubmitted, SplitsByTheSecretFlagWhicheverArgumentCarriedTheValue) {
    const std::vector<SplitCase> cases{
        {"undescribed keys are dropped", {{"a", 1}}, Json::object(), Json::object(), Json::object()},
        {"secret sent in config",
         {{"password", "pw"}, {"username", "u"}},
         Json::object(),
         {{"username", "u"}},
         {{"password", "pw"}}},
        {"non-secret sent in secrets", Json::object(), {{"username", "u"}}, {{"username", "u"}}, Json::object()},
        {"secrets win over config",
         {{"username", "from config"}},
         {{"username", "from secrets"}},
         {{"username", "from secrets"}},
         Json::object()},
        {"null and other types copied unchanged",
         {{"username", nullptr}, {"allow_insecure", true}},
         {{"password", 5}},
         {{"username", nullptr}, {"allow_insecure", true}},
         {{"password", 5}}},
        {"values that are not objects add nothing", Json::array({1, 2}), "text", Json::object(), Json::object()},
        {"one object and one not", {{"username", "u"}}, nullptr, {{"username", "u"}}, Json::object()},
    };
    for (const auto& c : cases) {
        auto split = segregate_submitted(share_form(), c.config, c.secrets);
        EXPECT_EQ(split.config, c.want_config) << c.name;
        EXPECT_EQ(split.secrets, c.want_secrets) << c.name;
    }
}

TEST(SegregateSecrets, SubmittedValuesThatAreNotObjectsGiveTwoEmptyObjects) {
    for (const Json& submitted : {Json::array({1}), Json("s"), Json(nullptr)}) {
        auto split = ProtocolDescriptor::segregate_secrets(share_form(), submitted);
        EXPECT_EQ(split.config, Json::object()) << submitted.dump();
        EXPECT_EQ(split.secrets, Json::object()) << submitted.dump();
    }
}

TEST(SegregateSecrets, StoredConfigurationListsItsKeysSorted) {
    auto split = ProtocolDescriptor::segregate_secrets(
        share_form(), {{"username", "u"}, {"server_url", "https://h/"}, {"allow_insecure", false}});
    EXPECT_EQ(split.config.dump(), R"({"allow_insecure":false,"server_url":"https://h/","username":"u"})");
}

struct UserInfoCase {
    const char* name;
    Json submitted;
    Json want_config;
    Json want_secrets;
};

// A password written into the address must end in the secret store only.
TEST(SegregateSecrets, UserInformationInAnAddressMovesToTheUserAndPasswordFields) {
    const std::vector<UserInfoCase> cases{
        {"both taken out",
         {{"server_url", "https://alice:s3cret@dav.example/files/"}},
         {{"server_url", "https://dav.example/files/"}, {"username", "alice"}},
         {{"password", "s3cret"}}},
        {"typed fields win",
         {{"server_url", "https://alice:old@dav.example/"}, {"username", "bob"}, {"password", "new"}},
         {{"server_url", "https://dav.example/"}, {"username", "bob"}},
         {{"password", "new"}}},
        {"empty typed fields are filled",
         {{"server_url", "https://alice:pw@h/"}, {"username", ""}, {"password", ""}},
         {{"server_url", "https://h/"}, {"username", "alice"}},
         {{"password", "pw"}}},
        {"percent-escapes decoded",
         {{"server_url", "https://a%40b:p%3Aw%2F@h:8443/x?q#f"}},
         {{"server_url", "https://h:8443/x?q#f"}, {"username", "a@b"}},
         {{"password", "p:w/"}}},
        {"user alone",
         {{"server_url", "https://alice@h/"}},
         {{"server_url", "https://h/"}, {"username", "alice"}},
         Json::object()},
        {"password alone", {{"server_url", "https://:pw@h/"}}, {{"server_url", "https://h/"}}, {{"password", "pw"}}},
        {"last @ ends the user information",
         {{"server_url", "https://u:p@ss@h/a@b"}},
         {{"server_url", "https://h/a@b"}, {"username", "u"}},
         {{"password", "p@ss"}}},
        {"what a URL parser skips",
         {{"server_url", " HTTPS:\\\\u:p\t@H/"}},
         {{"server_url", "HTTPS://H/"}, {"username", "u"}},
         {{"password", "p"}}},
        {"an @ after the host is no user information",
         {{"server_url", "https://h/user@x"}},
         {{"server_url", "https://h/user@x"}},
         Json::object()},
        {"not a URL", {{"server_url", "alice:pw@h"}}, {{"server_url", "alice:pw@h"}}, Json::object()},
    };
    for (const auto& c : cases) {
        auto split = ProtocolDescriptor::segregate_secrets(share_form(), c.submitted);
        EXPECT_EQ(split.config, c.want_config) << c.name;
        EXPECT_EQ(split.secrets, c.want_secrets) << c.name;
    }
}

TEST(SegregateSecrets, UserInformationIsDroppedWhenNoFieldCanHoldIt) {
    ProtocolDescriptor d;
    d.id = "obj";
    d.fields = {{"endpoint_url", "Endpoint", FieldKind::Text, false, std::nullopt, std::nullopt, false, {}}};
    auto split = ProtocolDescriptor::segregate_secrets(d, {{"endpoint_url", "http://k:secret@127.0.0.1:9000"}});
    EXPECT_EQ(split.config, (Json{{"endpoint_url", "http://127.0.0.1:9000"}}));
    EXPECT_EQ(split.secrets, Json::object());
}

TEST(UrlUserInfo, UndecodableBytesStayAsWritten) {
    auto info = take_user_info("https://%ff%fe:%e2%82%ac@h/");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->username, "%ff%fe");
    EXPECT_EQ(info->password, "\xe2\x82\xac");
    EXPECT_EQ(info->url, "https://h/");
    EXPECT_FALSE(take_user_info("s3:bucket@x"));
    EXPECT_EQ(take_user_info("custom://u@h/p")->url, "custom://h/p");
}

// Expected keys: `printf 'PROTO\0IDENTITY' | sha256sum`, first 32 hex digits.
TEST(CredentialKey, IsTheFirstHalfOfTheSha256OfProtocolZeroByteIdentity) {
    struct Case {
        std::string protocol;
        std::string identity;
        std::string key;
    };
    const std::vector<Case> cases{
        {"s3", "x", "network-541279def199aa4eeb0ae5b9dd8d0f60"},
        {"s3x", "", "network-5b4b8409f822b103bc0dd7fc50f3e701"},
        {"webdav", std::string("https://dav.example:443/files/\0alice", 36),
         "network-3697520adbde152f1a84dba89bab88b7"},
        {"webdav", "", "network-92721bd86199da7aa12b7ac88056980a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(credential_key_for(c.protocol, c.identity), c.key) << c.protocol;
        EXPECT_EQ(credential_key_for(c.protocol, c.identity).size(), 40u);
    }
}

} // namespace
