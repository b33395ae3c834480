#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "persistence/db/sql_param.hpp"

namespace quillmoor::persistence {

// A blob to bind or read; a distinct type so that bytes are never bound as text.
struct Blob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Blob&) const = default;
};

// One SQL value whose type is known only at run time: a parameter list built
// by the caller (counts::count_rows_removed_by) or a column read whole.
// Any integer converts to Integer, so `{source_id, path}` builds a list.
class SqlValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) SqlValue(I v) : m_value(static_cast<std::int64_t>(v)) {}
    SqlValue(bool v) : m_value(std::int64_t{v ? 1 : 0}) {}
    SqlValue(double v) : m_value(v) {}
    SqlValue(std::string v) : m_value(std::move(v)) {}
    SqlValue(std::string_view v) : m_value(std::string(v)) {}
    SqlValue(const char* v) : m_value(std::string(v)) {}
    SqlValue(Blob v) : m_value(std::move(v)) {}
    // A parameter of the filter builders.
    SqlValue(const SqlParam& param) {
        std::visit([this](const auto& v) { m_value = v; }, param);
    }
    template <class T> SqlValue(const std::optional<T>& v) {
        if (v) *this = SqlValue(*v);
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(m_value); }
    const Storage& storage() const { return m_value; }
    bool operator==(const SqlValue&) const = default;

private:
    Storage m_value;
};

} // namespace quillmoor::persistence
