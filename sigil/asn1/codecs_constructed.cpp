// The codecs of constructed types: SEQUENCE, SEQUENCE OF / SET OF, lists
// routed by object identifier, and ExtKeyUsage.
#include "bounded/bounded.h"
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/codec_util.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/reader.h"
#include "sigil/asn1/records.h"
#include "sigil/asn1/templates.h"
#include "sigil/result.h"

namespace {

// The content must end exactly where its length said; then *used is the
// whole element.
[[nodiscard]] uint32_t FinishContent(const SigilAsnReader *reader, uint32_t start, uint32_t contentStart,
                                     uint32_t length, uint32_t *used, uint32_t mismatch) {
  // A component may have read past the stated length as well as stopped short of it; both are
  // refused with the error code the caller chose.
  if (reader->pos - contentStart != length) {
    return mismatch;
  }
  *used = reader->pos - start;
  return SIGIL_OK;
}

// One component of a SEQUENCE at the reader: its EXPLICIT wrapper, then its codec.
[[nodiscard]] uint32_t DecSequenceItem(SigilAsnReader *reader, void *record, const SigilAsnTemplateItem *item) {
  if (item->tagging == SIGIL_TAGGING_EXPLICIT) {
    SigilAsnIdent ident = {};
    uint32_t rc = InternalDecTag(reader, &ident);
    // A high-tag-number octet is still split: it is a wrong wrapper like any other.
    if (rc != SIGIL_OK && rc != SIGIL_ERR_DER_TAG) {
      return rc;
    }
    // Class, constructed bit and tag number must all agree: for item tag 3, only a constructed
    // context tag [3] passes. Another tag gives SIGIL_ERR_DER_SEQUENCE, which the sequence loop
    // reads as absence when the item may be missing.
    const SigilAsnIdent wrapper = {SIGIL_ASN_CONTEXT, 1, item->tag};
    if (rc != SIGIL_OK || InternalMemCmp(&ident, &wrapper, sizeof(wrapper)) != 0) {
      return SIGIL_ERR_DER_SEQUENCE;
    }
    uint32_t wrapperLength = 0;
    // Reading the length moves the reader onto the inner element, where the item's own codec
    // starts.
    rc = InternalDecLen(reader, &wrapperLength);
    if (rc != SIGIL_OK) {
      return rc;
    }
  }
  const SigilAsnDecodeFn decode = InternalCodecOf(item->type);
  if (decode == nullptr) {
    return SIGIL_ERR_DER_SEQUENCE;
  }
  uint32_t used = 0;
  // The codec receives a NULL destination for a parse-only item and still has to move the reader
  // over the element.
  return decode(reader, InternalItemField(record, item), &used, item);
}

// A component that failed and is skipped leaves nothing half-decoded behind.
[[nodiscard]] uint32_t ClearItemField(void *record, const SigilAsnTemplateItem *item) {
  void *field = InternalItemField(record, item);
  // Parse-only items have no field, and a record size of 0 means there is nothing to clear.
  if (field == nullptr || item->type == nullptr || item->type->recordSize == 0) {
    return SIGIL_OK;
  }
  return memset_s(field, item->type->recordSize, item->type->recordSize) == EOK ? SIGIL_OK : SIGIL_ERR_DER_SEQUENCE;
}

[[nodiscard]] uint32_t DecSequenceBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                       const SigilAsnTemplateItem *item) {
  if (reader == nullptr || dest == nullptr || used == nullptr || item == nullptr || item->type == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const SigilAsnTemplate *type = item->type;
  const uint32_t start = reader->pos;
  uint32_t length = 0;
  SigilAsnIdent ident = {};
  uint32_t rc = SIGIL_OK;
  // The template's tag selects the outer form: a BIT STRING is expected primitive, the other
  // branch expects a constructed element.
  if (type->tag == SIGIL_TAG_BIT_STRING) {
    // A structure carried inside a BIT STRING (RSAPublicKey).
    rc = InternalDecExpectTagLen(reader, item->tag, item->tagging, 0, SIGIL_TAG_BIT_STRING, &length, &ident);
    if (rc != SIGIL_OK) {
      return rc;
    }
    // Even an empty BIT STRING has its leading octet, so a length of 0 is malformed and would make
    // the decrement below wrap.
    if (length == 0) {
      return SIGIL_ERR_DER_BIT_STRING;
    }
    // Steps over the octet that gives the number of unused bits, so that contentStart and length
    // cover the inner structure alone.
    reader->pos++;
    length--;
  } else {
    rc = InternalDecExpectTagLen(reader, item->tag, item->tagging, 1, type->tag, &length, &ident);
    if (rc != SIGIL_OK) {
      return rc;
    }
  }
  const uint32_t contentStart = reader->pos;
  for (uint32_t i = 0; i < type->itemCount; i++) {
    const uint32_t consumed = reader->pos - contentStart;
    // The last component ran beyond the content. Stopping here keeps the following components from
    // being read out of bytes that belong to the parent.
    if (consumed > length) {
      return SIGIL_ERR_DER_SEQUENCE;
    }
    // The content is used up, so the components still to come must all be optional or have a
    // default. With four components and content ending after two, the third and fourth are
    // checked. Their fields are left as the caller set them.
    if (consumed == length) {
      for (uint32_t j = i; j < type->itemCount; j++) {
        if (!InternalItemMayBeMissing(&type->items[j])) {
          return SIGIL_ERR_DER_SEQUENCE;
        }
      }
      break;
    }
    const SigilAsnTemplateItem *component = &type->items[i];
    // A codec rewinds only to its own start, which lies after an EXPLICIT wrapper. This mark lies
    // before the wrapper, so a skipped component gives those bytes back too.
    const uint32_t mark = reader->pos;
    rc = DecSequenceItem(reader, dest, component);
    if (rc != SIGIL_OK) {
      // A failure of any kind in such a component counts as absence. Its bytes are then offered to
      // the next component, so damaged data shows up as that one's failure or as a length mismatch
      // at the end.
      if (!InternalItemMayBeMissing(component)) {
        return rc;
      }
      reader->pos = mark;
      rc = ClearItemField(dest, component);
      if (rc != SIGIL_OK) {
        return rc;
      }
    }
  }
  // Bytes left over after the last component are caught here.
  return FinishContent(reader, start, contentStart, length, used, SIGIL_ERR_DER_SEQUENCE);
}

[[nodiscard]] uint32_t DecSeqOfBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                    const SigilAsnTemplateItem *item) {
  // A list template has exactly one item, which describes every element.
  if (reader == nullptr || dest == nullptr || used == nullptr || item == nullptr || item->type == nullptr ||
      item->type->itemCount != 1) {
    return SIGIL_ERR_PARAM;
  }
  const SigilAsnTemplate *type = item->type;
  const uint32_t start = reader->pos;
  uint32_t length = 0;
  SigilAsnIdent ident = {};
  const uint32_t rc = InternalDecExpectTagLen(reader, item->tag, item->tagging, 1, type->tag, &length, &ident);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const SigilAsnTemplateItem *element = &type->items[0];
  const SigilAsnDecodeFn decode = InternalCodecOf(element->type);
  if (decode == nullptr) {
    return SIGIL_ERR_DER_SEQ_OF;
  }
  // The list record starts with a 32-bit count, and the element slots follow at
  // SIGIL_SEQOF_ITEMS_OFFSET.
  uint8_t *list = static_cast<uint8_t *>(dest) + element->offset;
  uint8_t *slots = list + SIGIL_SEQOF_ITEMS_OFFSET;
  // Held in 64 bits so that count * slotSize is not computed in 32. With records of 24 bytes, the
  // third element (count 2) goes to slots + 48.
  const uint64_t slotSize = element->type->recordSize;
  const uint32_t contentStart = reader->pos;
  uint32_t count = 0;
  while (reader->pos - contentStart < length) {
    // Tested before decoding, so an element beyond the capacity is never written. It also ends the
    // loop if a codec succeeds without consuming anything.
    if (count >= element->maxCount) {
      return SIGIL_ERR_DER_SEQ_OF;
    }
    void *slot = (element->flags & SIGIL_ITEM_PARSE_ONLY) != 0 ? nullptr : slots + count * slotSize;
    uint32_t elementUsed = 0;
    if (decode(reader, slot, &elementUsed, element) != SIGIL_OK) {
      return SIGIL_ERR_DER_SEQ_OF;
    }
    count++;
  }
  // The last element may overrun the content. The count is stored only after this check, so a
  // failed list keeps its old count even though some slots may already be filled.
  if (reader->pos - contentStart != length) {
    return SIGIL_ERR_DER_SEQ_OF;
  }
  *reinterpret_cast<uint32_t *>(list) = count;
  *used = reader->pos - start;
  return SIGIL_OK;
}

