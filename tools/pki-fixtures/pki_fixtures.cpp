// pki-fixtures: the steps of the PKI fixture set that the openssl command line
// cannot take. It reads a DER CMS signature made by `openssl cms -sign -binary`
// and writes it back with
//   --crl FILE        a CRL added to the SignedData (repeatable),
//   --tsa-cert/--tsa-key/--tsa-chain FILE --gentime YYYYMMDDhhmmss
//                     an RFC 3161 token over each signer's signature value,
//                     embedded as the signer's id-aa-timeStampToken attribute,
//                     with a fixed genTime and no nonce,
//   --token-out FILE  the last token on its own (DER ContentInfo),
//   --tstinfo-out FILE  its TSTInfo on its own,
//   --imprint-md NAME   the imprint's digest (default sha256),
//   --imprint-data FILE the imprint over this file instead of the signature value,
//   --gentime-fraction  genTime with a tenth of a second (not 15 characters),
//   --token-without-signer  the token's SignerInfos taken out (an empty SET).
// Usage: pki-fixtures --in IN.der --out OUT.der [options]
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Prints the message and whatever OpenSSL has queued in its error stack, then exits with status 1.
// Because it does not return, callers go on to use a checked result without another test, and
// nothing allocated before the call is released.
[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "pki-fixtures: %s\n", what.c_str());
  ERR_print_errors_fp(stderr);
  std::exit(1);
}

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const Bytes &data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  // This one test also covers a failed open: writing to a stream that did not open leaves it in
  // the failed state.
  if (!out) die("cannot write " + path);
}

