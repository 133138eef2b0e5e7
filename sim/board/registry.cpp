// Every modelled group, one row each, in group order.
#include "sim/board/models.h"

namespace sim {

// Each row ties a group's id to the function that enters its operations in a GroupOps table, as
// fill_rng does for BS_GROUP_RNG.
const GroupModel kGroupModels[] = {
    {BS_GROUP_NOR_FLASH, fill_nor_flash},
    {BS_GROUP_NAND_FLASH, fill_nand_flash},
    {BS_GROUP_DDR, fill_ddr},
    {BS_GROUP_COUNTER, fill_counter},
    {BS_GROUP_WDT, fill_wdt},
    {BS_GROUP_RESET, fill_reset},
    {BS_GROUP_TIMER, fill_timer},
    {BS_GROUP_SYS, fill_sys},
    {BS_GROUP_NET, fill_net},
    {BS_GROUP_EXT4, fill_ext4},
    {BS_GROUP_LOG, fill_log},
    {BS_GROUP_BOOT, fill_boot},
    {BS_GROUP_PCF, fill_pcf},
    {BS_GROUP_FDT, fill_fdt},
    {BS_GROUP_TPM, fill_tpm},
    {BS_GROUP_RNG, fill_rng},
};
// Derived from the array, so adding a row needs no second edit.
const uint32_t kGroupModelCount = sizeof(kGroupModels) / sizeof(kGroupModels[0]);

}  // namespace sim
