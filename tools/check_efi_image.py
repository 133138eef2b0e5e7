#!/usr/bin/env python3
"""Check tessarin.efi and the AArch64 link it was copied from.

Usage: check_efi_image.py IMAGE.so IMAGE.efi
The PE32+ header: machine AArch64, subsystem EFI application, no import or
delay-import directory, entry at the start-up code, every section's bytes
inside the file. The link: nothing left for a dynamic loader (no undefined
dynamic symbol, only the relative relocations gnu-efi's self-relocation
applies) and every loaded section copied into the image at its address.
"""
import struct
import sys

IMAGE_FILE_MACHINE_ARM64 = 0xAA64
PE32_PLUS = 0x20B
SUBSYSTEM_EFI_APPLICATION = 10
DIR_IMPORT, DIR_DELAY_IMPORT = 1, 13
R_AARCH64_RELATIVE = 1027
SHF_ALLOC = 0x2
SHT_NOBITS, SHT_RELA, SHT_DYNSYM = 8, 4, 11
# Loaded by nothing: the self-relocation reads only the relocations.
NOT_LOADED = {".dynsym", ".dynstr", ".hash", ".gnu.hash", ".note.gnu.build-id"}


def pe_checks(efi):
    errors = []
    if efi[:2] != b"MZ":
        return ["no MZ signature"], None
    pe = struct.unpack_from("<I", efi, 0x3C)[0]
    if efi[pe:pe + 4] != b"PE\0\0":
        return ["no PE signature"], None
    machine, nsections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", efi, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", efi, opt)[0]
    entry = struct.unpack_from("<I", efi, opt + 16)[0]
    section_alignment = struct.unpack_from("<I", efi, opt + 32)[0]
    size_of_image = struct.unpack_from("<I", efi, opt + 56)[0]
    size_of_headers = struct.unpack_from("<I", efi, opt + 60)[0]
    subsystem = struct.unpack_from("<H", efi, opt + 68)[0]
    ndirs = struct.unpack_from("<I", efi, opt + 108)[0]
    if machine != IMAGE_FILE_MACHINE_ARM64:
        errors.append(f"machine {machine:#x}, not AArch64 ({IMAGE_FILE_MACHINE_ARM64:#x})")
    if magic != PE32_PLUS:
        errors.append(f"optional header magic {magic:#x}, not PE32+")
    if subsystem != SUBSYSTEM_EFI_APPLICATION:
        errors.append(f"subsystem {subsystem}, not EFI application ({SUBSYSTEM_EFI_APPLICATION})")
    # Stricter loaders refuse an image whose size is not whole sections.
    if section_alignment == 0 or size_of_image % section_alignment:
        errors.append(f"SizeOfImage {size_of_image:#x} is not a multiple of SectionAlignment {section_alignment:#x}")
    for index, name in ((DIR_IMPORT, "import"), (DIR_DELAY_IMPORT, "delay-import")):
        if index < ndirs:
            rva, size = struct.unpack_from("<II", efi, opt + 112 + 8 * index)
            if rva or size:
                errors.append(f"{name} directory present (rva {rva:#x}, size {size:#x})")
    # The headers are loaded too: gnu-efi's .text begins with them.
    sections = [("(headers)", 0, size_of_headers)]
    table = opt + opt_size
    for i in range(nsections):
        name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", efi, table + 40 * i)
        name = name.rstrip(b"\0").decode()
        sections.append((name, va, vsize))
        if raw_ptr + raw_size > len(efi):
            errors.append(f"section {name} ends at {raw_ptr + raw_size:#x}, beyond the file ({len(efi):#x})")
        if va + vsize > size_of_image:
            errors.append(f"section {name} ends beyond SizeOfImage")
    return errors, (entry, sections, opt + 56)


def covered(pe_sections, addr, size):
    """True when [addr, addr + size) lies in the union of the PE ranges."""
    for _, va, vsize in sorted(pe_sections, key=lambda s: s[1]):
        if va <= addr < va + vsize:
            if addr + size <= va + vsize:
                return True
            size -= va + vsize - addr
            addr = va + vsize
    return False


def elf_sections(elf):
    shoff = struct.unpack_from("<Q", elf, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x3A)
    raw = [struct.unpack_from("<IIQQQQIIQQ", elf, shoff + i * shentsize) for i in range(shnum)]
    names = raw[shstrndx][4]

    def name(off):
        return elf[names + off:elf.index(b"\0", names + off)].decode()

    return [(name(s[0]),) + s[1:] for s in raw]


def symbol(elf, sections, wanted):
    for s in sections:
        if s[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[s[6]][4]
        for off in range(s[4], s[4] + s[5], 24):
            name_off, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", elf, off)
            if elf[strtab + name_off:elf.index(b"\0", strtab + name_off)].decode() == wanted:
                return value
    return None


def elf_checks(elf, efi, pe_info):
    errors = []
    sections = elf_sections(elf)
    entry, pe_sections, size_field = pe_info
    start = symbol(elf, sections, "_start")
    if start is None or entry != start:
        errors.append(f"entry {entry:#x} is not the start-up code (_start {start})")
    for name, sh_type, flags, addr, off, size, link, _, _, entsize in sections:
        if sh_type == SHT_DYNSYM:
            strtab = sections[link][4]
            for sym in range(off + entsize, off + size, entsize):  # entry 0 is the null symbol
                name_off, _, _, shndx, _, _ = struct.unpack_from("<IBBHQQ", elf, sym)
                if shndx == 0:
                    sym_name = elf[strtab + name_off:elf.index(b"\0", strtab + name_off)].decode()
                    errors.append(f"undefined dynamic symbol {sym_name}: the image would import it")
        if sh_type == SHT_RELA and flags & SHF_ALLOC:
            for rel in range(off, off + size, 24):
                _, info, _ = struct.unpack_from("<QQq", elf, rel)
                if info & 0xFFFFFFFF != R_AARCH64_RELATIVE:
                    errors.append(f"{name}: relocation type {info & 0xFFFFFFFF} is not applied by gnu-efi")
        if not flags & SHF_ALLOC or size == 0 or name in NOT_LOADED:
            continue
        if sh_type == SHT_NOBITS:
            errors.append(f"{name}: zero-fill section outside the image's data")
            continue
        if not covered(pe_sections, addr, size):
            errors.append(f"{name} at {addr:#x} lies outside the PE sections")
        image, linked = bytearray(efi[addr:addr + size]), bytearray(elf[off:off + size])
        if addr <= size_field < addr + size - 4:
            # SizeOfImage is rounded up to whole sections after the link.
            at = size_field - addr
            image[at:at + 4] = linked[at:at + 4]
        if image != linked:
            errors.append(f"{name} at {addr:#x} is not copied into the image")
    return errors


def main():
    so_path, efi_path = sys.argv[1], sys.argv[2]
    elf = open(so_path, "rb").read()
    efi = open(efi_path, "rb").read()
    errors, pe_info = pe_checks(efi)
    if pe_info is not None:
        errors += elf_checks(elf, efi, pe_info)
    for e in errors:
        print(f"{efi_path}: {e}")
    if errors:
        return 1
    print(f"{efi_path}: PE32+ AArch64 EFI application, no imports, all {len(pe_info[1]) - 1} sections in the file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
