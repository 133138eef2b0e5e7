/*
 * Fills a UEFI system table with pointers into one SimUefi object, so that code calling through
 * the table ends up in the static functions here. Console output finds its object through the self
 * pointer and stores the text there; protocol lookup has no such pointer and uses g_current.
 * Configuration entries and protocols live in vectors that the caller fills before the code under
 * test looks them up. The caller keeps ownership of the vendor tables and interfaces, which are
 * held as bare pointers.
 */
#include "sim/uefi/sim_uefi.h"

#include <cstring>

namespace sim {
namespace {
SimUefi *g_current = nullptr;
constexpr uint64_t kSystemTableSignature = 0x5453595320494249ULL;   // "IBI SYST"
constexpr uint64_t kBootServicesSignature = 0x56524553544f4f42ULL;  // "BOOTSERV"
}  // namespace

std::string narrow(const std::u16string &text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return out;
}

SimUefi::SimUefi() {
  console_.protocol.output_string = &SimUefi::output_string;
  console_.owner = this;
  boot_services_.header.signature = kBootServicesSignature;
  boot_services_.header.header_size = sizeof(EfiBootServices);
  boot_services_.locate_protocol = &SimUefi::locate_protocol;
  system_table_.header.signature = kSystemTableSignature;
  system_table_.header.header_size = sizeof(EfiSystemTable);
  system_table_.con_out = &console_.protocol;
  system_table_.std_err = &console_.protocol;
  system_table_.boot_services = &boot_services_;
  refresh_config_table();
  // The newest object takes over protocol lookup, even while an older one still exists.
  g_current = this;
}

SimUefi::~SimUefi() {
  // Destroying an older object leaves the newer one current. Destroying the current one does not
  // bring the older one back.
  if (g_current == this) g_current = nullptr;
}

SimUefi *SimUefi::current() {
  return g_current;
}

void SimUefi::add_config_entry(const EfiGuid &guid, void *vendor_table) {
  config_.push_back(EfiConfigurationTable{guid, vendor_table});
  refresh_config_table();
}

void SimUefi::clear_config_entries() {
  config_.clear();
  refresh_config_table();
}

// Must run after every change to config_: a growing vector can move its storage, which would leave
// the system table with a stale pointer and count.
void SimUefi::refresh_config_table() {
  system_table_.number_of_table_entries = config_.size();
  system_table_.configuration_table = config_.empty() ? nullptr : config_.data();
}

void SimUefi::set_boot_services_present(bool present) {
  system_table_.boot_services = present ? &boot_services_ : nullptr;
}

void SimUefi::install_protocol(const EfiGuid &guid, void *interface) {
  // Keeps at most one entry for a GUID, so the lookup can stop at its first match.
  remove_protocol(guid);
  protocols_.push_back(Protocol{guid, interface});
}

void SimUefi::remove_protocol(const EfiGuid &guid) {
  for (auto it = protocols_.begin(); it != protocols_.end(); ++it) {
    if (std::memcmp(&it->guid, &guid, sizeof(EfiGuid)) == 0) {
      // The erase invalidates the iterator, so the loop must end here.
      protocols_.erase(it);
      return;
    }
  }
}

std::vector<std::string> SimUefi::console_writes() const {
  std::vector<std::string> out;
  out.reserve(writes_.size());
  for (const auto &w : writes_) out.push_back(narrow(w));
  return out;
}

std::string SimUefi::console_text() const {
  std::string out;
  for (const auto &w : writes_) out += narrow(w);
  return out;
}

EfiStatus SimUefi::output_string(EfiSimpleTextOutputProtocol *self, const EfiChar16 *text) {
  if (self == nullptr || text == nullptr) return EFI_INVALID_PARAMETER;
  // Valid only because protocol is the first member of ConsoleOut, so both share one address.
  auto *console = reinterpret_cast<ConsoleOut *>(self);
  console->owner->writes_.emplace_back(text);
  // The text is stored before the callback runs, so a callback that reads the captured writes
  // already finds it.
  if (console->owner->on_console_write) console->owner->on_console_write(narrow(console->owner->writes_.back()));
  return EFI_SUCCESS;
}

EfiStatus SimUefi::locate_protocol(const EfiGuid *guid, void *, void **interface) {
  if (guid == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  if (g_current == nullptr) return EFI_NOT_FOUND;
  // When nothing matches, the caller's pointer is left as it was.
  for (const auto &p : g_current->protocols_) {
    if (std::memcmp(&p.guid, guid, sizeof(EfiGuid)) == 0) {
      *interface = p.interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace sim
