#include "loader/startup/board_services_locate.h"

#include "platform/board_services.h"

namespace {

const EfiGuid kBoardServicesGuid = BS_VENDOR_GUID_INIT;

bool guid_equal(const EfiGuid *a, const EfiGuid *b) {
  const uint8_t *pa = reinterpret_cast<const uint8_t *>(a);
  const uint8_t *pb = reinterpret_cast<const uint8_t *>(b);
  // Compares byte by byte, so neither field layout nor alignment of the two GUIDs matters.
  for (uint32_t i = 0; i < sizeof(EfiGuid); i++) {
    if (pa[i] != pb[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

void *const *board_services_locate(const EfiSystemTable *system_table) {
  if (system_table == nullptr || system_table->configuration_table == nullptr) {
    return nullptr;
  }
  for (uint64_t i = 0; i < system_table->number_of_table_entries; i++) {
    const EfiConfigurationTable *entry = &system_table->configuration_table[i];
    if (!guid_equal(&entry->vendor_guid, &kBoardServicesGuid)) {
      continue;
    }
    if (entry->vendor_table == nullptr) {
      return nullptr;
    }
    const uint8_t *vendor = static_cast<const uint8_t *>(entry->vendor_table);
    // The offset counts bytes, which is why vendor is a byte pointer and the cast to pointer slots
    // comes after the addition.
    return reinterpret_cast<void *const *>(vendor + BS_VENDOR_TABLE_OFFSET);
  }
  return nullptr;
}
