/*
 * Turns an Exec line into an argument list in two passes: split_exec_line cuts it into arguments
 * and removes the quotes, then expand_exec_line fills in each argument. Splitting comes first so
 * that a value with spaces or quotes in it stays one argument. The first failure ends the work and
 * no partial list is returned.
 */
#include "platform/desktop_exec_line.hpp"

#include <optional>

namespace quillmoor::platform {

namespace {

struct ExecArgument {
    // The text with its quotes already removed, which is why quoted has to remember them.
    std::string text;
    bool quoted = false;
};

bool exec_escapable_in_quotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::expected<std::vector<ExecArgument>, std::string> split_exec_line(const std::string& exec) {
    std::vector<ExecArgument> arguments;
    // Empty means no argument has begun, which differs from an empty argument: "" yields one, a
    // run of spaces yields none.
    std::optional<ExecArgument> current;
    bool in_quotes = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (in_quotes) {
            // A backslash before any other character is kept as it stands.
            if (c == '\\' && i + 1 < exec.size() && exec_escapable_in_quotes(exec[i + 1]))
                current->text += exec[++i];
            else if (c == '"')
                in_quotes = false;
            else
                current->text += c;
        } else if (c == ' ' || c == '\t') {
            if (current) arguments.push_back(std::move(*current));
            current.reset();
        } else {
            // Quotes may open in the middle of an argument: a"b c"d becomes the single argument ab
            // cd.
            if (!current) current.emplace();
            if (c == '"')
                in_quotes = current->quoted = true;
            else
                current->text += c;
        }
    }
    if (in_quotes) return std::unexpected(std::string("an unclosed quote"));
    if (current) arguments.push_back(std::move(*current));
    return arguments;
}

std::optional<std::string> exec_whole_field(const ExecArgument& argument, const FieldValues& values) {
    // A quoted "%i" is no field here; it goes on to exec_literal_text, which refuses it.
    if (argument.quoted || argument.text.size() != 2 || argument.text[0] != '%') return std::nullopt;
    switch (argument.text[1]) {
    case 'i': return values.input_path;
    case 'u': return values.input_uri;
    case 'o': return values.output_path;
    case 's': return values.size;
    default: return std::nullopt;
    }
}

// Only %% may stand inside an argument; a path spliced into other text could change its meaning.
std::expected<std::string, std::string> exec_literal_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both percent signs are consumed together, so "%%i" yields the literal text %i and not a
        // path.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        return std::unexpected("the field code in \"" + text + "\"");
    }
    return out;
}

} // namespace

std::expected<std::vector<std::string>, std::string> expand_exec_line(const std::string& exec,
                                                                      const FieldValues& values) {
    auto raw = split_exec_line(exec);
    if (!raw) return std::unexpected(raw.error());
    // A line that is empty or only blanks gets here.
    if (raw->empty()) return std::unexpected(std::string("no program"));
    std::vector<std::string> argv;
    for (const auto& argument : *raw) {
        if (auto field = exec_whole_field(argument, values)) {
            argv.push_back(*field);
            continue;
        }
        auto text = exec_literal_text(argument.text);
        if (!text) return std::unexpected(text.error());
        argv.push_back(*text);
    }
    return argv;
}

} // namespace quillmoor::platform
