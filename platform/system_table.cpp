#include "platform/system_table.h"

namespace {
EfiSystemTable *g_system_table = nullptr;
}  // namespace

void platform_set_system_table(EfiSystemTable *system_table) {
  g_system_table = system_table;
}

EfiSystemTable *platform_system_table(void) {
  return g_system_table;
}

EfiBootServices *platform_boot_services(void) {
  return g_system_table == nullptr ? nullptr : g_system_table->boot_services;
}

void *platform_locate_protocol(const EfiGuid *guid) {
  EfiBootServices *bs = platform_boot_services();
  if (bs == nullptr || bs->locate_protocol == nullptr) return nullptr;
  void *interface = nullptr;
  if (bs->locate_protocol(guid, nullptr, &interface) != EFI_SUCCESS) return nullptr;
  return interface;
}
