// Arbitrary bytes through the text readers: the UTF-8 module (decoded text
// is valid, trimming and case changes keep it valid), strict JSON (a parse
// either fails with a message or gives a value that writes and reads back)
// and the text preview of a file holding them (its answer within twice the
// limit once written).

#include "fuzz_support.hpp"
#include "previews/text/text_preview.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace utf8 = support::utf8;

namespace {

constexpr std::uint64_t PREVIEW_LIMIT = 1024;

void check_utf8(std::string_view bytes) {
    auto lossy = utf8::lossy_utf8(bytes);
    require(utf8::is_valid_utf8(lossy));
    require(utf8::is_valid_utf8(utf8::to_valid_utf8(bytes)));
    require(utf8::is_valid_utf8(utf8::to_lower_utf8(lossy)));
    require(utf8::is_valid_utf8(utf8::swap_case(lossy)));
    auto trimmed = utf8::trim_white_space(lossy);
    require(utf8::is_valid_utf8(trimmed) && trimmed.size() <= lossy.size());
    require(utf8::floor_char_boundary(lossy, lossy.size() / 2) <= lossy.size() / 2);
    require(utf8::scalar_count(lossy) <= lossy.size());
}

void check_json(std::string_view bytes) {
    auto parsed = support::json::parse_strict(bytes);
    if (!parsed) {
        require(!parsed.error().empty());
        return;
    }
    auto written = parsed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto again = support::json::parse_strict(written);
    require(again.has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = fuzzing::as_text(data, size);
    check_utf8(bytes);
    check_json(bytes);
    fuzzing::CaseFolder folder;
    auto preview = previews::text::read_text_file_preview(folder.write("in.txt", bytes), PREVIEW_LIMIT);
    require(preview.has_value());
    require(nlohmann::ordered_json(*preview).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() <=
            2 * PREVIEW_LIMIT + 64);
    return 0;
}
