// A simulated UEFI platform: a system table whose console output captures
// every write, boot services with a protocol registry, and a configuration
// table the test can shape. One instance is active at a time (LocateProtocol
// carries no instance pointer).
#ifndef TESSARIN_SIM_UEFI_SIM_UEFI_H
#define TESSARIN_SIM_UEFI_SIM_UEFI_H

#include <functional>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace sim {

class SimUefi {
 public:
  SimUefi();
  ~SimUefi();
  SimUefi(const SimUefi &) = delete;
  SimUefi &operator=(const SimUefi &) = delete;

  EfiSystemTable *system_table() { return &system_table_; }
  EfiBootServices *boot_services() { return &boot_services_; }

  // Configuration table: entries in the order added.
  void add_config_entry(const EfiGuid &guid, void *vendor_table);
  void clear_config_entries();
  // Leave the boot-services table out of the system table (or put it back).
  void set_boot_services_present(bool present);

  // LocateProtocol answers with the interface installed for the GUID.
  void install_protocol(const EfiGuid &guid, void *interface);
  void remove_protocol(const EfiGuid &guid);

  // Every OutputString call, as UCS-2 and narrowed (characters above U+00FF
  // become '?').
  const std::vector<std::u16string> &console_writes_utf16() const { return writes_; }
  std::vector<std::string> console_writes() const;
  // All writes joined.
  std::string console_text() const;
  void clear_console() { writes_.clear(); }
  // Replace the captured writes (a forked boot hands its transcript back).
  void set_console_writes(std::vector<std::u16string> writes) { writes_ = std::move(writes); }
  // Called with each OutputString text as it is written (narrowed), so a
  // transcript survives a boot that dies.
  std::function<void(const std::string &)> on_console_write;

  static SimUefi *current();

 private:
  struct ConsoleOut {
    EfiSimpleTextOutputProtocol protocol;  // first: the firmware passes its address as self
    SimUefi *owner;
  };
  struct Protocol {
    EfiGuid guid;
    void *interface;
  };
  static EfiStatus output_string(EfiSimpleTextOutputProtocol *self, const EfiChar16 *text);
  static EfiStatus locate_protocol(const EfiGuid *guid, void *registration, void **interface);
  void refresh_config_table();

  EfiSystemTable system_table_{};
  EfiBootServices boot_services_{};
  ConsoleOut console_{};
  std::vector<EfiConfigurationTable> config_;
  std::vector<Protocol> protocols_;
  std::vector<std::u16string> writes_;
};

std::string narrow(const std::u16string &text);

}  // namespace sim

#endif
