/*
 * Checks how JSON secrets are laid out in the keychain and read back. A value of up to 100,000
 * bytes is one item under its key; a longer one is cut into numbered chunk items plus a count
 * item, which the reader looks at to choose the form. The tests write through a CredentialStore
 * and inspect the items behind it, or plant items by hand and read them through the store. They
 * cover the size limit, changes of form, damaged items, and several threads writing one key.
 */
#include "cloud/credentials/credentials.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keychain_fixture.hpp"

namespace quillmoor::cloud::credentials {
namespace {

using testing::PrefixedKeychain;
using Json = support::json::Json;

// A JSON string whose compact text is exactly `bytes` long.
Json string_of_length(std::size_t bytes, char fill = 'a') { return Json(std::string(bytes - 2, fill)); }

TEST(CredentialValues, ChunkingStartsPastOneHundredThousandBytes) {
    struct Case {
        std::size_t bytes;
        bool chunked;
    };
    for (const Case c : {Case{100'000, false}, Case{100'001, true}}) {
        SCOPED_TRACE(c.bytes);
        PrefixedKeychain keychain("boundary");
        CredentialStore store(keychain);
        auto value = string_of_length(c.bytes);
        ASSERT_TRUE(store.store_secret_json("share", value));
        EXPECT_EQ(store.get_secret_json("share").value_or(Json()), value);
        // The two forms exclude each other: a chunked value leaves no item under the plain key.
        EXPECT_EQ(keychain.has("share"), !c.chunked);
        EXPECT_EQ(keychain.has("share_chunks"), c.chunked);
        if (c.chunked) {
            // 100,001 bytes are cut after 100,000, so the second chunk holds just the closing
            // quote.
            EXPECT_EQ(keychain.bytes_of("share_chunks"), "2");
            EXPECT_EQ(keychain.bytes_of("share_chunk_0").size(), 100'000u);
            EXPECT_EQ(keychain.bytes_of("share_chunk_1").size(), 1u);
        }
        EXPECT_FALSE(keychain.has(c.chunked ? "share_chunk_2" : "share_chunk_0"));
    }
}

TEST(CredentialValues, RewritingLeavesOnlyTheItemsOfTheNewForm) {
    PrefixedKeychain keychain("rewrite");
    CredentialStore store(keychain);
    // 450,000 bytes fill four chunks and half of a fifth.
    auto five = string_of_length(450'000, 'f');
    ASSERT_TRUE(store.store_secret_json("k", five));
    EXPECT_EQ(keychain.bytes_of("k_chunks"), "5");

    // Two chunks replace five, so chunks 2 to 4 are left over from the first value and the store
    // has to remove them.
    auto two = string_of_length(150'000, 't');
    ASSERT_TRUE(store.store_secret_json("k", two));
    EXPECT_EQ(keychain.bytes_of("k_chunks"), "2");
    EXPECT_TRUE(keychain.has("k_chunk_0"));
    EXPECT_TRUE(keychain.has("k_chunk_1"));
    for (const char* stale : {"k_chunk_2", "k_chunk_3", "k_chunk_4", "k"}) EXPECT_FALSE(keychain.has(stale)) << stale;
    EXPECT_EQ(store.get_secret_json("k").value_or(Json()), two);

    // Going back to a whole value must remove the count item above all, since a reader that finds
    // a valid count takes the chunks instead.
    Json short_value = {{"password", "p"}};
    ASSERT_TRUE(store.store_secret_json("k", short_value));
    EXPECT_EQ(keychain.bytes_of("k"), R"({"password":"p"})");
    for (const char* gone : {"k_chunks", "k_chunk_0", "k_chunk_1"}) EXPECT_FALSE(keychain.has(gone)) << gone;
    EXPECT_EQ(store.get_secret_json("k").value_or(Json()), short_value);

    store.delete_credential("k");
    EXPECT_FALSE(keychain.has("k"));
    // Deleting a key that is already gone, or was never stored, must return normally.
    store.delete_credential("k");
    store.delete_credential("never-stored");
}

// What a reader makes of the count item beside a whole value and two chunks.
TEST(CredentialValues, OnlyAnUnsignedDecimalCountSelectsTheChunks) {
    struct Case {
        const char* count;
        std::string expected; // the JSON text read, or the start of the error
    };
    // "+2" is accepted as 2. "two", "-2" and " 2" are not unsigned numbers, so the whole value is
    // read. "0" is a valid count: it selects the chunks, joins none of them and fails because
    // empty text is not JSON.
    const Case cases[] = {
        {"2", R"({"from":"chunks"})"}, {"+2", R"({"from":"chunks"})"}, {"two", R"({"from":"whole"})"},
        {"-2", R"({"from":"whole"})"}, {" 2", R"({"from":"whole"})"},  {"0", "Credential error: Invalid secret blob: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        PrefixedKeychain keychain("count");
        ASSERT_TRUE(keychain.write("k", R"({"from":"whole"})"));
        // Neither chunk is valid JSON alone; joined they read {"from":"chunks"}, so the result
        // shows which form was chosen.
        ASSERT_TRUE(keychain.write("k_chunk_0", R"({"from":)"));
        ASSERT_TRUE(keychain.write("k_chunk_1", R"("chunks"})"));
        ASSERT_TRUE(keychain.write("k_chunks", c.count));
        auto read = CredentialStore(keychain).get_secret_json("k");
        if (read) {
            EXPECT_EQ(read->dump(), c.expected);
        } else {
            EXPECT_EQ(read.error().display().rfind(c.expected, 0), 0u) << read.error().display();
        }
    }
}

TEST(CredentialValues, ChunksCutInsideACharacterJoinAgainButJoinedBytesMustBeUtf8) {
    PrefixedKeychain keychain("utf8");
    CredentialStore store(keychain);
    // "é" is two bytes; the 100,000th byte splits it.
    Json value = std::string(99'998, 'a') + "é" + std::string(10, 'b');
    // The opening quote and 99,998 letters take 99,999 bytes, so the first byte of "é" ends chunk
    // 0 and its second byte starts chunk 1. Checking each chunk for UTF-8 by itself would refuse
    // this valid value.
    ASSERT_TRUE(store.store_secret_json("k", value));
    EXPECT_EQ(store.get_secret_json("k").value_or(Json()), value);

    // Chunk 0 still ends in half a character, and 0xff cannot complete it.
    ASSERT_TRUE(keychain.write("k_chunk_1", "\xff"));
    auto broken = store.get_secret_json("k");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display().rfind("Credential error: Invalid UTF-8 in chunked credential: ", 0), 0u)
        << broken.error().display();

    // Storing a short value first brings the key back to the single-item form; with the chunks
    // still there, the bytes planted next would not be the ones read.
    ASSERT_TRUE(store.store_secret_json("k", Json("short")));
    ASSERT_TRUE(keychain.write("k", "\"\xff\""));
    EXPECT_EQ(store.get_secret_json("k").error().display(), "Credential error: Data is not UTF-8 encoded");
}

TEST(CredentialValues, MissingAndMalformedSecrets) {
    PrefixedKeychain keychain("missing");
    CredentialStore store(keychain);
    EXPECT_EQ(store.get_secret_json("absent").error().display(),
              "Credential error: No matching entry found in secure storage");
    ASSERT_TRUE(keychain.write("k", "not json"));
    EXPECT_EQ(store.get_secret_json("k").error().display().rfind("Credential error: Invalid secret blob: ", 0), 0u);
    // A lone 0xff cannot be written as JSON. The value must be turned into text before the
    // keychain is touched, or the old item would be lost.
    auto unwritable = store.store_secret_json("k", Json(std::string("\xff")));
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().display().rfind("Credential error: Failed to serialize secrets: ", 0), 0u);
    EXPECT_EQ(keychain.bytes_of("k"), "not json") << "nothing stored when the value cannot be written";
}

// Writers of one key each store a three-chunk value of their own letter
// while a reader reads: every read and the final value must be one
// writer's value whole, never chunks of two.
TEST(CredentialValues, ConcurrentWritersOfOneKeyNeverMixTheirChunks) {
    PrefixedKeychain keychain("writers");
    CredentialStore store(keychain);
    // Cut into 100,000, 100,000 and 50,001 bytes, so a mix of two writers' chunks would show as a
    // change of letter.
    const std::size_t length = 250'001;
    ASSERT_TRUE(store.store_secret_json("k", string_of_length(length, 'z')));

    // Accepts a string of the right length, less the two quotes, made of one repeated letter. The
    // length is compared first, so front() is not called on an empty string.
    auto whole = [&](const Json& value) {
        if (!value.is_string()) return false;
        const auto& text = value.get_ref<const std::string&>();
        return text.size() == length - 2 && text.find_first_not_of(text.front()) == std::string::npos;
    };
    std::vector<std::thread> threads;
    // Raised from several threads at once, hence atomic; they are checked on the main thread after
    // the joins.
    std::atomic<int> failures{0}, torn_reads{0};
    // The letter is captured by copy because the loop goes on changing it while the threads run.
    for (char letter = 'a'; letter < 'a' + 6; ++letter)
        threads.emplace_back([&, letter] {
            for (int round = 0; round < 3; ++round)
                if (!store.store_secret_json("k", string_of_length(length, letter))) ++failures;
        });
    // The key already holds the "z" value, so a read that finds nothing is as wrong as a mixed one
    // and is counted with it.
    threads.emplace_back([&] {
        for (int round = 0; round < 12; ++round) {
            auto read = store.get_secret_json("k");
            if (!read || !whole(*read)) ++torn_reads;
        }
    });
    for (auto& t : threads) t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn_reads.load(), 0);
    auto last = store.get_secret_json("k");
    ASSERT_TRUE(last);
    EXPECT_TRUE(whole(*last));
    // "z" was only the starting value, so finding it here would mean that no writer's value was
    // kept.
    EXPECT_NE(last->get<std::string>().front(), 'z');
    EXPECT_EQ(keychain.bytes_of("k_chunks"), "3");
    EXPECT_FALSE(keychain.has("k_chunk_3"));
    EXPECT_FALSE(keychain.has("k"));
}

} // namespace
} // namespace quillmoor::cloud::credentials
