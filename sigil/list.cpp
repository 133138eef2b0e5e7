/*
 * Appends pointers to a fixed array and empties it again, handing items to the caller's release
 * function in insertion order.
 */
#include "sigil/list.h"

#include "sigil/result.h"

uint32_t InternalListPush(SigilList *list, void *item) {
  if (list == nullptr || item == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (list->count >= SIGIL_LIST_CAPACITY) {
    return SIGIL_ERR_LIST_FULL;
  }
  list->items[list->count] = item;
  list->count++;
  return SIGIL_OK;
}

void InternalListClear(SigilList *list, SigilReleaseFn release) {
  // Caps the walk at 16, so a larger count cannot lead past the end of items.
  const uint32_t count = list->count < SIGIL_LIST_CAPACITY ? list->count : SIGIL_LIST_CAPACITY;
  for (uint32_t i = 0; i < count; i++) {
    if (release != nullptr) {
      release(list->items[i]);
    }
    list->items[i] = nullptr;
  }
  list->count = 0;
}

void InternalListClearSafe(SigilList *list, SigilReleaseFn release) {
  if (list != nullptr) {
    InternalListClear(list, release);
  }
}
