/*
 * Builds a preview of a deck's first slides with their notes, and its JSON form. presentation_text
 * lists the member names, sorts the slides by number and cuts the list to the limit. It then reads
 * those slides and the notes pages of the same numbers in one pass, and puts the results together
 * in slide order. A shown slide that cannot be read fails the whole preview, while a notes page
 * that cannot be read is just left out.
 */
#include "previews/office/presentation.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "previews/office/numbering.hpp"
#include "previews/office/office_package.hpp"
#include "previews/office/paragraph_text.hpp"
#include "previews/office/size_guard.hpp"
#include "previews/office/slide_shapes.hpp"
#include "support/utf8.hpp"

namespace quillmoor::previews::office {

namespace {

constexpr std::string_view SLIDE_PREFIX = "ppt/slides/slide";
constexpr std::string_view NOTES_PREFIX = "ppt/notesSlides/notesSlide";

// The name is kept beside the number because different names can give the same number:
// "slide1.xml" and "slide01.xml" are both 1.
struct NumberedMember {
    std::uint64_t number;
    std::string name;
};

struct PackageMembers {
    std::vector<NumberedMember> slides, notes;
};

PackageMembers numbered_members(const std::vector<std::string>& names) {
    PackageMembers members;
    for (const auto& name : names) {
        if (auto n = member_number(name, SLIDE_PREFIX))
            members.slides.push_back({*n, name});
        else if (auto m = member_number(name, NOTES_PREFIX))
            members.notes.push_back({*m, name});
    }
    // Sorting by number puts slide10 after slide2, which sorting by name would not; equal numbers
    // keep their listing order. Notes stay unsorted because they are only looked up by number.
    std::stable_sort(members.slides.begin(), members.slides.end(),
                     [](const NumberedMember& a, const NumberedMember& b) { return a.number < b.number; });
    return members;
}

// The notes text of one notes page, prompts left out; none when nothing remains.
std::optional<std::string> notes_text(ZipMember& member) {
    std::string joined;
    ParagraphText reader([&](std::string_view paragraph) {
        // The prompt may stand anywhere in the paragraph, and the whole paragraph is dropped with
        // it.
        if (is_notes_boilerplate(paragraph)) return;
        if (!joined.empty()) joined += "\n";
        joined += paragraph;
    });
    if (!read_member_xml(member, reader)) return std::nullopt;
    // Also reached when the XML broke off, so the notes up to the fault are kept, including the
    // paragraph under way.
    reader.finish();
    auto trimmed = support::utf8::trim_white_space(joined);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::expected<EnrichedSlide, std::string> read_slide(std::uint64_t number, ZipMember& member) {
    SlideShapeReader reader;
    // Malformed XML is not an error here: the shapes closed before the fault still make up the
    // slide, and a shape left open is lost.
    if (auto read = read_member_xml(member, reader); !read)
        return std::unexpected(fmt::format("Cannot read slide {} content: {}", number, read.error()));
    return assemble_slide(number, reader.take());
}

// What the pass over the package found for the slides shown: each slide by
// its member name, and the notes by slide number.
struct ShownSlides {
    std::unordered_map<std::string, std::expected<EnrichedSlide, std::string>> slides;
    std::unordered_map<std::uint64_t, std::string> notes;
};

// Reads the shown slides and their notes pages, and nothing else, in one
// pass: a deck of many notes pages costs one reading of its directory.
std::expected<ShownSlides, std::string> read_shown(const ZipPackage& package, std::span<const NumberedMember> shown,
                                                   const std::vector<NumberedMember>& notes_pages,
                                                   std::stop_token stop) {
    std::unordered_map<std::string, std::uint64_t> slide_numbers;
    std::unordered_set<std::uint64_t> shown_numbers;
    for (const auto& slide : shown) {
        slide_numbers.emplace(slide.name, slide.number);
        shown_numbers.insert(slide.number);
    }
    std::unordered_map<std::string, std::uint64_t> notes_numbers;
    // Notes are matched to slides by number alone, so notesSlide3.xml goes with slide3.xml; pages
    // of slides past the limit are not read.
    for (const auto& page : notes_pages)
        if (shown_numbers.contains(page.number)) notes_numbers.emplace(page.name, page.number);
    ShownSlides found;
    auto wanted = [&](std::string_view name) {
        std::string key(name);
        return slide_numbers.contains(key) || notes_numbers.contains(key);
    };
    // Relies on being called only for names that `wanted` accepts: a name that is not a slide must
    // be in notes_numbers, or at() throws.
    auto visit = [&](std::string_view name,
                     std::expected<ZipMember, std::string> member) -> std::expected<void, std::string> {
        std::string key(name);
        if (auto slide = slide_numbers.find(key); slide != slide_numbers.end()) {
            // A slide's failure is stored instead of ending the pass, so presentation_text reports
            // the first one in slide order, whatever order the members are read in.
            if (!member)
                found.slides.insert_or_assign(
                    key, std::unexpected(fmt::format("Cannot read slide {}: {}", slide->second, member.error())));
            else
                found.slides.insert_or_assign(key, read_slide(slide->second, *member));
        } else if (member) {
            // A page with no text left adds no entry, which later leaves the slide's notes empty.
            // If two pages share a number, the one visited last wins.
            if (auto text = notes_text(*member)) found.notes[notes_numbers.at(key)] = std::move(*text);
        }
        return {};
    };
    // Failures of single members are already recorded by `visit`, so an error here concerns the
    // pass itself and discards everything found.
    if (auto read = package.read_members(wanted, visit, stop); !read) return std::unexpected(read.error());
    return found;
}

} // namespace

bool is_notes_boilerplate(std::string_view text) {
    std::string lower = support::utf8::to_lower_utf8(text);
    return lower.find("click to add notes") != std::string::npos ||
           lower.find("click to add text") != std::string::npos;
}

std::optional<std::uint64_t> member_number(std::string_view name, std::string_view prefix) {
    // The length check keeps prefix and suffix from overlapping, so the subtraction below cannot
    // wrap around.
    if (!name.starts_with(prefix) || !name.ends_with(".xml") || name.size() < prefix.size() + 4) return std::nullopt;
    // "ppt/slides/slide12.xml" has 22 characters and a prefix of 16, which leaves 2 for the
    // number: "12". With nothing or a non-digit in between, as in "slide.xml", the result is none.
    return read_unsigned<std::uint64_t>(name.substr(prefix.size(), name.size() - prefix.size() - 4));
}

std::expected<PresentationPreviewResponse, std::string>
presentation_text(const ZipPackage& package, std::optional<std::uint64_t> max_slides, std::stop_token stop) {
    auto names = package.member_names();
    if (!names) return std::unexpected("Cannot read presentation: " + names.error());
    auto members = numbered_members(*names);

    PresentationPreviewResponse response;
    response.total_slides = members.slides.size();
    std::uint64_t limit = max_slides.value_or(DEFAULT_MAX_SLIDES);
    // With 60 slides and no number given, 50 are shown and this is true; a limit of 0 shows none
    // and still reports the total.
    response.truncated = limit < response.total_slides;
    // first() must not be asked for more than the span holds, hence the minimum. The span borrows
    // from `members`, which has to outlive it.
    auto shown = std::span<const NumberedMember>(members.slides)
                     .first(static_cast<std::size_t>(std::min<std::uint64_t>(limit, members.slides.size())));
    auto found = read_shown(package, shown, members.notes, stop);
    if (!found) return std::unexpected("Cannot read presentation: " + found.error());
    for (const auto& member : shown) {
        auto slide = found->slides.find(member.name);
        // Reached when a listed slide was not delivered by the pass, so a gap is reported instead
        // of being skipped silently.
        if (slide == found->slides.end())
            return std::unexpected(
                fmt::format("Cannot read slide {}: {} is not in the package", member.number, member.name));
        if (!slide->second) return std::unexpected(slide->second.error());
        // Copied, not moved: if a name were listed twice, both entries would look up the same
        // stored slide.
        EnrichedSlide read = *slide->second;
        if (auto notes = found->notes.find(read.slide_number); notes != found->notes.end()) read.notes = notes->second;
        response.slides.push_back(std::move(read));
    }
    return response;
}

std::expected<PresentationPreviewResponse, std::string>
presentation_text_blocking(const std::string& path, std::optional<std::uint64_t> max_slides, std::stop_token stop) {
    auto package = open_office_package(path, DOCUMENT_SIZE_LIMIT, "Presentation", "presentation");
    if (!package) return std::unexpected(package.error());
    return presentation_text(*package, max_slides, stop);
}

// The JSON library finds these overloads through the argument's type, so they must stay in the
// namespace of the types. The vectors `body` and `slides` are converted element by element through
// them.
void to_json(nlohmann::ordered_json& j, const SlideParagraph& paragraph) {
    j = nlohmann::ordered_json{{"text", paragraph.text}, {"level", paragraph.level}};
}

void to_json(nlohmann::ordered_json& j, const EnrichedSlide& slide) {
    // An absent value is written as null, so a slide object has the same five keys whether or not
    // it has a title or notes.
    auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
    j = nlohmann::ordered_json{{"slideNumber", slide.slide_number},
                               {"title", optional(slide.title)},
                               {"subtitle", optional(slide.subtitle)},
                               {"body", slide.body},
                               {"notes", optional(slide.notes)}};
}

void to_json(nlohmann::ordered_json& j, const PresentationPreviewResponse& response) {
    j = nlohmann::ordered_json{
        {"slides", response.slides}, {"totalSlides", response.total_slides}, {"truncated", response.truncated}};
}

} // namespace quillmoor::previews::office
