#pragma once

// Reading the large answers of the cloud providers (change pages, listings,
// search pages) with simdjson's on-demand parser, at the speed of the wire.
// A quick read takes only text that the strict layer (support/json.hpp)
// takes too, and makes the same record of it: it visits every value, so
// invalid text anywhere, a member given twice in any object and nesting past
// the bound all stop it. Whatever it does not take, a fault or merely a shape
// it does not expect, it answers "not read", and the caller hands the text to
// the strict layer, whose verdict and message then stand.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <simdjson.h>

#include "support/json_watch.hpp"

namespace quillmoor::cloud::page_reader {

using Value = simdjson::ondemand::value;

// The member names of one object read so far, to notice one given twice.
class SeenKeys {
public:
    // False when `key` was seen before. The view must outlive the set.
    bool add(std::string_view key);

private:
    // Objects of pages hold a few names, kept here without allocating; past
    // this many a hash set keeps a large object linear.
    static constexpr std::size_t FEW = 16;
    std::array<std::string_view, FEW> m_few;
    std::size_t m_count = 0;
    std::unordered_set<std::string_view> m_many;
};

// A member's name as it stands in the text, when it holds no escape: names
// with escapes are left to the strict layer, which compares them unescaped.
std::optional<std::string_view> plain_key(const simdjson::ondemand::raw_json_string& key);

// Visits a value nobody reads, checking all of it; `depth` counts the
// containers around it.
bool skip_checked(Value value, int depth);

// A string; null and other types are not read.
bool read_string(Value value, std::optional<std::string>& out);
// The same as a view into the parser's buffer, valid until the parser
// reads its next document.
bool read_string_view(Value value, std::optional<std::string_view>& out);
bool read_nullable_string_view(Value value, std::optional<std::string_view>& out);
// A string or null (absent).
bool read_nullable_string(Value value, std::optional<std::string>& out);
// An integer from 0 to 2^64 - 1.
bool read_u64(Value value, std::optional<std::uint64_t>& out);
// Such an integer or null (absent).
bool read_nullable_u64(Value value, std::optional<std::uint64_t>& out);
bool read_bool(Value value, std::optional<bool>& out);
// True when the value is null, which it then consumes.
bool take_null(Value value);

// Calls `member(key, value)` for each member of an object, in text order,
// refusing a name given twice.
template <class Member> bool read_members(simdjson::ondemand::object object, Member&& member) {
    SeenKeys seen;
    for (auto field : object) {
        if (field.error()) return false;
        auto key = plain_key(field.value_unsafe().key());
        if (!key || !seen.add(*key)) return false;
        Value value = field.value_unsafe().value();
        if (!member(*key, value)) return false;
    }
    return true;
}

// The same for an object value; `depth` counts the containers around it,
// so its members lie at depth + 1.
template <class Member> bool read_object(Value value, int depth, Member&& member) {
    simdjson::ondemand::object object;
    if (depth + 1 >= support::json::MAX_NESTING_DEPTH || value.get_object().get(object)) return false;
    return read_members(object, member);
}

// Calls `element(value)` for each element of an array.
template <class Element> bool read_elements(simdjson::ondemand::array array, Element&& element) {
    for (auto item : array) {
        Value one;
        if (item.get(one) || !element(one)) return false;
    }
    return true;
}

template <class Element> bool read_array(Value value, int depth, Element&& element) {
    simdjson::ondemand::array array;
    if (depth + 1 >= support::json::MAX_NESTING_DEPTH || value.get_array().get(array)) return false;
    return read_elements(array, element);
}

// The same for the long list of a page, whose records `element` adds to
// `list`: room for them all is made first, since moving the records each
// time the list grows would cost more than reading them.
template <class T, class Element> bool read_list(Value value, int depth, std::vector<T>& list, Element&& element) {
    simdjson::ondemand::array array;
    std::size_t count = 0;
    if (depth + 1 >= support::json::MAX_NESTING_DEPTH || value.get_array().get(array) ||
        array.count_elements().get(count))
        return false;
    list.reserve(list.size() + count);
    return read_elements(array, element);
}

// The parser of this thread, kept so that its buffers serve the next page.
// It grows to the largest text it has read, so a page's long list is read
// in runs of elements (read_split_document) rather than as one document.
simdjson::ondemand::parser& thread_parser();

// `text` with the padding the parser reads past its end: in place when its
// buffer has that room to spare, as an answer the HTTP client collected to
// its announced length has, else a copy in a buffer of this thread kept for
// the next page (a fresh one per page would cost more in page faults than
// the reading itself).
simdjson::padded_string_view padded(const std::string& text);

// Reads text whose root is an object, calling `member(key, value)` for each
// of its members (at depth 1); false unless all of the text was read.
template <class Member> bool read_document(const std::string& text, Member&& member) {
    simdjson::ondemand::document document;
    if (thread_parser().iterate(padded(text)).get(document)) return false;
    simdjson::ondemand::object root;
    if (document.get_object().get(root) || !read_members(root, member)) return false;
    // Past the root the parser reports "out of bounds" only when nothing follows it.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// The text of a page cut at its root members and at the elements of one
// list, without reading what lies between: each member and each run of
// elements is then read as a document of its own, so the parser's buffers
// are sized by a run rather than by the page (about the page's size again
// for a 45 MB page, and kept by the thread's parser), and a reader can stop
// between two elements. Views point into the page's text.
class PageSplit {
public:
    // The text of one run of elements: large enough that the parser's cost
    // per document is nothing beside the run's, small beside a large page.
    static constexpr std::size_t CHUNK_BYTES = 1 << 20;

    // `text` must outlive the split.
    explicit PageSplit(const std::string& text) : m_begin(text.data()), m_end(text.data() + text.size()) {}

    // Calls `member(key, value_text)` for each root member, in text order,
    // refusing a name with an escape or given twice; false unless the text
    // is one object and nothing but white space follows it. A false from
    // `member` stops the split.
    template <class Member> bool members(Member&& member) const {
        const char* at = m_begin;
        SeenKeys seen;
        for (Step step = open(at, m_end, '{', '}'); step != Step::Closed; step = after(at, m_end, '}')) {
            std::string_view key, value;
            if (step == Step::Fault || !root_key(at, m_end, key) || !seen.add(key) || !value_text(at, m_end, value) ||
                !member(key, value))
                return false;
        }
        return only_space(at, m_end);
    }

    // Calls `element(text)` for each element of the array `list`, a value
    // this split gave.
    template <class Element> bool elements(std::string_view list, Element&& element) const {
        const char* at = list.data();
        const char* end = at + list.size();
        for (Step step = open(at, end, '[', ']'); step != Step::Closed; step = after(at, end, ']')) {
            std::string_view value;
            if (step == Step::Fault || !value_text(at, end, value) || !element(value)) return false;
        }
        return at == end;
    }

    // The elements of the array `list`, a value this split gave, in runs of
    // about CHUNK_BYTES of text each (an element longer than that alone),
    // and how many they are; none when the text does not split.
    struct Chunks {
        std::vector<std::string_view> runs;
        std::size_t count = 0;
    };
    std::optional<Chunks> chunks(std::string_view list) const;

    // Calls `element(value)` for each element of one run that chunks()
    // gave, checked as read_document would check it.
    template <class Element> static bool read_run(std::string_view run, Element&& element) {
        simdjson::ondemand::document document;
        simdjson::ondemand::array elements;
        if (thread_parser().iterate(wrapped(run)).get(document) || document.get_array().get(elements) ||
            !read_elements(elements, element))
            return false;
        return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

    // Reads one root member's value, checked as read_document would:
    // `read(value)` takes it.
    template <class Read> static bool read_value_text(std::string_view text, Read&& read) {
        simdjson::ondemand::document document;
        simdjson::ondemand::array wrapper;
        if (thread_parser().iterate(wrapped(text)).get(document) || document.get_array().get(wrapper)) return false;
        std::size_t seen = 0;
        for (auto item : wrapper) {
            Value one;
            if (item.get(one) || ++seen > 1 || !read(one)) return false;
        }
        return seen == 1 && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

private:
    // What follows in a container: a value, its end, or a fault.
    enum class Step { Value, Closed, Fault };
    // At the container's opening character: past it and any white space.
    static Step open(const char*& at, const char* end, char opening, char closing);
    // After a value: past the comma and white space, or past the closing character.
    static Step after(const char*& at, const char* end, char closing);
    static bool only_space(const char* at, const char* end);
    // A member's name and the colon after it; only names without escapes.
    static bool root_key(const char*& at, const char* end, std::string_view& key);
    // The extent of the value at `at`, which it then stands past; its
    // content is left to the parser.
    static bool value_text(const char*& at, const char* end, std::string_view& value);
    static simdjson::padded_string_view wrapped(std::string_view value);

    const char* m_begin;
    const char* m_end;
};

// Reads text whose root is an object, calling `member(key, value)` for each
// of its members but `list`, and `element(value)` for each element of the
// array that member holds, which must be present; false unless all of the
// text was read. `records` is the list the elements' records go to: room
// for them all is made first, since a list that doubles as it grows would
// hold, while it moves, three times the records of a large page.
template <class T, class Member, class Element> bool read_split_document(const std::string& text, std::string_view list,
                                                                         std::vector<T>& records, Member&& member,
                                                                         Element&& element) {
    PageSplit split(text);
    bool listed = false;
    bool read = split.members([&](std::string_view key, std::string_view value) {
        if (key != list) return PageSplit::read_value_text(value, [&](Value v) { return member(key, v); });
        auto chunks = split.chunks(value);
        if (!chunks) return false;
        records.reserve(records.size() + chunks->count);
        for (auto run : chunks->runs)
            if (!PageSplit::read_run(run, element)) return false;
        return listed = true;
    });
    return read && listed;
}

// Calls `member(key, value)` for the members of the root object of `text`,
// leaving unread the values it does not read: a quick look at a page's
// position members that checks nothing else, made before the page is read.
// Only the members `wanted` names are parsed; views it is given end with
// the next document the parser reads.
template <class Wanted, class Member> void peek_root(const std::string& text, Wanted&& wanted, Member&& member) {
    PageSplit split(text);
    split.members([&](std::string_view key, std::string_view value) {
        if (wanted(key))
            PageSplit::read_value_text(value, [&](Value v) {
                member(key, v);
                return true;
            });
        return true;
    });
}

} // namespace quillmoor::cloud::page_reader