const SigilAsnTemplateItem *FindAoidItem(const SigilAsnTemplate *type, uint32_t aoid) {
  for (uint32_t i = 0; i < type->itemCount; i++) {
    if (type->items[i].tag == aoid) {
      return &type->items[i];
    }
  }
  return nullptr;
}

[[nodiscard]] uint32_t DecByAoidBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                     const SigilAsnTemplateItem *item) {
  if (reader == nullptr || dest == nullptr || used == nullptr || item == nullptr || item->type == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const SigilAsnTemplate *type = item->type;
  const uint32_t start = reader->pos;
  uint32_t length = 0;
  SigilAsnIdent ident = {};
  uint32_t rc = InternalDecExpectTagLen(reader, item->tag, item->tagging, 1, type->tag, &length, &ident);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const uint32_t contentStart = reader->pos;
  // The entries are not described by the list's own template, whose items are the routing targets,
  // so the item for one entry is built here.
  const SigilAsnTemplateItem entryItem = {&SigilTplExtension, 0, SIGIL_TAGGING_NONE, 0, 0, 0};
  while (reader->pos - contentStart < length) {
    // Zeroed for each round: the sequence codec leaves the fields of missing trailing components
    // alone, and values of the previous entry would otherwise remain.
    SigilExtEntry entry = {};
    uint32_t entryUsed = 0;
    rc = InternalDecSequence(reader, &entry, &entryUsed, &entryItem);
    if (rc != SIGIL_OK) {
      return rc;
    }
    // Applies before routing, so an entry with an unknown identifier must carry a value as well.
    if (entry.value.data == nullptr || entry.value.length == 0) {
      return SIGIL_ERR_DER_SEQ_OF;
    }
    const SigilAsnTemplateItem *target = FindAoidItem(type, InternalGetAoid(&entry.id));
    // An entry without a target is skipped without error; the reader already stands behind it. An
    // identifier not in the table arrives here as AOID_UNKNOWN.
    if (target == nullptr) {
      continue;
    }
    const SigilAsnDecodeFn decode = InternalCodecOf(target->type);
    if (decode == nullptr) {
      return SIGIL_ERR_DER_SEQ_OF;
    }
    // Exactly the value bytes; what the codec leaves unread is ignored.
    SigilAsnReader value = {entry.value.data, entry.value.length, 0};
    uint32_t valueUsed = 0;
    // The codec works on its own reader over the value, so the outer position depends on the entry
    // alone. A repeated identifier is decoded again into the same field.
    rc = decode(&value, InternalItemField(dest, target), &valueUsed, target);
    if (rc != SIGIL_OK) {
      return rc;
    }
  }
  // An empty list skips the loop and succeeds, with *used covering just the tag and length.
  return FinishContent(reader, start, contentStart, length, used, SIGIL_ERR_DER_SEQ_OF);
}

[[nodiscard]] uint32_t DecExtKeyUsageBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                          const SigilAsnTemplateItem *item) {
  (void)item;
  if (dest == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // The purposes are collected in a local record, and dest receives nothing but the resulting flag
  // bits. NULL reader and used are refused by the list codec below.
  SigilKeyPurposes purposes = {};
  const SigilAsnTemplateItem listItem = {&SigilTplKeyPurposes, 0, SIGIL_TAGGING_NONE, 0, 0, 0};
  const uint32_t rc = InternalDecSeqOf(reader, &purposes, used, &listItem);
  if (rc != SIGIL_OK) {
    return rc;
  }
  // An empty list is accepted and leaves the flags as they were.
  if (purposes.count == 0) {
    return SIGIL_OK;
  }
  // Only the first purpose counts.
  uint32_t flag = 0;
  // A list of time stamping followed by code signing therefore sets the time-stamping flag alone.
  // A purpose not named here leaves flag at 0: decoding succeeds and no bit is added.
  switch (InternalGetAoid(&purposes.purpose[0])) {
    case AOID_KP_CODESIGNING:
      flag = SIGIL_EKU_CODE_SIGNING;
      break;
    case AOID_KP_TIMESTAMPING:
      flag = SIGIL_EKU_TIME_STAMPING;
      break;
    case AOID_QX_KP_VOUCHERSIGNING:
      flag = SIGIL_EKU_VOUCHER_SIGNING;
      break;
    case AOID_QX_KP_RELEASESIGNING:
      flag = SIGIL_EKU_RELEASE_SIGNING;
      break;
    default:
      break;
  }
  *static_cast<uint32_t *>(dest) |= flag;
  return SIGIL_OK;
}

}  // namespace

// The bodies return from many places with the reader already advanced, so they are reached through
// these wrappers. Only the position is restored on failure; whatever was already written to dest
// stays there.
uint32_t InternalDecSequence(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecSequenceBody>(reader, dest, used, item);
}

uint32_t InternalDecSeqOf(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecSeqOfBody>(reader, dest, used, item);
}

// DecByAoidBody calls InternalDecSequence for each entry, so a failing entry rewinds to its own
// start first and the whole list then rewinds to its beginning.
uint32_t InternalDecByAoid(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecByAoidBody>(reader, dest, used, item);
}

uint32_t InternalDecExtKeyUsage(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecExtKeyUsageBody>(reader, dest, used, item);
}
