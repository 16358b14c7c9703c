#pragma once
// The endpoint's key pair as a self-signed certificate, and reading a peer's key back.

#include <gnutls/gnutls.h>

#include <memory>
#include <optional>

#include "base/result.hpp"
#include "p2p/endpoint_id.hpp"
#include "p2p/endpoint_key.hpp"

namespace p2p {

// TLS 1.3 only, Ed25519 signatures only; QUIC forbids the middlebox compatibility mode.
inline constexpr const char* TLS_PRIORITY =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:-SIGN-ALL:+SIGN-EDDSA-ED25519:"
    "%DISABLE_TLS13_COMPAT_MODE";

class TlsIdentity {
  public:
    // A fresh Ed25519 key (libsodium) and a certificate for it. The secret stays inside
    // GnuTLS; our copy is wiped.
    static base::Result<std::unique_ptr<TlsIdentity>> generate();
    // A certificate for a key someone else holds; TLS signs through it.
    static base::Result<std::unique_ptr<TlsIdentity>> from_key(EndpointKey key);
    ~TlsIdentity();

    const EndpointId& id() const { return id_; }
    gnutls_certificate_credentials_t credentials() const { return cred_; }

  private:
    TlsIdentity() = default;
    EndpointId id_;
    gnutls_certificate_credentials_t cred_ = nullptr;
    gnutls_x509_crt_t crt_ = nullptr;
    gnutls_x509_privkey_t key_ = nullptr;
    gnutls_privkey_t external_ = nullptr;
    std::unique_ptr<EndpointKey> signer_;
};

// The Ed25519 key of the certificate the peer presented, if it is one.
std::optional<EndpointId> peer_endpoint_id(gnutls_session_t session);

}  // namespace p2p
