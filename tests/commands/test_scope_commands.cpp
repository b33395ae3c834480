/*
 * Checks the commands that create, list, reorder, update and delete saved scopes, and the rule for
 * their names. The name rule is called directly, while the rest goes through the command interface
 * with arguments written as JSON text. Small helpers run a command that must succeed or must fail
 * and hand back its answer or its error text. Each fixture test starts with a catalogue of its
 * own, so display orders count from 1 again. Some tests then write to the stored rows directly, to
 * see how the commands read values they would not have accepted.
 */
#include <gtest/gtest.h>

#include "commands/scope.hpp"
#include "helpers/listing_fixture.hpp"

using namespace quillmoor;
using support::json::Json;

namespace {

class ScopeCommands : public ::testing::Test {
protected:
    quillmoor::testing::ListingCatalogue catalogue;

    // Gives the answer with its keys in the order the command wrote them, so a dump() can be
    // compared as text. After a failure it gives null and the test goes on.
    nlohmann::ordered_json ok(std::string_view command, const std::string& args) {
        auto out = catalogue.call(command, Json::parse(args));
        EXPECT_TRUE(out) << command << " " << args << ": " << out.error();
        return out ? *out : nlohmann::ordered_json();
    }
    // An unexpected success gives an empty string, so a comparison with the expected message fails
    // as well.
    std::string fails(std::string_view command, const std::string& args) {
        auto out = catalogue.call(command, Json::parse(args));
        EXPECT_FALSE(out) << command << " " << args;
        return out ? std::string() : out.error();
    }
    // The default filter is there because a scope without any filter is refused.
    nlohmann::ordered_json create(const std::string& name, const char* filters = R"({"typeFilters":["pdf"]})") {
        return ok("create_scope", Json{{"name", name}, {"filters", Json::parse(filters)}}.dump());
    }
    // The display orders in the sequence in which get_scopes lists the scopes.
    std::vector<std::int64_t> orders() {
        std::vector<std::int64_t> out;
        for (const auto& scope : ok("get_scopes", "{}")) out.push_back(scope["displayOrder"].get<std::int64_t>());
        return out;
    }
};

} // namespace

TEST(ScopeNames, AreTrimmedOfUnicodeWhiteSpaceAndLimitedTo100Characters) {
    using commands::scope::checked_scope_name;
    // One character in two bytes. A hundred of them make 200 bytes and must pass, which shows that
    // the limit counts characters and not bytes.
    std::string e_acute = "\xC3\xA9";
    std::string hundred_accents;
    for (int i = 0; i < 100; ++i) hundred_accents += e_acute;
    struct Case {
        std::string name;
        std::expected<std::string, std::string> stored;
    } cases[] = {
        {"  Holiday photos \t", "Holiday photos"},
        {"\xE3\x80\x80"
         "Work\xC2\xA0\xC2\x85",
         "Work"}, // ideographic space, no-break space, next line
        {"inner  space", "inner  space"},
        {"", std::unexpected("Scope name cannot be empty")},
        {" \n\xE2\x80\xA8 ", std::unexpected("Scope name cannot be empty")},
        {std::string(100, 'a'), std::string(100, 'a')},
        {" " + std::string(100, 'a') + " ", std::string(100, 'a')},
        {std::string(101, 'a'), std::unexpected("Name too long: max 100 characters")},
        {hundred_accents, hundred_accents},
        {hundred_accents + e_acute, std::unexpected("Name too long: max 100 characters")},
    };
    // Trimming comes before counting: 100 letters between two spaces are 102 characters as given
    // and are accepted. White space inside the name stays as it is.
    for (const auto& c : cases) EXPECT_EQ(checked_scope_name(c.name), c.stored) << c.name;
}

