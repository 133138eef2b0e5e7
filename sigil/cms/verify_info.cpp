/*
 * Turns a CMS signer and its certificate into one filled record, in a fixed order: algorithm
 * parameters, then the public key, then, for ECDSA, the two halves of the signature. The order
 * matters because the key step branches on the keyKind that the parameter step stores. RSA and
 * ECDSA share the big integers n and e, which hold the RSA key in one case and r and s in the
 * other. The comparison of PSS parameters stands apart: it reads two algorithm identifiers and
 * changes no record.
 */
#include "sigil/cms/verify_info.h"

#include "sigil/asn1/aoid.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/result.h"

// n, e and ecPoint share one allocation.
#define SIGIL_VERIFY_INFO_INTS 3u

namespace {

// id-mgf1 (1.2.840.113549.1.1.8): the only mask generation the PSS check does.
const uint8_t kMgf1Oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
// The OID bytes are wrapped in the octet record so that InternalCompareOcts can match them
// directly against a decoded algorithm field.
const SigilAsnOcts kMgf1 = {sizeof(kMgf1Oid), 0, 0, SIGIL_TAG_OID, kMgf1Oid};

}  // namespace

uint32_t SigilCreateVerifyInfo(SigilVerifyInfo **out) {
  if (out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilVerifyInfo *info = nullptr;
  // InternalMalloc does not clear the block, so every field is assigned below. A field added to
  // the record needs its own assignment here, or it starts with whatever the heap held.
  uint32_t rc = InternalMallocTyped<SigilVerifyInfo>(InternalMalloc, &info, sizeof(SigilVerifyInfo));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilCreateVerifyInfo", rc);
    return rc;
  }
  SigilBigInt *ints = nullptr;
  rc = InternalMallocTyped<SigilBigInt>(InternalMalloc, &ints, SIGIL_VERIFY_INFO_INTS * sizeof(SigilBigInt));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilCreateVerifyInfo", rc);
    // The record is not yet visible to the caller, since *out is written only after both
    // allocations succeed, so it has to be released here.
    InternalFree(info);
    return rc;
  }
  info->n = &ints[0];
  info->e = &ints[1];
  info->ecPoint = &ints[2];
  info->digestAoid = AOID_UNKNOWN;
  info->keyKind = AOID_UNKNOWN;
  info->mgfDigestAoid = AOID_UNKNOWN;
  info->saltLength = SIGIL_PSS_DEFAULT_SALT;
  info->trailerField = SIGIL_PSS_DEFAULT_TRAILER;
  info->curveAoid = AOID_UNKNOWN;
  *out = info;
  return SIGIL_OK;
}

void SigilFreeVerifyInfo(SigilVerifyInfo *info) {
  if (info == nullptr) {
    return;
  }
  // n is the start of the area.
  InternalFree(info->n);
  // The record goes last because n, the only pointer to the area that is used here, is read from
  // it. e and ecPoint point inside that area and must not be freed on their own.
  InternalFree(info);
}

uint32_t SigilVerifyInfoInit(const SigilAlgId *keyAlg, uint32_t keyKind, const SigilAlgId *sigAlg,
                             SigilVerifyInfo *info) {
  if (sigAlg == nullptr || info == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  info->keyKind = keyKind;
  if (keyKind == AOID_RSASSAPSS) {
    if (InternalCompareOcts(&sigAlg->pss.maskGenAlgorithm.algorithm, &kMgf1) != 0) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyInfoInit", SIGIL_ERR_UNSUPPORTED_ALG);
      return SIGIL_ERR_UNSUPPORTED_ALG;
    }
    info->mgfDigestAoid = InternalGetDigestAoid(&sigAlg->pss.maskGenAlgorithm.hash.algorithm);
    if (info->mgfDigestAoid == AOID_UNKNOWN) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyInfoInit", SIGIL_ERR_UNSUPPORTED_ALG);
      return SIGIL_ERR_UNSUPPORTED_ALG;
    }
    // A field of 0 selects the default: salt 0 becomes 20 and trailer 0 becomes 1, while a salt of
    // 32 is kept.
    info->saltLength = sigAlg->pss.saltLength != 0 ? sigAlg->pss.saltLength : SIGIL_PSS_DEFAULT_SALT;
    info->trailerField = sigAlg->pss.trailerField != 0 ? sigAlg->pss.trailerField : SIGIL_PSS_DEFAULT_TRAILER;
    return SIGIL_OK;
  }
  if (keyKind == AOID_ECDSA) {
    if (keyAlg == nullptr) {
      return SIGIL_ERR_PARAM;
    }
    info->curveAoid = InternalGetAoid(&keyAlg->curve);
    if (info->curveAoid == AOID_UNKNOWN) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyInfoInit", SIGIL_ERR_UNKNOWN_CURVE);
      return SIGIL_ERR_UNKNOWN_CURVE;
    }
  }
  info->mgfDigestAoid = AOID_UNKNOWN;
  // Replaces the PSS defaults 20 and 1 set at creation, so the record does not look like one with
  // PSS parameters.
  info->saltLength = SIGIL_NOT_PSS;
  info->trailerField = SIGIL_NOT_PSS;
  return SIGIL_OK;
}

