#pragma once

#include <expected>
#include <string>

#include "support/error.hpp"

namespace quillmoor::archives {

// What stopped an archive operation.
enum class ArchiveErrorKind {
    UnsupportedFormat, // the name is not that of an archive kind
    PasswordProtected, // the archive's directory or a member needs a password
    Corrupted,         // the reader refused the data; `detail` says why
    Io,                // the disk failed; `detail` is the system's text
    LimitExceeded,     // extraction stopped at a size, count or free-space limit
};

// The error of every archive operation; display() is the text users see.
struct ArchiveError {
    ArchiveErrorKind kind = ArchiveErrorKind::Corrupted;
    std::string detail;
    int errno_code = 0;

    std::string display() const;

    static ArchiveError unsupported() { return {ArchiveErrorKind::UnsupportedFormat, {}}; }
    static ArchiveError password_protected() { return {ArchiveErrorKind::PasswordProtected, {}}; }
    static ArchiveError corrupted(std::string detail) { return {ArchiveErrorKind::Corrupted, std::move(detail)}; }
    static ArchiveError limit(std::string detail) { return {ArchiveErrorKind::LimitExceeded, std::move(detail)}; }
    // An I/O failure of the platform layer, keeping its text and errno.
    static ArchiveError io(const support::Error& error) {
        return {ArchiveErrorKind::Io, error.message, error.errno_code};
    }
};

template <class T> using ArchiveResult = std::expected<T, ArchiveError>;

// Like TRY for platform calls inside archive code: a support::Error becomes an Io error.
#define TRY_IO(expr)                                                                                                   \
    ({                                                                                                                 \
        auto&& qm_try_io_ = (expr);                                                                                    \
        if (!qm_try_io_) return std::unexpected(::quillmoor::archives::ArchiveError::io(qm_try_io_.error()));          \
        *std::move(qm_try_io_);                                                                                        \
    })

} // namespace quillmoor::archives
