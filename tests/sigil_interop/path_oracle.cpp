/*
 * Asks OpenSSL for its own verdict on a query: roots and CRLs go into the store, the intermediates
 * are passed as untrusted, and the chain is verified at the query's time.
 */
#include "tests/sigil_interop/path_oracle.h"

#include <openssl/x509_vfy.h>

#include "tests/sigil_host/openssl_fields.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace interop {

int openssl_verify_path(const PathQuery &q) {
  X509_STORE *store = X509_STORE_new();
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  // sk_X509_push takes no reference and sk_X509_free releases only the stack, so these pointers
  // must keep the certificates alive until verification is over.
  std::vector<X509Ptr> keep;
  for (const std::string &r : q.roots) {
    keep.push_back(d2i_cert(sigil_host::pki_fixture(r)));
    X509_STORE_add_cert(store, keep.back().get());
  }
  for (const std::string &c : q.cas) {
    keep.push_back(d2i_cert(sigil_host::pki_fixture(c)));
    sk_X509_push(untrusted, keep.back().get());
  }
  std::vector<CrlPtr> crls;
  for (const std::string &c : q.crls) {
    crls.push_back(d2i_crl(sigil_host::pki_fixture(c)));
    X509_STORE_add_crl(store, crls.back().get());
  }
  X509Ptr leaf = d2i_cert(sigil_host::pki_fixture(q.leaf));
  X509_STORE_CTX *ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf.get(), untrusted);
  X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
  // CRL_CHECK alone looks only at the leaf; CRL_CHECK_ALL extends the check to the whole chain but
  // has no effect without it.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(q.time));
  const int ok = X509_verify_cert(ctx);
  const int err = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return err;
}

}  // namespace interop
