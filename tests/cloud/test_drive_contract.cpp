// Which form of an item reference each provider addresses: the catalogue
// hands over a path and an id, and a wrong pick sends a request about
// another item (or the root) without any error.

#include <gtest/gtest.h>

#include "cloud/drive/providers.hpp"

namespace quillmoor::cloud::drive {
namespace {

using models::source::CloudProvider;

TEST(DriveContract, EachProviderAddressesItsOwnFormAndFallsBackOnTheOther) {
    struct Case {
        CloudProvider provider;
        ItemRef item;
        const char* address;
    } cases[] = {
        {CloudProvider::Dropbox, ItemRef{"/Docs/a.txt", "id:a"}, "/Docs/a.txt"},
        {CloudProvider::Dropbox, ItemRef::with_id("id:a"), "id:a"},
        {CloudProvider::Dropbox, ItemRef{"", "root"}, ""},
        {CloudProvider::Dropbox, ItemRef::at_path("/Docs"), "/Docs"},
        {CloudProvider::OneDrive, ItemRef{"/Docs/a.txt", "01ABC"}, "01ABC"},
        {CloudProvider::OneDrive, ItemRef::at_path("/Docs"), "/Docs"},
        {CloudProvider::OneDrive, ItemRef{"/", "root"}, "root"},
    };
    for (const auto& c : cases) {
        const Provider& provider = provider_for(c.provider);
        EXPECT_EQ(provider.address_of(c.item), c.address) << provider.name() << " " << c.item.path;
        // The text handed to the interface names the same item when it comes back.
        EXPECT_EQ(provider.address_of(provider.ref_of(c.address)), c.address) << provider.name();
    }
    EXPECT_EQ(provider_for(CloudProvider::Dropbox).name(), "Dropbox");
    EXPECT_EQ(provider_for(CloudProvider::OneDrive).name(), "OneDrive");
}

TEST(DriveContract, OnlyDropboxLinksWithoutAToken) {
    ItemRef item{"/A b/c#d.txt", "01ABC"};
    EXPECT_EQ(provider_for(CloudProvider::Dropbox).link_without_token(item),
              "https://www.dropbox.com/home/A%20b/c%23d.txt");
    EXPECT_FALSE(provider_for(CloudProvider::OneDrive).link_without_token(item));
}

} // namespace
} // namespace quillmoor::cloud::drive