uint32_t InternalGetPubKeyFromCert(const SigilPubKeyInfo *key, SigilVerifyInfo *info) {
  if (key == nullptr || info == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // The branch reads the stored keyKind, so SigilVerifyInfoInit must have run on this record
  // first.
  if (info->keyKind == AOID_ECDSA) {
    return InternalGetBigIntFromOcts(info->ecPoint, &key->keyBits);
  }
  const uint32_t rc = InternalGetBigIntFromOcts(info->e, &key->rsaKey.publicExponent);
  if (rc != SIGIL_OK) {
    return rc;
  }
  return InternalGetBigIntFromOcts(info->n, &key->rsaKey.modulus);
}

uint32_t InternalDecEcdsaSig(const SigilAsnOcts *signature, SigilVerifyInfo *info) {
  if (signature == nullptr || info == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilEcdsaSig *sig = nullptr;
  uint32_t used = 0;
  uint32_t rc = InternalDecodeByTemplate(signature->data, signature->length, &SigilTplEcdsaSigValue, &sig, &used);
  if (rc != SIGIL_OK) {
    return rc;
  }
  rc = InternalGetBigIntFromOcts(info->n, &sig->r);
  if (rc == SIGIL_OK) {
    rc = InternalGetBigIntFromOcts(info->e, &sig->s);
  }
  // The decoded record is needed only while r and s are taken over, so it is freed whether or not
  // both conversions succeeded.
  InternalFree(sig);
  return rc;
}

uint32_t InternalCheckPssParams(const SigilAlgId *keyAlg, const SigilAlgId *sigAlg) {
  if (keyAlg == nullptr || sigAlg == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // A key of another kind, or a PSS key without parameters, puts no limits on the signature, so
  // there is nothing to compare.
  if (InternalGetKeyKind(&keyAlg->algorithm) != AOID_RSASSAPSS ||
      (keyAlg->parameters.length == 0 && keyAlg->parameters.data == nullptr)) {
    return SIGIL_OK;
  }
  const SigilPssParams &key = keyAlg->pss;
  const SigilPssParams &sig = sigAlg->pss;
  // The salt is a minimum, the other fields must be equal. A key salt of 20 accepts a signature
  // salt of 32, but a key salt of 32 rejects a signature salt of 20.
  if (InternalCompareOcts(&key.hashAlgorithm.algorithm, &sig.hashAlgorithm.algorithm) != 0 ||
      InternalCompareOcts(&key.maskGenAlgorithm.hash.algorithm, &sig.maskGenAlgorithm.hash.algorithm) != 0 ||
      static_cast<int32_t>(key.saltLength) > static_cast<int32_t>(sig.saltLength) ||
      key.trailerField != sig.trailerField) {
    return SIGIL_ERR_PSS_MISMATCH;
  }
  return SIGIL_OK;
}

uint32_t SigilGetCmsVerifyInfo(const SigilSignerInfo *signer, const SigilCert *cert, SigilVerifyInfo *info) {
  const char *name = "SigilGetCmsVerifyInfo";
  if (signer == nullptr || cert == nullptr || info == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const uint32_t keyKind = InternalGetKeyKind(&signer->signatureAlgorithm.algorithm);
  if (keyKind == AOID_UNKNOWN) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, SIGIL_ERR_UNSUPPORTED_ALG);
    return SIGIL_ERR_UNSUPPORTED_ALG;
  }
  const SigilPubKeyInfo *key = &cert->tbs.subjectPublicKeyInfo;
  uint32_t rc = SigilVerifyInfoInit(&key->algorithm, keyKind, &signer->signatureAlgorithm, info);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const uint32_t digest = InternalGetDigestAoid(&signer->digestAlgorithm.algorithm);
  if (digest == AOID_UNKNOWN) {
    return SIGIL_ERR_UNSUPPORTED_ALG;
  }
  rc = InternalGetPubKeyFromCert(key, info);
  // Only ECDSA needs the signature unpacked here. Its key went into ecPoint, so r and s can take n
  // and e without overwriting it.
  if (rc == SIGIL_OK && keyKind == AOID_ECDSA) {
    rc = InternalDecEcdsaSig(&signer->signature, info);
  }
  if (rc != SIGIL_OK) {
    return rc;
  }
  // Stored last, so a call that fails leaves digestAoid as it was, even though other fields may
  // already have changed.
  info->digestAoid = digest;
  return SIGIL_OK;
}
