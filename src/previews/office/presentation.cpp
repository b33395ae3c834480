#include "previews/office/presentation.hpp"

#include <algorithm>
#include <unordered_map>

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
    std::stable_sort(members.slides.begin(), members.slides.end(),
                     [](const NumberedMember& a, const NumberedMember& b) { return a.number < b.number; });
    return members;
}

// The notes text of one notes page, prompts left out; none when nothing remains.
std::optional<std::string> notes_text(const ZipPackage& package, const std::string& name) {
    auto member = package.find(name);
    if (!member) return std::nullopt;
    std::string joined;
    ParagraphText reader([&](std::string_view paragraph) {
        if (is_notes_boilerplate(paragraph)) return;
        if (!joined.empty()) joined += "\n";
        joined += paragraph;
    });
    if (!read_member_xml(*member, reader)) return std::nullopt;
    reader.finish();
    auto trimmed = support::utf8::trim_white_space(joined);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::unordered_map<std::uint64_t, std::string> read_notes(const ZipPackage& package,
                                                          const std::vector<NumberedMember>& pages) {
    std::unordered_map<std::uint64_t, std::string> notes;
    for (const auto& page : pages)
        if (auto text = notes_text(package, page.name)) notes[page.number] = std::move(*text);
    return notes;
}

std::expected<EnrichedSlide, std::string> read_slide(const ZipPackage& package, const NumberedMember& slide) {
    auto member = package.find(slide.name);
    if (!member) return std::unexpected(fmt::format("Cannot read slide {}: {}", slide.number, member.error()));
    SlideShapeReader reader;
    if (auto read = read_member_xml(*member, reader); !read)
        return std::unexpected(fmt::format("Cannot read slide {} content: {}", slide.number, read.error()));
    return assemble_slide(slide.number, reader.take());
}

} // namespace

bool is_notes_boilerplate(std::string_view text) {
    std::string lower = support::utf8::to_lower_utf8(text);
    return lower.find("click to add notes") != std::string::npos ||
           lower.find("click to add text") != std::string::npos;
}

std::optional<std::uint64_t> member_number(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".xml") || name.size() < prefix.size() + 4) return std::nullopt;
    return read_unsigned<std::uint64_t>(name.substr(prefix.size(), name.size() - prefix.size() - 4));
}

std::expected<PresentationPreviewResponse, std::string>
presentation_text_blocking(const std::string& path, std::optional<std::uint64_t> max_slides) {
    auto package = open_office_package(path, DOCUMENT_SIZE_LIMIT, "Presentation", "presentation");
    if (!package) return std::unexpected(package.error());
    auto names = package->member_names();
    if (!names) return std::unexpected("Cannot read presentation: " + names.error());
    auto members = numbered_members(*names);
    auto notes = read_notes(*package, members.notes);

    PresentationPreviewResponse response;
    response.total_slides = members.slides.size();
    std::uint64_t limit = max_slides.value_or(DEFAULT_MAX_SLIDES);
    response.truncated = limit < response.total_slides;
    for (std::size_t i = 0; i < members.slides.size() && i < limit; ++i) {
        auto slide = read_slide(*package, members.slides[i]);
        if (!slide) return std::unexpected(slide.error());
        if (auto found = notes.find(slide->slide_number); found != notes.end()) slide->notes = found->second;
        response.slides.push_back(std::move(*slide));
    }
    return response;
}

void to_json(nlohmann::ordered_json& j, const SlideParagraph& paragraph) {
    j = nlohmann::ordered_json{{"text", paragraph.text}, {"level", paragraph.level}};
}

void to_json(nlohmann::ordered_json& j, const EnrichedSlide& slide) {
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
