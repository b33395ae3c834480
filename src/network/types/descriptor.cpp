/*
 * Uses one protocol description for two jobs: the to_json overloads write it out as JSON, and
 * segregate_secrets applies it to split submitted values into configuration and secrets. The split
 * first copies described keys by their secret flag, then moves user names and passwords out of
 * addresses in the configuration. The field builders make the entries such a description is
 * composed of, so a wrong secret flag set there would put a password into the configuration.
 */
#include "network/types/descriptor.hpp"

#include "network/types/url_user_info.hpp"

namespace quillmoor::network::types {

using support::json::Json;
using support::json::OrderedJson;

std::string_view to_str(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text: return "text";
    case FieldKind::Number: return "number";
    case FieldKind::Password: return "password";
    case FieldKind::Select: return "select";
    case FieldKind::Toggle: return "toggle";
    case FieldKind::Path: return "path";
    }
    return "text";
}

namespace {

const ConnectionField* field_named(const ProtocolDescriptor& descriptor, std::string_view key) {
    for (const auto& field : descriptor.fields)
        if (field.key == key) return &field;
    return nullptr;
}

// Fills the described field `key` with `value` unless the form already gave
// it a non-empty text: a value typed into its own field wins over the URL's.
void fill_from_url(const ProtocolDescriptor& descriptor, SegregatedSettings& out, std::string_view key,
                   const std::string& value) {
    const ConnectionField* field = field_named(descriptor, key);
    if (!field || value.empty()) return;
    Json& target = field->secret ? out.secrets : out.config;
    auto it = target.find(key);
    // A value that is missing, empty or not a string gives way. With "amy" typed as username and
    // "bob" in the URL, "amy" stays; with "" typed, "bob" is stored.
    if (it != target.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return;
    target[std::string(key)] = value;
}

// A password written into a server address would otherwise be stored in
// the catalogue in the clear. The address keeps its host and path; the user
// name and password go to the fields that hold them (the password one is
// secret). Parts with no field to take them are dropped, never stored.
void move_url_user_info(const ProtocolDescriptor& descriptor, SegregatedSettings& out) {
    for (const auto& field : descriptor.fields) {
        // A secret field's value sits in out.secrets, so anything in it that looks like an address
        // is left as typed.
        if (field.secret) continue;
        auto it = out.config.find(field.key);
        if (it == out.config.end() || !it->is_string()) continue;
        auto info = take_user_info(it->get_ref<const std::string&>());
        if (!info) continue;
        *it = info->url;
        // When two addresses carry a user name, the field listed first supplies it, since the
        // second then finds a non-empty text.
        fill_from_url(descriptor, out, "username", info->username);
        fill_from_url(descriptor, out, "password", info->password);
    }
}

} // namespace

ConnectionField text_field(std::string key, std::string label, Need need, std::optional<std::string> placeholder,
                           std::optional<Json> default_value) {
    // The initialiser is positional and follows ConnectionField's member order: key, label, kind,
    // required, default_value, placeholder, secret, options. Reordering the members means changing
    // all three builders.
    return ConnectionField{std::move(key),           std::move(label),       FieldKind::Text, need == Need::Required,
                           std::move(default_value), std::move(placeholder), false,           {}};
}

ConnectionField secret_field(std::string key, std::string label) {
    return ConnectionField{
        std::move(key), std::move(label), FieldKind::Password, true, std::nullopt, std::nullopt, true, {}};
}

ConnectionField toggle_field(std::string key, std::string label) {
    return ConnectionField{
        std::move(key), std::move(label), FieldKind::Toggle, false, Json(false), std::nullopt, false, {}};
}

std::vector<ConnectionField> connection_trust_fields() {
    return {toggle_field("allow_insecure", "Allow insecure HTTP"),
            toggle_field("allow_untrusted_cert", "Trust self-signed certificate")};
}

SegregatedSettings ProtocolDescriptor::segregate_secrets(const ProtocolDescriptor& descriptor, const Json& submitted) {
    SegregatedSettings out;
    // Anything but an object yields two empty objects, not an error.
    if (!submitted.is_object()) return out;
    for (const auto& field : descriptor.fields) {
        auto it = submitted.find(field.key);
        // A missing key is skipped: defaults are not filled in and required is not enforced here.
        if (it == submitted.end()) continue;
        (field.secret ? out.secrets : out.config)[field.key] = *it;
    }
    // Runs after the whole loop, so that values typed into their own fields are already in place
    // when the URL's parts are weighed against them, whatever the order of the fields.
    move_url_user_info(descriptor, out);
    return out;
}

void to_json(OrderedJson& j, const SelectOption& option) {
    j = OrderedJson::object();
    j["value"] = option.value;
    j["label"] = option.label;
}

void to_json(OrderedJson& j, const ConnectionField& field) {
    j = OrderedJson::object();
    j["key"] = field.key;
    j["label"] = field.label;
    j["kind"] = to_str(field.kind);
    j["required"] = field.required;
    // The default is a Json and the output an OrderedJson, so the value crosses over through its
    // text form.
    if (field.default_value) j["defaultValue"] = OrderedJson::parse(field.default_value->dump());
    if (field.placeholder) j["placeholder"] = *field.placeholder;
    j["secret"] = field.secret;
    if (!field.options.empty()) j["options"] = field.options;
}

void to_json(OrderedJson& j, const ConnectorCapabilities& capabilities) {
    j = OrderedJson::object();
    j["atomicRename"] = capabilities.atomic_rename;
    j["serverSideCopy"] = capabilities.server_side_copy;
    j["cursorSync"] = capabilities.cursor_sync;
}

void to_json(OrderedJson& j, const ProtocolDescriptor& descriptor) {
    j = OrderedJson::object();
    j["id"] = descriptor.id;
    j["displayName"] = descriptor.display_name;
    j["fields"] = descriptor.fields;
    j["capabilities"] = descriptor.capabilities;
}

} // namespace quillmoor::network::types
