#include "support/wildmatch.hpp"

#include <array>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmoor::support {

namespace {

// The glob is run as a set of pattern positions that the text read so far can
// have reached, advanced one text character at a time. Nothing is ever tried
// again, so matching takes at most pattern length × text length steps however
// many stars the pattern holds (a backtracking matcher is exponential in
// repeated "**/").

enum class Kind { End, Literal, AnyChar, Class, Star, Folders };

// One element of the glob starting at a position, and where the next begins.
// Star: any run of characters ("/" only when `crosses`). Folders: a "**/"
// that starts a segment, matching nothing or anything ending in "/"; a run
// of them is one.
struct Step {
    Kind kind;
    std::size_t next;
    unsigned char literal;
    bool crosses;
};

struct ClassScan {
    bool valid = false;
    bool holds = false;
    std::size_t close = 0; // the position of the closing "]"
};

bool class_holds(std::string_view name, unsigned char c, bool& known) {
    known = true;
    if (name == "alnum") return std::isalnum(c);
    if (name == "alpha") return std::isalpha(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return std::iscntrl(c);
    if (name == "digit") return std::isdigit(c);
    if (name == "graph") return std::isgraph(c);
    if (name == "lower") return std::islower(c);
    if (name == "print") return std::isprint(c);
    if (name == "punct") return std::ispunct(c);
    if (name == "space") return std::isspace(c);
    if (name == "upper") return std::isupper(c);
    if (name == "xdigit") return std::isxdigit(c);
    known = false;
    return false;
}

unsigned char char_at(std::string_view s, std::size_t k) {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : '\0';
}

// Reads the "[...]" opening at `open` and says whether it holds `c`. Its
// extent and validity do not depend on `c`. A "]" right after the opening
// (or after "!"/"^") is a member, not the end.
ClassScan scan_class(std::string_view p, std::size_t open, unsigned char c) {
    std::size_t i = open + 1;
    unsigned char pc = char_at(p, i);
    bool negated = pc == '!' || pc == '^';
    if (negated) pc = char_at(p, ++i);
    unsigned char prev = 0;
    bool matched = false;
    do {
        if (pc == '\0') return {};
        if (pc == '\\') {
            pc = char_at(p, ++i);
            if (pc == '\0') return {};
            matched |= c == pc;
        } else if (pc == '-' && prev && char_at(p, i + 1) && char_at(p, i + 1) != ']') {
            pc = char_at(p, ++i);
            if (pc == '\\' && (pc = char_at(p, ++i)) == '\0') return {};
            matched |= c >= prev && c <= pc;
            pc = 0;
        } else if (pc == '[' && char_at(p, i + 1) == ':') {
            std::size_t name_start = i + 2, k = name_start;
            while (char_at(p, k) && char_at(p, k) != ']') ++k;
            if (!char_at(p, k)) return {};
            if (k == name_start || char_at(p, k - 1) != ':') {
                matched |= c == '['; // no ":]": a plain "["
            } else {
                bool known = false;
                matched |= class_holds(p.substr(name_start, k - 1 - name_start), c, known);
                if (!known) return {};
                i = k;
                pc = 0;
            }
        } else {
            matched |= c == pc;
        }
        prev = pc;
        pc = char_at(p, ++i);
    } while (pc != ']');
    return {.valid = true, .holds = matched != negated, .close = i};
}

// The end of the run of "*" starting at `i`.
std::size_t end_of_stars(std::string_view p, std::size_t i) {
    while (char_at(p, i) == '*') ++i;
    return i;
}

// "*" or "**" at `i`. A "**" spans folders only as a whole segment: at the
// start of the glob or after "/", and followed by "/" or the end.
Step star_at(std::string_view p, std::size_t i, bool pathname) {
    std::size_t end = end_of_stars(p, i);
    bool starts_segment = i == 0 || p[i - 1] == '/';
    if (end - i < 2 || !starts_segment) return {.kind = Kind::Star, .next = end, .literal = 0, .crosses = !pathname};
    unsigned char after = char_at(p, end);
    if (after == '/') {
        std::size_t next = end + 1;
        for (std::size_t more = end_of_stars(p, next); more - next >= 2 && char_at(p, more) == '/';
             more = end_of_stars(p, next))
            next = more + 1;
        return {.kind = Kind::Folders, .next = next, .literal = 0, .crosses = true};
    }
    if (after == '\0' || (after == '\\' && char_at(p, end + 1) == '/'))
        return {.kind = Kind::Star, .next = end, .literal = 0, .crosses = true};
    return {.kind = Kind::Star, .next = end, .literal = 0, .crosses = !pathname};
}

Step step_at(std::string_view p, std::size_t i, bool pathname) {
    if (i >= p.size()) return {Kind::End, i, 0, false};
    switch (p[i]) {
    case '\\': return {Kind::Literal, i + 2, char_at(p, i + 1), false};
    case '?': return {Kind::AnyChar, i + 1, 0, false};
    case '[': return {Kind::Class, scan_class(p, i, 0).close + 1, 0, false};
    case '*': return star_at(p, i, pathname);
    default: return {Kind::Literal, i + 1, static_cast<unsigned char>(p[i]), false};
    }
}

// `count` values, held inline when few (short globs need no allocation).
template <class T, std::size_t INLINE> class SmallArray {
public:
    explicit SmallArray(std::size_t count) {
        if (count > INLINE) m_heap.resize(count);
        m_data = count > INLINE ? m_heap.data() : m_inline.data();
    }
    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

private:
    std::array<T, INLINE> m_inline;
    std::vector<T> m_heap;
    T* m_data;
};

// A set of pattern positions.
class Positions {
public:
    explicit Positions(std::size_t count) : m_words((count + 63) / 64), m_bits(m_words) { clear(); }

    void clear() {
        for (std::size_t w = 0; w < m_words; ++w) m_bits[w] = 0;
    }
    bool has(std::size_t i) const { return (m_bits[i / 64] >> (i % 64)) & 1u; }
    void add(std::size_t i) { m_bits[i / 64] |= std::uint64_t{1} << (i % 64); }
    bool empty() const {
        for (std::size_t w = 0; w < m_words; ++w)
            if (m_bits[w]) return false;
        return true;
    }
    template <class F> void for_each(F&& f) const {
        for (std::size_t w = 0; w < m_words; ++w)
            for (std::uint64_t bits = m_bits[w]; bits; bits &= bits - 1)
                f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    void copy_from(const Positions& other) {
        for (std::size_t w = 0; w < m_words; ++w) m_bits[w] = other.m_bits[w];
    }

private:
    std::size_t m_words;
    SmallArray<std::uint64_t, 4> m_bits;
};

class Matcher {
public:
    Matcher(std::string_view pattern, SlashRule rule)
        : m_p(pattern), m_pathname(rule == SlashRule::PathSegments), m_steps(pattern.size() + 1) {
        for (std::size_t i = 0;; i = m_steps[i].next) {
            if (!well_formed_at(i)) {
                m_well_formed = false;
                return;
            }
            m_steps[i] = step_at(m_p, i, m_pathname);
            if (m_steps[i].kind == Kind::End) return;
            if (m_steps[i].kind != Kind::Literal) {
                m_suffix_length = 0;
            } else if (m_suffix_length++ == 0) {
                m_suffix_start = i;
            }
        }
    }

    // An unclosed "[", an unknown class name or a trailing "\" makes the glob
    // match nothing.
    bool well_formed() const { return m_well_formed; }

    bool run(std::string_view text) const {
        // Literal ends are compared directly, which settles most globs
        // against most paths before any position set is made.
        std::size_t start = 0;
        for (; m_steps[start].kind == Kind::Literal; start = m_steps[start].next) {
            if (text.empty() || static_cast<unsigned char>(text.front()) != m_steps[start].literal) return false;
            text.remove_prefix(1);
        }
        if (m_steps[start].kind == Kind::End) return text.empty();
        if (!ends_with_suffix(text)) return false;

        Positions current(m_p.size() + 1), next(m_p.size() + 1);
        enter(current, start);
        for (char ch : text) {
            next.clear();
            auto c = static_cast<unsigned char>(ch);
            current.for_each([&](std::size_t i) { advance(i, c, next); });
            if (next.empty()) return false;
            current.copy_from(next);
        }
        return current.has(m_p.size());
    }

private:
    bool well_formed_at(std::size_t i) const {
        if (i >= m_p.size()) return true;
        if (m_p[i] == '\\') return i + 1 < m_p.size();
        return m_p[i] != '[' || scan_class(m_p, i, 0).valid;
    }

    // Whether the text ends with the literals that end the glob.
    bool ends_with_suffix(std::string_view text) const {
        if (text.size() < m_suffix_length) return false;
        std::size_t k = text.size() - m_suffix_length;
        for (std::size_t i = m_suffix_start; k < text.size(); i = m_steps[i].next, ++k)
            if (static_cast<unsigned char>(text[k]) != m_steps[i].literal) return false;
        return true;
    }

    // Reaches position `i` and every position a star there can skip to
    // without reading. Runs of "**/" are one step, so this is at most two.
    void enter(Positions& set, std::size_t i) const {
        for (;;) {
            const Step& s = m_steps[i];
            if (s.kind == Kind::Star && set.has(i)) return;
            set.add(i);
            if (s.kind != Kind::Star && s.kind != Kind::Folders) return;
            i = s.next;
        }
    }

    void advance(std::size_t i, unsigned char c, Positions& out) const {
        const Step& s = m_steps[i];
        switch (s.kind) {
        case Kind::End: return;
        case Kind::Literal:
            if (c == s.literal) enter(out, s.next);
            return;
        case Kind::AnyChar:
            if (!m_pathname || c != '/') enter(out, s.next);
            return;
        case Kind::Class:
            if (scan_class(m_p, i, c).holds && (!m_pathname || c != '/')) enter(out, s.next);
            return;
        case Kind::Star:
            if (s.crosses || c != '/') enter(out, i);
            return;
        case Kind::Folders:
            out.add(i); // still inside the folders it spans
            if (c == '/') enter(out, s.next);
            return;
        }
    }

    std::string_view m_p;
    bool m_pathname;
    bool m_well_formed = true;
    std::size_t m_suffix_start = 0;  // the first of the literals ending the glob
    std::size_t m_suffix_length = 0; // and their number
    SmallArray<Step, 48> m_steps;    // by the position each element starts at
};

} // namespace

bool wildmatch(std::string_view pattern, std::string_view text, SlashRule rule) {
    Matcher matcher(pattern, rule);
    return matcher.well_formed() && matcher.run(text);
}

} // namespace quillmoor::support
