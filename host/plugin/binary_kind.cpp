/*
 * Reads the first bytes of a plug-in file and of this program's own executable and compares them,
 * so that a plug-in built for another machine, word size, byte order or system is refused with a
 * message naming both sides. read_binary_header() supplies the bytes. binary_mismatch() parses
 * each side with is_windows() or is_elf(), words ELF targets through elf_description(), and
 * returns empty only for an ELF shared library whose word size, byte order and machine match the
 * program's.
 */
#include "plugin/binary_kind.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <elf.h>

namespace krender {

namespace {

// The fields of an ELF identification and header that decide whether it loads.
struct ElfKind {
    // 0 when the class byte names neither size; elf_description() then leaves the word size out.
    int word_bits = 0; // 32 or 64
    bool big_endian = false;
    // The ELF file type, read in the file's own byte order; binary_mismatch() accepts only ET_DYN.
    unsigned type = 0;
    unsigned machine = 0;
};

// Where the header's type and machine lie: the same in 32- and 64-bit files.
constexpr std::size_t elf_type_at = offsetof(Elf64_Ehdr, e_type);
constexpr std::size_t elf_machine_at = offsetof(Elf64_Ehdr, e_machine);
// One offset serves both classes because is_elf() reads type and machine before it has looked at
// the class byte.
static_assert(elf_type_at == offsetof(Elf32_Ehdr, e_type) &&
              elf_machine_at == offsetof(Elf32_Ehdr, e_machine));

// Reads two bytes in the file's byte order: bytes 0x34 0x12 give 0x1234 little-endian and 0x3412
// big-endian. Callers make sure at + 1 lies inside bytes.
unsigned read_u16(const std::vector<unsigned char>& bytes, std::size_t at, bool big_endian) {
    const unsigned first = bytes[at], second = bytes[at + 1];
    return big_endian ? (first << 8) | second : (second << 8) | first;
}

// Always little-endian, because its only use is the PE header offset, which Windows binaries store
// that way.
std::uint32_t read_u32_le(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool is_elf(const std::vector<unsigned char>& bytes, ElfKind& kind) {
    // Besides the magic, the bytes must reach the end of e_machine; a shorter file is not taken as
    // ELF, so the reads below stay inside the vector.
    if (bytes.size() < elf_machine_at + 2 || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        return false;
    }
    const unsigned char word_class = bytes[EI_CLASS];
    kind.word_bits = word_class == ELFCLASS32 ? 32 : word_class == ELFCLASS64 ? 64 : 0;
    // Any data byte other than ELFDATA2MSB counts as little-endian.
    kind.big_endian = bytes[EI_DATA] == ELFDATA2MSB;
    kind.type = read_u16(bytes, elf_type_at, kind.big_endian);
    kind.machine = read_u16(bytes, elf_machine_at, kind.big_endian);
    return true;
}

// Machines missing from this list are named by their number instead.
std::string elf_machine_name(unsigned machine) {
    switch (machine) {
    case EM_386:
        return "x86";
    case EM_X86_64:
        return "x86-64";
    case EM_PPC:
        return "PowerPC";
    case EM_PPC64:
        return "PowerPC64";
    case EM_ARM:
        return "ARM";
    case EM_AARCH64:
        return "AArch64";
    case EM_RISCV:
        return "RISC-V";
    case EM_MIPS:
        return "MIPS";
    case EM_SPARC:
        return "SPARC";
    case EM_SPARCV9:
        return "SPARC V9";
    case EM_S390:
        return "S/390";
    default:
        return "machine " + std::to_string(machine);
    }
}

// "x86-64", "32-bit PowerPC", "64-bit big-endian RISC-V": the word size is
// named where the machine's name does not carry it, the byte order where it
// is not the machine's usual one.
std::string elf_description(const ElfKind& kind) {
    const std::string machine = elf_machine_name(kind.machine);
    const bool named_by_machine = kind.machine == EM_X86_64 || kind.machine == EM_PPC64 ||
                                  kind.machine == EM_AARCH64 || kind.machine == EM_SPARCV9;
    const bool usually_big = kind.machine == EM_PPC || kind.machine == EM_PPC64 ||
                             kind.machine == EM_SPARC || kind.machine == EM_SPARCV9 ||
                             kind.machine == EM_S390 || kind.machine == EM_MIPS;
    // Example: a 32-bit big-endian PowerPC gives "32-bit PowerPC", since big-endian is its usual
    // order; a 64-bit little-endian PowerPC64 gives "little-endian PowerPC64", since its name
    // already carries the word size.
    std::string words =
        named_by_machine || kind.word_bits == 0 ? "" : std::to_string(kind.word_bits) + "-bit ";
    if (kind.big_endian != usually_big) {
        words += kind.big_endian ? "big-endian " : "little-endian ";
    }
    return words + machine;
}

// Unlisted values read as "an unknown machine" so that the sentence after "for" still reads well.
std::string pe_machine_name(unsigned machine) {
    switch (machine) {
    case 0x14c:
        return "x86";
    case 0x8664:
        return "x86-64";
    case 0xaa64:
        return "ARM64";
    case 0x1c4:
        return "ARM";
    default:
        return "an unknown machine";
    }
}

// A Windows DLL (or other Windows binary): "MZ", then the offset of "PE\0\0".
bool is_windows(const std::vector<unsigned char>& bytes, std::string& machine) {
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
        return false;
    }
    // This is set before the PE checks, so a file that starts with MZ but has no readable PE
    // header is still reported as Windows.
    machine = "an unknown machine";
    if (bytes.size() >= 0x40) {
        // The PE header's offset sits at 0x3c; requiring 0x40 bytes makes sure all four of its
        // bytes were read.
        const std::size_t pe_at = read_u32_le(bytes, 0x3c);
        // The signature and the two-byte machine field after it need six bytes from pe_at; an
        // offset beyond the bytes read leaves the machine unknown.
        if (pe_at <= bytes.size() - 6 && bytes[pe_at] == 'P' && bytes[pe_at + 1] == 'E' &&
            bytes[pe_at + 2] == 0 && bytes[pe_at + 3] == 0) {
            machine = pe_machine_name(read_u16(bytes, pe_at + 4, false));
        }
    }
    return true;
}

std::string with_article(const std::string& noun) {
    // Chooses "an" for names that start with x, A, E, I, O or U, or with "S/": "an x86-64", "an
    // ARM", "an S/390", but "a 32-bit PowerPC".
    const bool vowel_sound = noun.rfind("S/", 0) == 0 || noun.find_first_of("xAEIOU") == 0;
    return (vowel_sound ? "an " : "a ") + noun;
}

// The ELF type is left out on purpose; a matching target of the wrong type is reported by
// elf_type_mismatch() instead.
bool same_target(const ElfKind& a, const ElfKind& b) {
    return a.word_bits == b.word_bits && a.big_endian == b.big_endian && a.machine == b.machine;
}

std::string elf_type_mismatch(unsigned type) {
    if (type == 1) {
        return "is an ELF object file, not a shared library; link it with -shared";
    }
    if (type == 2) {
        return "is an ELF executable, not a shared library";
    }
    return "is not an ELF shared library (ELF type " + std::to_string(type) + ")";
}

} // namespace

// A missing or unreadable file leaves gcount() at 0, so the result is empty; a file shorter than
// binary_header_size gives only its own bytes.
std::vector<unsigned char> read_binary_header(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes(binary_header_size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

std::string binary_mismatch(const std::vector<unsigned char>& plugin,
                            const std::vector<unsigned char>& program) {
    // When the program's header is not ELF, wanted keeps word_bits 0. The message then says
    // "plug-ins of its machine", and the target comparison below is skipped.
    ElfKind wanted;
    const std::string needed =
        is_elf(program, wanted) ? elf_description(wanted) + " plug-ins" : "plug-ins of its machine";
    const std::string loads = "this kelmora-render loads " + needed;
    std::string windows_machine;
    // Windows is checked first so that a DLL gets its own message instead of "no ELF header".
    if (is_windows(plugin, windows_machine)) {
        return "is a Windows DLL for " + windows_machine + "; " + loads;
    }
    ElfKind found;
    if (!is_elf(plugin, found)) {
        return "is not a shared library (no ELF header); " + loads;
    }
    // Example: a 32-bit ARM plug-in under an x86-64 program gives "is a 32-bit ARM plug-in; this
    // kelmora-render loads x86-64 plug-ins".
    if (!same_target(found, wanted) && wanted.word_bits != 0) {
        return "is " + with_article(elf_description(found)) + " plug-in; " + loads;
    }
    if (found.type != ET_DYN) {
        return elf_type_mismatch(found.type);
    }
    return "";
}

} // namespace krender