// PEM or DER, whichever the file holds.
template <typename T>
T *load_object(const std::string &path, T *(*read_pem)(BIO *, T **, pem_password_cb *, void *),
               T *(*read_der)(T **, const unsigned char **, long)) {
  // PEM is tried first because it needs its BEGIN line to match; only when that fails are the same
  // bytes decoded as DER. A failed PEM attempt leaves entries in OpenSSL's error queue, so a later
  // die may print a "no start line" error unrelated to its own message.
  Bytes b = read_file(path);
  // The BIO reads straight from b without copying, so b has to outlive it.
  BIO *bio = BIO_new_mem_buf(b.data(), static_cast<int>(b.size()));
  T *x = read_pem(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (x == nullptr) {
    const unsigned char *p = b.data();
    x = read_der(nullptr, &p, static_cast<long>(b.size()));
  }
  if (x == nullptr) die("cannot decode " + path);
  return x;
}

X509 *load_cert(const std::string &path) {
  return load_object<X509>(path, PEM_read_bio_X509, d2i_X509);
}
X509_CRL *load_crl(const std::string &path) {
  return load_object<X509_CRL>(path, PEM_read_bio_X509_CRL, d2i_X509_CRL);
}

// Unlike certificates and CRLs, a key is accepted as PEM only. With no password callback given,
// OpenSSL's default one asks for the passphrase of an encrypted key on the terminal.
EVP_PKEY *load_key(const std::string &path) {
  Bytes b = read_file(path);
  BIO *bio = BIO_new_mem_buf(b.data(), static_cast<int>(b.size()));
  EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (k == nullptr) die("not a private key: " + path);
  return k;
}

time_t parse_gentime(const std::string &text) {
  struct tm tm {};
  if (text.size() != 14 || std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                       &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    die("--gentime wants YYYYMMDDhhmmss");
  // struct tm counts years from 1900 and months from 0, so year 2024 becomes 124 and month 01
  // becomes 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, which is what genTime is expressed in; mktime would shift the
  // result by the host's time zone.
  return timegm(&tm);
}

time_t g_gentime = 0;
long g_gentime_usec = 0;
const EVP_MD *g_imprint_md = nullptr;
bool g_token_without_signer = false;

// Clock callback that OpenSSL calls while building the response. It replaces the system time with
// the chosen one, and returning 1 reports success.
int fixed_time(TS_RESP_CTX *, void *, long *sec, long *usec) {
  *sec = static_cast<long>(g_gentime);
  *usec = g_gentime_usec;
  return 1;
}

// Plain pointers with no destructor: main loads them, lends them to make_token for each signer and
// frees them after the loop.
struct Tsa {
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  STACK_OF(X509) *chain = nullptr;
};

// A time-stamp request over the imprint digest of data, asking for the TSA certificate.
Bytes make_request(const unsigned char *data, size_t len) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  if (!EVP_Digest(data, len, digest, &dlen, g_imprint_md, nullptr)) die("digest");
  TS_REQ *req = TS_REQ_new();
  TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR *alg = X509_ALGOR_new();
  // The algorithm is written with explicit NULL parameters. The set0 call takes over what it is
  // given, so nothing but alg itself needs freeing later.
  X509_ALGOR_set0(alg, OBJ_nid2obj(EVP_MD_get_type(g_imprint_md)), V_ASN1_NULL, nullptr);
  // The imprint and request setters store copies, which is why alg and imprint are still freed
  // separately below.
  if (!TS_MSG_IMPRINT_set_algo(imprint, alg) || !TS_MSG_IMPRINT_set_msg(imprint, digest, static_cast<int>(dlen)) ||
      !TS_REQ_set_version(req, 1) || !TS_REQ_set_msg_imprint(req, imprint) || !TS_REQ_set_cert_req(req, 1))
    die("time-stamp request");
  unsigned char *der = nullptr;
  int n = i2d_TS_REQ(req, &der);
  if (n <= 0) die("encode time-stamp request");
  Bytes out(der, der + n);
  OPENSSL_free(der);
  X509_ALGOR_free(alg);
  TS_MSG_IMPRINT_free(imprint);
  TS_REQ_free(req);
  return out;
}

// The DER token (a ContentInfo) that the TSA answers to the request, and its TSTInfo.
Bytes make_token(const Tsa &tsa, const Bytes &request, Bytes *tst_info) {
  TS_RESP_CTX *ctx = TS_RESP_CTX_new();
  ASN1_OBJECT *policy = OBJ_txt2obj("1.3.6.1.4.1.55555.1.1", 1);
  if (!TS_RESP_CTX_set_signer_cert(ctx, tsa.cert) || !TS_RESP_CTX_set_signer_key(ctx, tsa.key) ||
      (tsa.chain != nullptr && !TS_RESP_CTX_set_certs(ctx, tsa.chain)) || !TS_RESP_CTX_set_def_policy(ctx, policy) ||
      !TS_RESP_CTX_add_md(ctx, g_imprint_md) || !TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256()) ||
      !TS_RESP_CTX_set_clock_precision_digits(ctx, g_gentime_usec != 0 ? 1 : 0))
    die("time-stamp authority set-up");
  TS_RESP_CTX_set_time_cb(ctx, fixed_time, nullptr);
  TS_RESP_CTX_add_flags(ctx, TS_ESS_CERT_ID_CHAIN);
  BIO *in = BIO_new_mem_buf(request.data(), static_cast<int>(request.size()));
  TS_RESP *resp = TS_RESP_create_response(ctx, in);
  BIO_free(in);
  if (resp == nullptr) die("time-stamp response");
  TS_STATUS_INFO *status = TS_RESP_get_status_info(resp);
  if (ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status)) != 0) die("time-stamp response refused");
  PKCS7 *token = TS_RESP_get_token(resp);
  if (g_token_without_signer) {
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(token);
    if (signers == nullptr) die("token without signer infos");
    while (sk_PKCS7_SIGNER_INFO_num(signers) > 0) PKCS7_SIGNER_INFO_free(sk_PKCS7_SIGNER_INFO_pop(signers));
  }
  unsigned char *der = nullptr;
  int n = i2d_PKCS7(token, &der);
  if (n <= 0) die("encode token");
  Bytes out(der, der + n);
  OPENSSL_free(der);
  der = nullptr;
  n = i2d_TS_TST_INFO(TS_RESP_get_tst_info(resp), &der);
  if (n <= 0) die("encode TSTInfo");
  tst_info->assign(der, der + n);
  OPENSSL_free(der);
  TS_RESP_free(resp);
  ASN1_OBJECT_free(policy);
  TS_RESP_CTX_free(ctx);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string in_path, out_path, token_out, tstinfo_out, tsa_cert, tsa_key, gentime, imprint_data;
  g_imprint_md = EVP_sha256();
  std::vector<std::string> crls, tsa_chain;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--in")
      in_path = next();
    else if (a == "--out")
      out_path = next();
    else if (a == "--crl")
      crls.push_back(next());
    else if (a == "--tsa-cert")
      tsa_cert = next();
    else if (a == "--tsa-key")
      tsa_key = next();
    else if (a == "--tsa-chain")
      tsa_chain.push_back(next());
    else if (a == "--gentime")
      gentime = next();
    else if (a == "--token-out")
      token_out = next();
    else if (a == "--tstinfo-out")
      tstinfo_out = next();
    else if (a == "--imprint-md") {
      g_imprint_md = EVP_get_digestbyname(next().c_str());
      if (g_imprint_md == nullptr) die("unknown digest for --imprint-md");
    } else if (a == "--imprint-data")
      imprint_data = next();
    else if (a == "--gentime-fraction")
      g_gentime_usec = 500000;
    else if (a == "--token-without-signer")
      g_token_without_signer = true;
    else
      die("unknown option " + a);
  }
  if (in_path.empty() || out_path.empty()) die("usage: pki-fixtures --in IN.der --out OUT.der [options]");

  Bytes in = read_file(in_path);
  const unsigned char *p = in.data();
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(in.size()));
  if (cms == nullptr) die("not a DER CMS: " + in_path);

  for (const std::string &c : crls) {
    X509_CRL *crl = load_crl(c);
    if (!CMS_add1_crl(cms, crl)) die("add CRL " + c);
    X509_CRL_free(crl);
  }

  if (!tsa_cert.empty()) {
    Tsa tsa;
    tsa.cert = load_cert(tsa_cert);
    tsa.key = load_key(tsa_key);
    tsa.chain = sk_X509_new_null();
    for (const std::string &c : tsa_chain) sk_X509_push(tsa.chain, load_cert(c));
    g_gentime = parse_gentime(gentime);
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms);
    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
      CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signers, i);
      ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(si);
      Bytes tst_info;
      Bytes other = imprint_data.empty() ? Bytes{} : read_file(imprint_data);
      Bytes request = imprint_data.empty() ? make_request(ASN1_STRING_get0_data(sig), ASN1_STRING_length(sig))
                                           : make_request(other.data(), other.size());
      Bytes token = make_token(tsa, request, &tst_info);
      if (!CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.data(),
                                         static_cast<int>(token.size())))
        die("embed token");
      if (!token_out.empty()) write_file(token_out, token);
      if (!tstinfo_out.empty()) write_file(tstinfo_out, tst_info);
    }
    sk_X509_pop_free(tsa.chain, X509_free);
    EVP_PKEY_free(tsa.key);
    X509_free(tsa.cert);
  }

  unsigned char *der = nullptr;
  int n = i2d_CMS_ContentInfo(cms, &der);
  if (n <= 0) die("encode CMS");
  write_file(out_path, Bytes(der, der + n));
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  return 0;
}
