/*
 * Switches without a default, so compilers can warn about an enumerator left out; a value outside
 * the cases still gets the Graph provider.
 */
#include "cloud/drive/providers.hpp"

#include "cloud/dropbox/drive.hpp"
#include "cloud/graph/drive.hpp"

namespace quillmoor::cloud::drive {

const Provider& provider_for(models::source::CloudProvider provider) {
    switch (provider) {
    case models::source::CloudProvider::Dropbox: return dropbox_api::dropbox_provider();
    case models::source::CloudProvider::OneDrive: return graph_api::graph_provider();
    }
    return graph_api::graph_provider();
}

} // namespace quillmoor::cloud::drive
