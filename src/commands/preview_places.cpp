/*
 * Pairs the data folder with the helper's location; a helper that cannot be located is carried
 * along as error text.
 */
#include "commands/preview_places.hpp"

#include "previews/thumbnails/shell_thumbnail.hpp"
#include "support/dirs.hpp"

namespace quillmoor::commands {

PreviewPlaces default_preview_places() {
    return {support::dirs::app_data_dir(), previews::thumbnails::helper_beside_executable()};
}

} // namespace quillmoor::commands