TEST_F(ScopeCommands, CreateStoresTheTrimmedNameAtTheEndOfTheOrder) {
    auto first = create("  Papers  ");
    EXPECT_EQ(first["name"], "Papers");
    EXPECT_EQ(first["view"], "flat");
    EXPECT_EQ(first["displayOrder"], 1);
    // The two lists are written even when empty, while a filter such as searchText appears once it
    // is set.
    EXPECT_EQ(first["filters"].dump(), R"({"sourceIds":[],"typeFilters":["pdf"]})");
    EXPECT_GT(first["createdAt"].get<std::int64_t>(), 1600000000);
    auto second =
        ok("create_scope", R"({"name":"Any label","filters":{"colorLabelFilter":{"kind":"any"}},"view":"grid"})");
    EXPECT_EQ(second["displayOrder"], 2);
    EXPECT_EQ(second["view"], "grid");
    // What create answers is what get_scopes reads back, key for key.
    auto listed = ok("get_scopes", "{}");
    EXPECT_EQ(listed, nlohmann::ordered_json::array({first, second}));
    EXPECT_EQ(fails("create_scope", R"({"name":"x","filters":{}})"), "Empty filters: at least one filter must be set");
    // Name and filters are both bad here and the name is reported, so it is checked first. The
    // refused calls take no place in the order, as the next scope created gets 3.
    EXPECT_EQ(fails("create_scope", R"({"name":"   ","filters":{}})"), "Scope name cannot be empty");
    EXPECT_EQ(fails("create_scope", R"({"name":"x","filters":{"sourceIds":[1]},"view":"list"})"),
              "invalid args `view` for command `create_scope`: unknown variant `list`, expected one of `flat`, "
              "`folder`, `column`, `grid`");
    // Names are not unique.
    EXPECT_EQ(create("Papers")["displayOrder"], 3);
}

