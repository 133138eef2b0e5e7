// SigilList: the library's only collection, a count and 16 item pointers.
// A list does not own its items: whoever clears it passes their release.
#ifndef TESSARIN_SIGIL_LIST_H
#define TESSARIN_SIGIL_LIST_H

#include <stdint.h>

#define SIGIL_LIST_CAPACITY 16u

struct SigilList {
  uint32_t count;  // items[0] .. items[count - 1] in use
  void *items[SIGIL_LIST_CAPACITY];
};

// Release operation for one item of a list.
typedef void (*SigilReleaseFn)(void *item);

// items[count] = item, count + 1. NULL list or item: SIGIL_ERR_PARAM;
// 16 items in use: SIGIL_ERR_LIST_FULL (list unchanged).
[[nodiscard]] uint32_t InternalListPush(SigilList *list, void *item);
// release(items[0]) .. release(items[count - 1]) in order, then count = 0.
// list must not be NULL; a NULL release only empties the list.
void InternalListClear(SigilList *list, SigilReleaseFn release);
// The same; a NULL list is ignored.
void InternalListClearSafe(SigilList *list, SigilReleaseFn release);

#endif
