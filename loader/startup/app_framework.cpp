/*
 * Remembers the image handle and UEFI tables in one static record and brackets the application's
 * run with an exit-boot-services event. app_framework_enter fills the record and creates the
 * event; app_framework_leave closes it. Registration is best effort: a missing table or failed
 * creation leaves the event null, which leave accepts.
 */
#include "loader/startup/app_framework.h"

namespace {

constexpr uint32_t kEvtSignalExitBootServices = 0x00000201u;
constexpr EfiTpl kTplNotify = 16u;

struct AppFramework {
  EfiHandle image;
  EfiSystemTable *system_table;
  EfiBootServices *boot_services;
  EfiRuntimeServices *runtime_services;
  EfiEvent exit_boot_services_event;
};

AppFramework g_app = {};

// After ExitBootServices nothing of the application may run; it holds no
// firmware resource to give back, so the notification has nothing to do.
void on_exit_boot_services(EfiEvent event, void *context) {
  (void)event;
  (void)context;
}

}  // namespace

void app_framework_enter(EfiHandle image, EfiSystemTable *system_table) {
  // Cleared first, so no event or table from an earlier run survives the early returns below.
  g_app = {};
  g_app.image = image;
  g_app.system_table = system_table;
  if (system_table == nullptr) {
    return;
  }
  g_app.boot_services = system_table->boot_services;
  g_app.runtime_services = system_table->runtime_services;
  if (g_app.boot_services == nullptr || g_app.boot_services->create_event == nullptr) {
    return;
  }
  EfiEvent event = nullptr;
  EfiStatus status =
      g_app.boot_services->create_event(kEvtSignalExitBootServices, kTplNotify, on_exit_boot_services, nullptr, &event);
  // The local event is kept only on success, so leave never closes a handle from a failed
  // creation.
  if (status == EFI_SUCCESS) {
    g_app.exit_boot_services_event = event;
  }
}

void app_framework_leave(void) {
  if (g_app.exit_boot_services_event != nullptr && g_app.boot_services != nullptr &&
      g_app.boot_services->close_event != nullptr) {
    (void)g_app.boot_services->close_event(g_app.exit_boot_services_event);
  }
  // Forgetting the event makes a second leave harmless.
  g_app.exit_boot_services_event = nullptr;
}
