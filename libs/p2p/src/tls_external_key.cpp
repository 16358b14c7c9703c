// A certificate for a key held outside the endpoint: GnuTLS signs through a callback, so the
// secret stays with its owner.
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <cstring>
#include <ctime>

#include "tls_identity.hpp"

namespace p2p {
namespace {

// GnuTLS reports errors as negative numbers, so zero and positive results both pass.
base::Result<void> check(int rv, const char* what) {
    if (rv < 0) return base::error(std::string(what) + ": " + gnutls_strerror(rv));
    return base::ok();
}

// Called by GnuTLS for each signature; userdata is the EndpointKey registered in from_key. The
// buffer comes from gnutls_malloc because GnuTLS releases it with its own allocator.
int sign_data(gnutls_privkey_t, gnutls_sign_algorithm_t algo, void* userdata, unsigned int,
              const gnutls_datum_t* data, gnutls_datum_t* signature) {
    if (algo != GNUTLS_SIGN_EDDSA_ED25519) return GNUTLS_E_UNSUPPORTED_SIGNATURE_ALGORITHM;
    auto* key = static_cast<EndpointKey*>(userdata);
    auto sig = key->sign({data->data, data->size});
    signature->data = static_cast<unsigned char*>(gnutls_malloc(sig.size()));
    if (!signature->data) return GNUTLS_E_MEMORY_ERROR;
    std::memcpy(signature->data, sig.data(), sig.size());
    signature->size = static_cast<unsigned>(sig.size());
    return 0;
}

// Ed25519 cannot sign a hash: there is no hash road.
int sign_hash(gnutls_privkey_t, gnutls_sign_algorithm_t, void*, unsigned int, const gnutls_datum_t*,
              gnutls_datum_t*) {
    return GNUTLS_E_UNSUPPORTED_SIGNATURE_ALGORITHM;
}

// Answers GnuTLS's questions about a key it cannot inspect itself. Each call asks for one property
// through flags, and -1 means the question is not supported.
int key_info(gnutls_privkey_t, unsigned int flags, void*) {
    if (flags & GNUTLS_PRIVKEY_INFO_PK_ALGO) return GNUTLS_PK_EDDSA_ED25519;
    if (flags & GNUTLS_PRIVKEY_INFO_PK_ALGO_BITS) return 256;
    if (flags & GNUTLS_PRIVKEY_INFO_SIGN_ALGO) return GNUTLS_SIGN_EDDSA_ED25519;
    if (flags & GNUTLS_PRIVKEY_INFO_HAVE_SIGN_ALGO)
        return GNUTLS_FLAGS_TO_SIGN_ALGO(flags) == GNUTLS_SIGN_EDDSA_ED25519 ? 1 : 0;
    return -1;
}

}  // namespace

// key.id must be the public key that matches key.sign, since the certificate carries the one and
// is signed with the other.
base::Result<std::unique_ptr<TlsIdentity>> TlsIdentity::from_key(EndpointKey key) {
    if (!key.sign) return base::error("endpoint key has no signer");
    std::unique_ptr<TlsIdentity> self(new TlsIdentity());
    self->id_ = key.id;
    // GnuTLS keeps the address of this object as userdata, so it lives on the heap and must
    // outlast the private key. No deinit callback is registered below, which leaves ownership
    // here. The id is copied first because key is moved from.
    self->signer_ = std::make_unique<EndpointKey>(std::move(key));

    TRY(check(gnutls_privkey_init(&self->external_), "privkey init"));
    TRY(check(gnutls_privkey_import_ext4(self->external_, self->signer_.get(), sign_data, sign_hash,
                                         nullptr, nullptr, key_info, 0),
              "import device key"));
    gnutls_pubkey_t pub = nullptr;
    TRY(check(gnutls_pubkey_init(&pub), "pubkey init"));
    // An Ed25519 public key is a single 32-byte value, so there is no second coordinate to pass.
    gnutls_datum_t x{self->id_.key.data(), 32};
    int rv = gnutls_pubkey_import_ecc_raw(pub, GNUTLS_ECC_CURVE_ED25519, &x, nullptr);
    if (rv < 0) {
        gnutls_pubkey_deinit(pub);
        TRY(check(rv, "import public key"));
    }

    TRY(check(gnutls_x509_crt_init(&self->crt_), "certificate init"));
    gnutls_x509_crt_t crt = self->crt_;
    // Inside the lambda TRY returns only from the lambda, so pub is released in one place below
    // before the result is checked.
    auto built = [&]() -> base::Result<void> {
        TRY(check(gnutls_x509_crt_set_version(crt, 3), "certificate version"));
        unsigned char serial[16];
        gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
        // A certificate serial is a signed DER integer, so the top bit is cleared to keep it
        // positive: 0x9c becomes 0x1c.
        serial[0] &= 0x7f;
        TRY(check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "certificate serial"));
        time_t now = time(nullptr);
        // Starting an hour in the past makes the certificate valid already on a machine whose
        // clock runs slightly behind.
        TRY(check(gnutls_x509_crt_set_activation_time(crt, now - 3600), "certificate activation"));
        TRY(check(gnutls_x509_crt_set_expiration_time(crt, now + 365 * 24 * 3600),
                  "certificate expiry"));
        static const char cn[] = "pelk-p2p";
        TRY(check(
            gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, sizeof cn - 1),
            "certificate name"));
        TRY(check(gnutls_x509_crt_set_pubkey(crt, pub), "certificate key"));
        TRY(check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage"));
        // Issuer and subject are the same certificate. Signing goes through sign_data, so the
        // key's owner must be able to sign already during set-up.
        TRY(check(gnutls_x509_crt_privkey_sign(crt, crt, self->external_, GNUTLS_DIG_SHA512, 0),
                  "self-sign"));
        return base::ok();
    }();
    gnutls_pubkey_deinit(pub);
    TRY(built);

    gnutls_pcert_st pcert;
    TRY(check(gnutls_pcert_import_x509(&pcert, crt, 0), "certificate import"));
    TRY(check(gnutls_certificate_allocate_credentials(&self->cred_), "credentials"));
    // The credentials take both the certificate and the key (flag below): the key is theirs now.
    rv = gnutls_certificate_set_key(self->cred_, nullptr, 0, &pcert, 1, self->external_);
    // On failure the credentials have not taken over the certificate, so it is released here, and
    // external_ stays set because the key is still ours.
    if (rv < 0) {
        gnutls_pcert_deinit(&pcert);
        TRY(check(rv, "credentials key"));
    }
    // Cleared so that the key, now owned by the credentials, is not released a second time through
    // this object.
    self->external_ = nullptr;
    return self;
}

}  // namespace p2p
