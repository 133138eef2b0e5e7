/* Added to gnu-efi's linker script: the constructors' table inside the
   image's data (so the PE header covers it), with bounds for efi_main. */
SECTIONS
{
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
}
INSERT AFTER .data;
