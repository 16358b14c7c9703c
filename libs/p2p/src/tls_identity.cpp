/*
 * Makes a fresh Ed25519 key pair, wraps it in a self-signed X.509 certificate for GnuTLS, and
 * reads the same kind of key back out of a peer's certificate. The raw public key serves as the
 * endpoint id on both paths, so the certificate is only its carrier. Generation fills one object
 * step by step, and its destructor releases whatever had been created when a step fails.
 */
#include "tls_identity.hpp"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <sodium.h>

#include <ctime>

namespace p2p {
namespace {

// GnuTLS reports errors as negative numbers, so zero and positive results count as success.
base::Result<void> check(int rv, const char* what) {
    if (rv < 0) return base::error(std::string(what) + ": " + gnutls_strerror(rv));
    return base::ok();
}

}  // namespace

base::Result<std::unique_ptr<TlsIdentity>> TlsIdentity::generate() {
    // A repeated call returns 1, not an error, so only negative values stop here.
    if (sodium_init() < 0) return base::error("libsodium does not initialise");
    std::unique_ptr<TlsIdentity> self(new TlsIdentity());

    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::copy(pk, pk + 32, self->id_.key.begin());

    TRY(check(gnutls_x509_privkey_init(&self->key_), "privkey init"));
    gnutls_datum_t x{pk, 32};
    gnutls_datum_t k{sk, 32};  // libsodium's secret key starts with the seed
    int rv =
        gnutls_x509_privkey_import_ecc_raw(self->key_, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k);
    // Wiped before the import result is looked at, so a failed import also leaves no secret on the
    // stack.
    sodium_memzero(sk, sizeof sk);
    TRY(check(rv, "import Ed25519 key"));

    TRY(check(gnutls_x509_crt_init(&self->crt_), "certificate init"));
    gnutls_x509_crt_t crt = self->crt_;
    TRY(check(gnutls_x509_crt_set_version(crt, 3), "certificate version"));
    unsigned char serial[16];
    gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
    // A DER integer with its top bit set is negative, and serials must be positive: 0xff becomes
    // 0x7f.
    serial[0] &= 0x7f;
    TRY(check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "certificate serial"));
    time_t now = time(nullptr);
    // Starts an hour in the past, so a peer whose clock runs slightly behind still finds it valid.
    TRY(check(gnutls_x509_crt_set_activation_time(crt, now - 3600), "certificate activation"));
    TRY(check(gnutls_x509_crt_set_expiration_time(crt, now + 365 * 24 * 3600),
              "certificate expiry"));
    static const char cn[] = "pelk-p2p";
    TRY(check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, sizeof cn - 1),
              "certificate name"));
    TRY(check(gnutls_x509_crt_set_key(crt, self->key_), "certificate key"));
    TRY(check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage"));
    TRY(check(gnutls_x509_crt_sign2(crt, crt, self->key_, GNUTLS_DIG_SHA512, 0), "self-sign"));

    TRY(check(gnutls_certificate_allocate_credentials(&self->cred_), "credentials"));
    TRY(check(gnutls_certificate_set_x509_key(self->cred_, &self->crt_, 1, self->key_),
              "credentials key"));
    return self;
}

// Each handle stays null until its init call, so an object abandoned halfway through generation
// frees only what it has.
TlsIdentity::~TlsIdentity() {
    if (cred_) gnutls_certificate_free_credentials(cred_);
    if (crt_) gnutls_x509_crt_deinit(crt_);
    if (key_) gnutls_x509_privkey_deinit(key_);
    if (external_) gnutls_privkey_deinit(external_);
}

std::optional<EndpointId> peer_endpoint_id(gnutls_session_t session) {
    if (gnutls_certificate_type_get2(session, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_X509)
        return std::nullopt;
    unsigned int count = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
    if (!certs || count == 0) return std::nullopt;
    gnutls_pubkey_t pub = nullptr;
    if (gnutls_pubkey_init(&pub) < 0) return std::nullopt;
    std::optional<EndpointId> out;
    gnutls_ecc_curve_t curve{};
    gnutls_datum_t x{};
    if (gnutls_pubkey_import_x509_raw(pub, &certs[0], GNUTLS_X509_FMT_DER, 0) >= 0 &&
        gnutls_pubkey_export_ecc_raw(pub, &curve, &x, nullptr) >= 0) {
        // Another curve leaves the result empty, and the size check guards the fixed 32-byte copy.
        if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) {
            EndpointId id;
            std::copy(x.data, x.data + 32, id.key.begin());
            out = id;
        }
        // The export allocated this buffer, so it is freed whether or not the curve matched.
        gnutls_free(x.data);
    }
    gnutls_pubkey_deinit(pub);
    return out;
}

}  // namespace p2p
