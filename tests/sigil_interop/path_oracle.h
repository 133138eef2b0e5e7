// OpenSSL's verdict on a certificate path, as `openssl verify -attime <t>
// -crl_check_all -CAfile <roots> -untrusted <cas> -CRLfile <crls>` gives it.
#ifndef TESSARIN_TESTS_SIGIL_INTEROP_PATH_ORACLE_H
#define TESSARIN_TESTS_SIGIL_INTEROP_PATH_ORACLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace interop {

struct PathQuery {
  std::string leaf;                // fixture path of the certificate checked
  std::vector<std::string> roots;  // trusted
  std::vector<std::string> cas;    // untrusted intermediates
  std::vector<std::string> crls;
  int64_t time;
};

// X509_V_OK (0) or the X509_V_ERR_* code the verification stopped at.
int openssl_verify_path(const PathQuery &q);

}  // namespace interop

#endif
