#pragma once

// Prepared statements over the SQLite C API, the one way store code runs SQL.
//
//   auto stmt = TRY(conn.prepare("SELECT id, name FROM files WHERE source_id = ?1 AND path = ?2"));
//   TRY(stmt.bind_all(source_id, path));          // checks the parameter count
//   while (TRY(stmt.step())) {                    // true while a row is ready
//       auto id = TRY(stmt.get<std::int64_t>(0));
//       auto name = TRY(stmt.get<std::optional<std::string>>(1));
//   }
//
// Binding: any integer (unsigned above INT64_MAX is refused), bool (0/1),
// double, text (std::string, std::string_view, const char*), Blob, nullptr /
// std::nullopt (NULL), std::optional<T> (NULL or T), SqlValue and SqlParam.
// Record mappers over plain row values (models/sql_row.hpp) read the current
// row with models::row::read_values(stmt.raw()).
//
// Reading with get<T>(column) follows the stored type strictly, so a wrong
// schema assumption surfaces as an error instead of a silent conversion:
//   std::int64_t, int, any other integer: INTEGER only, range-checked
//     ("Integer {} out of range at index {}");
//   bool: INTEGER, non-zero is true; double: REAL or INTEGER;
//   std::string: TEXT; std::string_view: TEXT, valid until the statement
//   steps again or the column is read as another type; Blob: BLOB; SqlValue: anything;
//   std::optional<T>: NULL gives nullopt, else as T.
// Any other stored type gives "Invalid column type {} at index: {}, name: {}".
//
// A statement is bound to the connection that prepared it and, like the
// connection, used by one thread at a time. reset() makes it reusable with new
// bindings, which is how bulk writers should loop.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "persistence/db/error.hpp"
#include "persistence/db/sql_value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmoor::persistence {

namespace detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
} // namespace detail

class Statement {
public:
    // Prepares exactly one statement; text after it (other than white space
    // and semicolons) is refused.
    static DbResult<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // The number of parameters the statement takes (the largest ?N).
    int parameter_count() const;

    // Binds one value to parameter `index` (1-based).
    DbResult<void> bind(int index, std::int64_t value);
    DbResult<void> bind(int index, double value);
    DbResult<void> bind(int index, std::string_view value);
    DbResult<void> bind(int index, const Blob& value);
    DbResult<void> bind(int index, std::nullptr_t);
    DbResult<void> bind(int index, std::nullopt_t) { return bind(index, nullptr); }
    DbResult<void> bind(int index, const SqlValue& value);
    DbResult<void> bind(int index, const SqlParam& value) { return bind(index, SqlValue(value)); }
    DbResult<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    DbResult<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    DbResult<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t>) DbResult<void> bind(int index, I value);
    template <class T> DbResult<void> bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Binds ?1..?N from the arguments; their number must equal
    // parameter_count() ("Wrong number of parameters passed to query. Got {}, needed {}").
    template <class... Args> DbResult<void> bind_all(const Args&... args);
    // The same for a run-time list of values (SqlValue or SqlParam).
    DbResult<void> bind_values(const std::vector<SqlValue>& values);
    template <class V> DbResult<void> bind_values(const std::vector<V>& values);

    // Runs to the next row: true when a row is ready, false when done.
    DbResult<bool> step();
    // Runs to the end, skipping any rows; answers the number of rows changed.
    DbResult<std::int64_t> execute();
    // Makes the statement ready to run again; bindings stay until rebound.
    void reset();
    // Sets every parameter back to NULL.
    void clear_bindings();

    // Reads column `index` (0-based) of the current row; see the header note.
    template <class T> DbResult<T> get(int index) const;
    // Steps through every row and maps each with `map(const Statement&) -> DbResult<T>`.
    template <class F> auto collect(F&& map)
        -> DbResult<std::vector<typename std::invoke_result_t<F, const Statement&>::value_type>>;

    int column_count() const;
    std::string column_name(int index) const;
    sqlite3_stmt* raw() const { return m_stmt; }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    DbError error_from(int rc) const;
    DbResult<void> check_bind(int rc) const;
    DbResult<std::int64_t> integer_column(int index) const;
    DbResult<double> real_column(int index) const;
    DbResult<std::string> text_column(int index) const;
    DbResult<std::string_view> text_view_column(int index) const;
    DbResult<Blob> blob_column(int index) const;
    DbResult<SqlValue> value_column(int index) const;
    bool column_is_null(int index) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t>) DbResult<void> Statement::bind(int index, I value) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
        if (value > static_cast<I>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(DbError::integer_out_of_range(static_cast<std::int64_t>(value), index));
    }
    return bind(index, static_cast<std::int64_t>(value));
}

template <class... Args> DbResult<void> Statement::bind_all(const Args&... args) {
    constexpr int given = static_cast<int>(sizeof...(Args));
    if (given != parameter_count()) return std::unexpected(DbError::wrong_parameter_count(given, parameter_count()));
    int index = 0;
    DbResult<void> result;
    ((result ? void(result = bind(++index, args)) : void()), ...);
    return result;
}

template <class V> DbResult<void> Statement::bind_values(const std::vector<V>& values) {
    int given = static_cast<int>(values.size());
    if (given != parameter_count()) return std::unexpected(DbError::wrong_parameter_count(given, parameter_count()));
    for (int i = 0; i < given; ++i)
        if (auto bound = bind(i + 1, values[static_cast<std::size_t>(i)]); !bound) return bound;
    return {};
}

template <class T> DbResult<T> Statement::get(int index) const {
    if constexpr (detail::is_optional<T>::value) {
        if (column_is_null(index)) return T{};
        auto inner = get<typename T::value_type>(index);
        if (!inner) return std::unexpected(std::move(inner).error());
        return T{std::move(*inner)};
    } else if constexpr (std::same_as<T, bool>) {
        auto v = integer_column(index);
        if (!v) return std::unexpected(std::move(v).error());
        return *v != 0;
    } else if constexpr (std::integral<T>) {
        auto v = integer_column(index);
        if (!v) return std::unexpected(std::move(v).error());
        if (!std::in_range<T>(*v)) return std::unexpected(DbError::integer_out_of_range(*v, index));
        return static_cast<T>(*v);
    } else if constexpr (std::same_as<T, double>) {
        return real_column(index);
    } else if constexpr (std::same_as<T, std::string>) {
        return text_column(index);
    } else if constexpr (std::same_as<T, std::string_view>) {
        return text_view_column(index);
    } else if constexpr (std::same_as<T, Blob>) {
        return blob_column(index);
    } else {
        static_assert(std::same_as<T, SqlValue>, "unsupported column type");
        return value_column(index);
    }
}

template <class F> auto Statement::collect(F&& map)
    -> DbResult<std::vector<typename std::invoke_result_t<F, const Statement&>::value_type>> {
    std::vector<typename std::invoke_result_t<F, const Statement&>::value_type> rows;
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) return rows;
        auto row = map(static_cast<const Statement&>(*this));
        if (!row) return std::unexpected(std::move(row).error());
        rows.push_back(std::move(*row));
    }
}

} // namespace quillmoor::persistence
