#pragma once

// How a protocol describes itself to the add-source form, and how the same
// description splits submitted settings into stored configuration and secrets.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace quillmoor::network::types {

// Which input the form draws; in this order.
enum class FieldKind { Text, Number, Password, Select, Toggle, Path };

// "text", "number", "password", "select", "toggle" or "path".
std::string_view to_str(FieldKind kind);

// One choice of a select field: what is stored, then what is shown.
struct SelectOption {
    std::string value;
    std::string label;
};

// One input of the connection form.
struct ConnectionField {
    std::string key;
    std::string label;
    FieldKind kind = FieldKind::Text;
    bool required = false;
    std::optional<support::json::Json> default_value;
    std::optional<std::string> placeholder;
    // The value goes to the secret store, never into the catalogue.
    bool secret = false;
    std::vector<SelectOption> options;
};

// What the protocol can do.
struct ConnectorCapabilities {
    bool atomic_rename = false;
    bool server_side_copy = false;
    bool cursor_sync = false;
};

// The configuration object (for the catalogue) and the secrets object (for the secret store).
struct SegregatedSettings {
    support::json::Json config = support::json::Json::object();
    support::json::Json secrets = support::json::Json::object();
};

struct ProtocolDescriptor {
    std::string id;
    std::string display_name;
    std::vector<ConnectionField> fields;
    ConnectorCapabilities capabilities;

    // Copies each described key of `submitted` into the secrets or the
    // configuration by the field's secret flag; undescribed keys are
    // dropped. A URL's user information never stays in the configuration:
    // it moves to the "username" and "password" fields (see the source).
    static SegregatedSettings segregate_secrets(const ProtocolDescriptor& descriptor,
                                                const support::json::Json& submitted);
};

// Whether the form refuses to go on while the field is empty.
enum class Need { Required, Optional };

// The fields the protocols' tables are made of. A text field, with an
// example shown while it is empty and the value it starts with.
ConnectionField text_field(std::string key, std::string label, Need need,
                           std::optional<std::string> placeholder = std::nullopt,
                           std::optional<support::json::Json> default_value = std::nullopt);
// A required password whose value goes to the secret store.
ConnectionField secret_field(std::string key, std::string label);
// A switch that starts off.
ConnectionField toggle_field(std::string key, std::string label);

// The two switches that end every share's form: plain http allowed
// ("allow_insecure") and a self-signed certificate trusted, its key then
// pinned ("allow_untrusted_cert").
std::vector<ConnectionField> connection_trust_fields();

// The JSON forms, keys in the order the interface reads them; absent optional keys are left out.
void to_json(support::json::OrderedJson& j, const SelectOption& option);
void to_json(support::json::OrderedJson& j, const ConnectionField& field);
void to_json(support::json::OrderedJson& j, const ConnectorCapabilities& capabilities);
void to_json(support::json::OrderedJson& j, const ProtocolDescriptor& descriptor);

} // namespace quillmoor::network::types
