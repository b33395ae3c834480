/*
 * Signs S3 requests with AWS Signature Version 4, on top of SHA-256 from OpenSSL.
 * canonical_query_string and amz_date_from_unix prepare parts of the request in the exact form
 * that is signed, and authorization_header hashes the canonical request, derives a key from the
 * secret through a chain of HMACs and returns the header value. The server repeats the calculation
 * from what it receives, so the date, query, headers and payload hash signed must be the ones
 * sent, byte for byte.
 */
#include "network/s3/sigv4.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "network/s3/keys.hpp"
#include "support/verify.hpp"

namespace quillmoor::network::s3::sigv4 {

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
    // An allocation failure of a few bytes is not recoverable here.
    VERIFY(m_ctx && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr) == 1);
}

// The object owns the OpenSSL context made in the constructor and frees it here.
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void Sha256::update(std::string_view data) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data.data(), data.size());
}

// Ends the calculation: OpenSSL allows no further update on the context after this unless it is
// initialised again, so one object serves one digest.
Digest Sha256::finish() {
    Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), out.data(), &len);
    return out;
}

Digest sha256(std::string_view data) {
    Digest out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

std::string to_hex(const Digest& digest) {
    // SigV4 expects lower-case digits in hashes and signatures, unlike the upper-case ones of
    // percent-encoding.
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = HEX[digest[i] >> 4];
        out[2 * i + 1] = HEX[digest[i] & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

// HMAC as in RFC 2104: hash(outer pad + hash(inner pad + data)). The block is 64 bytes, the block
// size of SHA-256; a longer key is replaced by its 32-byte digest, and a shorter one is filled up
// with the zeros the block starts with.
Digest hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char block[64] = {};
    if (key.size() > sizeof block) {
        Digest hashed = sha256(key);
        std::memcpy(block, hashed.data(), hashed.size());
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    unsigned char inner_pad[64], outer_pad[64];
    for (int i = 0; i < 64; ++i) {
        inner_pad[i] = block[i] ^ 0x36;
        outer_pad[i] = block[i] ^ 0x5c;
    }
    Sha256 inner;
    inner.update({reinterpret_cast<const char*>(inner_pad), 64});
    inner.update(data);
    Digest inner_digest = inner.finish();
    Sha256 outer;
    outer.update({reinterpret_cast<const char*>(outer_pad), 64});
    outer.update({reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size()});
    return outer.finish();
}

// Days from civil (H. Hinnant's algorithm): eras of 400 years, years begun in March.
std::int64_t unix_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                             std::uint32_t minute, std::uint32_t second) {
    // January and February count as months 11 and 12 of the year before, which puts the leap day
    // at the end of the year.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t m = month;
    std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + std::int64_t(day) - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself, y is
    // 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 + std::int64_t(second);
}

AmzDate amz_date_from_unix(std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rem = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a step back: -1 becomes day -1 with
    // 86399 seconds, which is 19691231T235959Z.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on day 146096,
    // the final leap day of an era, which would otherwise land in year 400 instead of 399.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March: 0 to 9 are March to December, 10 and 11 are January and February,
    // which belong to the next calendar year.
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    AmzDate out;
    out.short_date = fmt::format("{:04}{:02}{:02}", year, month, day);
    out.amz_date = fmt::format("{}T{:02}{:02}{:02}Z", out.short_date, rem / 3600, rem / 60 % 60, rem % 60);
    return out;
}

std::string canonical_query_string(const Pairs& pairs) {
    Pairs encoded;
    encoded.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        encoded.emplace_back(keys::encode_segment(name), keys::encode_segment(value));
    // Sorting comes after encoding because SigV4 orders the encoded names, and equal names by
    // value. The pairs prefix "a/b" and list-type "2" give "list-type=2&prefix=a%2Fb"; an empty
    // value still gets its '='.
    std::stable_sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty()) out.push_back('&');
        out += name;
        out.push_back('=');
        out += value;
    }
    return out;
}

// Headers are sorted here but otherwise used as given, so the caller must supply lower-case names
// and trimmed values. The URI and query must already be in canonical, encoded form.
std::string authorization_header(const SigningInput& in) {
    std::string scope = fmt::format("{}/{}/s3/aws4_request", in.amz_date.substr(0, 8), in.region);
    Pairs headers = in.headers;
    std::stable_sort(headers.begin(), headers.end());
    std::string canonical_headers, signed_headers;
    for (const auto& [name, value] : headers) {
        canonical_headers += fmt::format("{}:{}\n", name, value);
        if (!signed_headers.empty()) signed_headers.push_back(';');
        signed_headers += name;
    }
    // Each canonical header ends in its own newline, so the one in this format adds the empty line
    // SigV4 requires before the list of signed headers.
    std::string request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", in.method, in.canonical_uri, in.canonical_query,
                                      canonical_headers, signed_headers, in.payload_hash);
    std::string to_sign = fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", in.amz_date, scope, sha256_hex(request));
    auto as_text = [](const Digest& d) { return std::string_view(reinterpret_cast<const char*>(d.data()), d.size()); };
    // Each HMAC result is the raw 32-byte key of the next step, in the order date, region,
    // service, "aws4_request". These values must match the scope above, or the server derives
    // another key and rejects the signature.
    Digest k1 = hmac_sha256(fmt::format("AWS4{}", in.secret_access_key), in.amz_date.substr(0, 8));
    Digest k2 = hmac_sha256(as_text(k1), in.region);
    Digest k3 = hmac_sha256(as_text(k2), "s3");
    Digest k4 = hmac_sha256(as_text(k3), "aws4_request");
    std::string signature = to_hex(hmac_sha256(as_text(k4), to_sign));
    return fmt::format("AWS4-HMAC-SHA256 Credential={}/{}, SignedHeaders={}, Signature={}", in.access_key_id, scope,
                       signed_headers, signature);
}

} // namespace quillmoor::network::s3::sigv4
