#include "support/wildmatch.hpp"

#include <cctype>
#include <cstddef>

namespace quillmoor::support {

namespace {

// NoMatch lets a "*" further out try a longer span; the two abort results stop
// that search early when no longer span can help, which keeps matching fast.
// ContinueAtSlash: a single "*" took one path segment and matching goes on at "/".
enum class Outcome { Match, NoMatch, AbortAll, AbortToDoubleStar, ContinueAtSlash };

constexpr std::string_view GLOB_SPECIAL = "*?[\\";

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    unsigned char at(std::size_t k) const { return k < s.size() ? static_cast<unsigned char>(s[k]) : '\0'; }
    unsigned char cur() const { return at(i); }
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

class Matcher {
public:
    explicit Matcher(SlashRule rule) : m_pathname(rule == SlashRule::PathSegments) {}
    Outcome run(Cursor p, Cursor t) const;

private:
    Outcome star(Cursor& p, Cursor& t, std::size_t pattern_start) const;
    Outcome bracket(Cursor& p, unsigned char c) const;
    bool m_pathname;
};

// "[...]": on return p rests on the closing "]".
Outcome Matcher::bracket(Cursor& p, unsigned char c) const {
    unsigned char pc = p.at(++p.i);
    bool negated = pc == '!' || pc == '^';
    if (negated) pc = p.at(++p.i);
    unsigned char prev = 0;
    bool matched = false;
    do {
        if (pc == '\0') return Outcome::AbortAll;
        if (pc == '\\') {
            pc = p.at(++p.i);
            if (pc == '\0') return Outcome::AbortAll;
            matched |= c == pc;
        } else if (pc == '-' && prev && p.at(p.i + 1) && p.at(p.i + 1) != ']') {
            pc = p.at(++p.i);
            if (pc == '\\' && (pc = p.at(++p.i)) == '\0') return Outcome::AbortAll;
            matched |= c >= prev && c <= pc;
            pc = 0;
        } else if (pc == '[' && p.at(p.i + 1) == ':') {
            std::size_t name_start = p.i + 2, k = name_start;
            while (p.at(k) && p.at(k) != ']') ++k;
            if (!p.at(k)) return Outcome::AbortAll;
            if (k == name_start || p.at(k - 1) != ':') {
                matched |= c == '['; // no ":]": a plain "["
            } else {
                bool known = false;
                matched |= class_holds(p.s.substr(name_start, k - 1 - name_start), c, known);
                if (!known) return Outcome::AbortAll;
                p.i = k;
                pc = 0;
            }
        } else {
            matched |= c == pc;
        }
        prev = pc;
        pc = p.at(++p.i);
    } while (pc != ']');
    if (matched == negated || (m_pathname && c == '/')) return Outcome::NoMatch;
    return Outcome::Match;
}

// "*" or "**" at p: the outcome of the whole remaining match, or ContinueAtSlash
// with p and t both resting on a "/".
Outcome Matcher::star(Cursor& p, Cursor& t, std::size_t pattern_start) const {
    bool match_slash = !m_pathname;
    if (p.at(++p.i) == '*') {
        std::size_t before = p.i - 1;
        while (p.at(++p.i) == '*') {}
        bool starts_segment = before == pattern_start || p.at(before - 1) == '/';
        unsigned char next = p.cur();
        if (starts_segment && (next == '\0' || next == '/' || (next == '\\' && p.at(p.i + 1) == '/'))) {
            if (next == '/' && run(Cursor{p.s, p.i + 1}, t) == Outcome::Match) return Outcome::Match;
            match_slash = true;
        } else {
            match_slash = !m_pathname;
        }
    }
    if (p.cur() == '\0') {
        if (!match_slash && t.s.find('/', t.i) != std::string_view::npos) return Outcome::NoMatch;
        return Outcome::Match;
    }
    if (!match_slash && p.cur() == '/') {
        auto slash = t.s.find('/', t.i);
        if (slash == std::string_view::npos) return Outcome::NoMatch;
        t.i = slash;
        return Outcome::ContinueAtSlash;
    }
    for (unsigned char tc = t.cur(); tc != '\0'; tc = t.at(++t.i)) {
        unsigned char literal = p.cur();
        if (GLOB_SPECIAL.find(static_cast<char>(literal)) == std::string_view::npos) {
            while ((tc = t.cur()) != '\0' && (match_slash || tc != '/') && tc != literal) ++t.i;
            if (tc != literal) return Outcome::NoMatch;
        }
        Outcome rest = run(p, t);
        if (rest != Outcome::NoMatch) {
            if (!match_slash || rest != Outcome::AbortToDoubleStar) return rest;
        } else if (!match_slash && tc == '/') {
            return Outcome::AbortToDoubleStar;
        }
    }
    return Outcome::AbortAll;
}

Outcome Matcher::run(Cursor p, Cursor t) const {
    constexpr std::size_t pattern_start = 0;
    for (; p.cur() != '\0'; ++p.i, ++t.i) {
        unsigned char pc = p.cur();
        unsigned char tc = t.cur();
        if (tc == '\0' && pc != '*') return Outcome::AbortAll;
        switch (pc) {
        case '\\':
            pc = p.at(++p.i);
            if (tc != pc) return Outcome::NoMatch;
            break;
        case '?':
            if (m_pathname && tc == '/') return Outcome::NoMatch;
            break;
        case '*': {
            Outcome o = star(p, t, pattern_start);
            if (o != Outcome::ContinueAtSlash) return o;
            break; // the loop steps over both "/"
        }
        case '[': {
            Outcome o = bracket(p, tc);
            if (o != Outcome::Match) return o;
            break;
        }
        default:
            if (tc != pc) return Outcome::NoMatch;
        }
    }
    return t.cur() == '\0' ? Outcome::Match : Outcome::NoMatch;
}

} // namespace

bool wildmatch(std::string_view pattern, std::string_view text, SlashRule rule) {
    return Matcher(rule).run(Cursor{pattern}, Cursor{text}) == Outcome::Match;
}

} // namespace quillmoor::support
