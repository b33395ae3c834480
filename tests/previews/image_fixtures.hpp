#pragma once

#include <string>
#include <utility>

namespace quillmoor::testing {

// Small generated images and documents for the thumbnail tests.
void write_image(const std::string& path, int width, int height, const char* type /* "png", "jpeg" */);
void write_pdf(const std::string& path, int pages, double width_points, double height_points);

// The width and height of an image file, or {0, 0} when it cannot be read.
std::pair<int, int> image_size(const std::string& path);

// The type GdkPixbuf recognises a file as ("png"), or "" when none.
std::string image_type(const std::string& path);

// Writes an executable shell script and answers its path.
std::string write_script(const std::string& path, const std::string& body);

} // namespace quillmoor::testing