TEST_F(ScopeCommands, ReorderStoresOrdersAsGivenAllOrNone) {
    auto a = create("a")["id"].get<std::int64_t>();
    auto b = create("b")["id"].get<std::int64_t>();
    auto c = create("c")["id"].get<std::int64_t>();
    // An empty list is a valid request that changes nothing.
    EXPECT_TRUE(ok("reorder_scopes", R"({"orders":[]})").is_null());
    // The unknown id stands in the middle, after a valid entry for c. The orders must still be 1,
    // 2, 3 afterwards, so the change already made for c has to be undone.
    EXPECT_EQ(
        fails("reorder_scopes",
              Json{{"orders",
                    {{{"scopeId", c}, {"order", 0}}, {{"scopeId", 999}, {"order", 1}}, {{"scopeId", a}, {"order", 2}}}}}
                  .dump()),
        "Scope not found: Query returned no rows");
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{1, 2, 3}));
    ok("reorder_scopes",
       Json{
           {"orders", {{{"scopeId", c}, {"order", 0}}, {{"scopeId", a}, {"order", 1}}, {{"scopeId", b}, {"order", 2}}}}}
           .dump());
    std::vector<std::string> names;
    for (const auto& s : ok("get_scopes", "{}")) names.push_back(s["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
    // A new scope goes one above the highest order in use. The orders are now 0, 1 and 2, so it
    // gets 3, where the number of scopes plus one would give 4.
    EXPECT_EQ(create("d")["displayOrder"], 3);
    // Equal orders are kept; every scope is still listed.
    ok("reorder_scopes", Json{{"orders", {{{"scopeId", a}, {"order", 5}}, {{"scopeId", b}, {"order", 5}}}}}.dump());
    EXPECT_EQ(ok("get_scopes", "{}").size(), 4u);
    // An entry without its order is refused.
    EXPECT_FALSE(catalogue.call("reorder_scopes", Json::parse(R"({"orders":[{"scopeId":1}]})")));
}

TEST_F(ScopeCommands, UpdateChangesOnlyWhatIsGiven) {
    auto scope = create("Papers");
    auto id = scope["id"].get<std::int64_t>();
    auto viewed = ok("update_scope", Json{{"scopeId", id}, {"view", "column"}}.dump());
    EXPECT_EQ(viewed["view"], "column");
    EXPECT_EQ(viewed["name"], "Papers");
    EXPECT_EQ(viewed["filters"], scope["filters"]);
    // Filters are replaced as a whole and not merged: the pdf type filter is gone once searchText
    // is given. The view set by the call before stays.
    auto renamed = ok("update_scope",
                      Json{{"scopeId", id}, {"name", " Reports "}, {"filters", {{"searchText", "report"}}}}.dump());
    EXPECT_EQ(renamed["name"], "Reports");
    EXPECT_EQ(renamed["filters"].dump(), R"({"sourceIds":[],"typeFilters":[],"searchText":"report"})");
    EXPECT_EQ(renamed["view"], "column");
    EXPECT_EQ(renamed["createdAt"], scope["createdAt"]);
    // The same values again still count as a change.
    EXPECT_EQ(ok("update_scope", Json{{"scopeId", id}, {"name", "Reports"}}.dump()), renamed);
    // An id alone asks for no change and is an error. A given name or filter has to pass the same
    // checks as on creation.
    EXPECT_EQ(fails("update_scope", Json{{"scopeId", id}}.dump()),
              "At least one of name, filters, or view must be provided");
    EXPECT_EQ(fails("update_scope", Json{{"scopeId", id}, {"name", " "}}.dump()), "Scope name cannot be empty");
    EXPECT_EQ(fails("update_scope", Json{{"scopeId", id}, {"filters", Json::object()}}.dump()),
              "Empty filters: at least one filter must be set");
    EXPECT_EQ(fails("update_scope", R"({"scopeId":999,"view":"grid"})"), "Scope not found");
    // The largest unsigned 64-bit number does not fit a signed id. It must end as not found and
    // not wrap round to some other scope.
    EXPECT_EQ(fails("update_scope", R"({"scopeId":18446744073709551615,"view":"grid"})"), "Scope not found");
    // The refused updates have left the row as it was.
    EXPECT_EQ(ok("get_scopes", "{}")[0], renamed);
}

TEST_F(ScopeCommands, DeleteAnswersNullOnceThenNotFound) {
    auto id = create("Papers")["id"].get<std::int64_t>();
    EXPECT_TRUE(ok("delete_scope", Json{{"scopeId", id}}.dump()).is_null());
    EXPECT_EQ(fails("delete_scope", Json{{"scopeId", id}}.dump()), "Scope not found");
    EXPECT_EQ(ok("get_scopes", "{}").dump(), "[]");
    // A negative id is refused as well; its message is not checked.
    EXPECT_FALSE(catalogue.call("delete_scope", Json::parse(R"({"scopeId":-1})")));
}

TEST_F(ScopeCommands, StoredRowsReadLeniently) {
    auto id = create("Papers")["id"].get<std::int64_t>();
    // Stored views are matched by exact case, and what is not known reads as flat. Arguments are
    // stricter: create_scope refuses "list".
    for (const char* view : {"Grid", "", "list"}) {
        catalogue.exec(fmt::format("UPDATE scopes SET view = '{}' WHERE id = {}", view, id));
        EXPECT_EQ(ok("get_scopes", "{}")[0]["view"], "flat") << view;
    }
    // Unknown stored keys are ignored; a stored text that is not JSON fails the list.
    catalogue.exec(
        fmt::format(R"(UPDATE scopes SET filters = '{{"typeFilters":["md"],"later":1}}' WHERE id = {})", id));
    // The missing sourceIds is filled in as an empty list, and the unknown key does not come back
    // in the answer.
    EXPECT_EQ(ok("get_scopes", "{}")[0]["filters"].dump(), R"({"sourceIds":[],"typeFilters":["md"]})");
    catalogue.exec(fmt::format("UPDATE scopes SET filters = 'not json' WHERE id = {}", id));
    // One unreadable row makes the whole list fail; it is not skipped.
    EXPECT_FALSE(fails("get_scopes", "{}").empty());
}
