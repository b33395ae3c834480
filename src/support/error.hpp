#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quillmoor::support {

// What went wrong, in broad strokes; callers branch on this, users read `message`.
enum class ErrorKind {
    Io,
    InvalidInput,
    NotFound,
    Decode,
    Internal,
};

// A failure with the text the interface shows and the system error number when a system call failed.
struct Error {
    ErrorKind kind = ErrorKind::Internal;
    std::string message;
    int errno_code = 0;

    const std::string& display() const { return message; }
};

template <class T> using Result = std::expected<T, Error>;

// "Failed to {what}: {cause}", the shape of every user-facing failure message.
inline std::string failed_to(std::string_view what, std::string_view cause) {
    return fmt::format("Failed to {}: {}", what, cause);
}

inline Error make_error(ErrorKind kind, std::string message, int errno_code = 0) {
    return Error{kind, std::move(message), errno_code};
}

// Display text of any error value: a plain string, or a type with display().
inline const std::string& display_text(const std::string& e) { return e; }
template <class E>
requires requires(const E& e) { e.display(); }
std::string display_text(const E& e) { return std::string(e.display()); }

} // namespace quillmoor::support

#define QM_CONCAT_INNER(a, b) a##b
#define QM_CONCAT(a, b) QM_CONCAT_INNER(a, b)

// Propagates the error of an expected value, yields its value otherwise.
// The error type must convert to the enclosing function's error type.
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto&& qm_try_result_ = (expr);                                                                                \
        if (!qm_try_result_) return std::unexpected(std::move(qm_try_result_).error());                                \
        *std::move(qm_try_result_);                                                                                    \
    })

// Like TRY, turning the error into its display text (for command bodies).
#define TRY_MSG(expr)                                                                                                  \
    ({                                                                                                                 \
        auto&& qm_try_result_ = (expr);                                                                                \
        if (!qm_try_result_) return std::unexpected(::quillmoor::support::display_text(qm_try_result_.error()));       \
        *std::move(qm_try_result_);                                                                                    \
    })

// Statement forms for coroutines: g++ 12 miscompiles co_await inside a
// statement expression. `var` may be a declaration: CO_TRY_ASSIGN(auto x, co_await f());
#define CO_TRY_ASSIGN(var, expr)                                                                                       \
    auto QM_CONCAT(qm_co_result_, __LINE__) = (expr);                                                                  \
    if (!QM_CONCAT(qm_co_result_, __LINE__))                                                                           \
        co_return std::unexpected(std::move(QM_CONCAT(qm_co_result_, __LINE__)).error());                              \
    var = *std::move(QM_CONCAT(qm_co_result_, __LINE__))

#define CO_TRY_ASSIGN_MSG(var, expr)                                                                                   \
    auto QM_CONCAT(qm_co_result_, __LINE__) = (expr);                                                                  \
    if (!QM_CONCAT(qm_co_result_, __LINE__))                                                                           \
        co_return std::unexpected(::quillmoor::support::display_text(QM_CONCAT(qm_co_result_, __LINE__).error()));     \
    var = *std::move(QM_CONCAT(qm_co_result_, __LINE__))

// For expected<void, E> in coroutines.
#define CO_TRY_VOID(expr)                                                                                              \
    do {                                                                                                               \
        auto qm_co_void_ = (expr);                                                                                     \
        if (!qm_co_void_) co_return std::unexpected(std::move(qm_co_void_).error());                                   \
    } while (0)

#define CO_TRY_VOID_MSG(expr)                                                                                          \
    do {                                                                                                               \
        auto qm_co_void_ = (expr);                                                                                     \
        if (!qm_co_void_) co_return std::unexpected(::quillmoor::support::display_text(qm_co_void_.error()));          \
    } while (0)
