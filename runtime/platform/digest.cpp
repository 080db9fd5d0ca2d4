// The platform's digest service over OpenSSL's EVP interface. libcrypto is
// loaded at the first digest.
#include "runtime/platform/digest.h"

#include <openssl/evp.h>

#include "runtime/platform/shared_library.h"

namespace qor::platform {

namespace {

#define CRYPTO_FUNCTIONS(X)                                                                                 \
    X(EVP_MD_fetch) X(EVP_MD_free) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) \
    X(EVP_DigestFinal_ex)

struct Crypto {
#define CRYPTO_ENTRY(f) decltype(&::f) f;
    CRYPTO_FUNCTIONS(CRYPTO_ENTRY)
#undef CRYPTO_ENTRY
};

// The library's functions, or null when it cannot be had.
const Crypto* loaded() {
    return functions_of<Crypto>("libcrypto.so.3", [](SharedLibrary& library, Crypto& table) {
#define CRYPTO_FIND(f) library.find(table.f, #f);
        CRYPTO_FUNCTIONS(CRYPTO_FIND)
#undef CRYPTO_FIND
    });
}

// The functions, once a digest has found the library loaded (every handle
// below comes from it).
const Crypto& lib() { return *loaded(); }

struct FreeMd {
    void operator()(EVP_MD* md) const noexcept { lib().EVP_MD_free(md); }
};
using MdHandle = std::unique_ptr<EVP_MD, FreeMd>;

constexpr const char* algorithm_names[] = {"MD5", "SHA1", "SHA256", "SHA384", "SHA512"};
constexpr size_t algorithm_count = std::size(algorithm_names);

// The algorithms are fetched from the provider once and kept for the life of
// the process, so a digest does not pay for a provider look-up each time. A
// null entry is an algorithm the library refuses (MD5 under a FIPS policy,
// say); digests with it fail.
const EVP_MD* fetch(DigestAlgorithm algorithm) noexcept {
    static const std::array<MdHandle, algorithm_count> fetched = [] {
        std::array<MdHandle, algorithm_count> mds;
        if (loaded())
            for (size_t i = 0; i < algorithm_count; i++)
                mds[i].reset(lib().EVP_MD_fetch(nullptr, algorithm_names[i], nullptr));
        return mds;
    }();
    auto index = static_cast<size_t>(algorithm);
    return index < algorithm_count ? fetched[index].get() : nullptr;
}

}  // namespace

void DigestStream::FreeContext::operator()(evp_md_ctx_st* context) const noexcept {
    if (context) lib().EVP_MD_CTX_free(context);
}

DigestStream::DigestStream(DigestAlgorithm algorithm) noexcept
    : context_(loaded() ? lib().EVP_MD_CTX_new() : nullptr) {
    const EVP_MD* md = fetch(algorithm);
    ok_ = context_ && md && lib().EVP_DigestInit_ex(context_.get(), md, nullptr) == 1;
}

void DigestStream::update(std::span<const uint8_t> bytes) noexcept {
    if (ok_ && !bytes.empty()) ok_ = lib().EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<DigestBytes> DigestStream::finish() noexcept {
    if (!ok_) return std::nullopt;
    ok_ = false;
    DigestBytes out;
    unsigned int size = 0;
    if (lib().EVP_DigestFinal_ex(context_.get(), out.bytes.data(), &size) != 1 || size == 0 ||
        size > max_digest_size)
        return std::nullopt;
    out.size = size;
    return out;
}

std::optional<DigestBytes> digest(DigestAlgorithm algorithm, std::span<const uint8_t> bytes) noexcept {
    DigestStream stream(algorithm);
    stream.update(bytes);
    return stream.finish();
}

}  // namespace qor::platform
