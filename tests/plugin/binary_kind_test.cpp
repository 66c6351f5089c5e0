// The plug-in file classifier: a few header bytes of each kind of binary
// against an x86-64 program, and the real built plug-ins where they exist.
#include "plugin/binary_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace krender;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// An ELF header's first 20 bytes: class, byte order, type and machine.
Bytes elf(unsigned char word_class, bool big_endian, unsigned type, unsigned machine) {
    // The magic is followed by e_ident[4], the class (1 for 32-bit, 2 for 64-bit), and e_ident[5],
    // the data encoding (1 for little-endian, 2 for big-endian).
    Bytes bytes{0x7f, 'E', 'L', 'F', word_class, static_cast<unsigned char>(big_endian ? 2 : 1)};
    // Zero-pads the identification to its 16 bytes, so e_type lands at offset 16 and e_machine at
    // offset 18.
    bytes.resize(16, 0);
    // Writes a 16-bit field in the header's own byte order. For example, machine 62 (0x3e) becomes
    // 3e 00 little-endian and 00 3e big-endian.
    const auto put = [&](unsigned value) {
        const auto high = static_cast<unsigned char>(value >> 8);
        const auto low = static_cast<unsigned char>(value & 0xff);
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    };
    // In the cases below, type 3 is a shared object, 2 an executable and 1 an object file.
    put(type);
    put(machine);
    return bytes;
}

// "MZ", the offset of the PE signature at 0x3c, then "PE\0\0" and the machine.
Bytes windows_dll(unsigned machine) {
    // The zero-filled 0x80 bytes make a DOS header, so the signature pushed next lands at offset
    // 0x80.
    Bytes bytes(0x80, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The 32-bit little-endian offset at 0x3c points to 0x80, where "PE\0\0" follows. Its upper
    // bytes stay zero.
    bytes[0x3c] = 0x80;
    for (const char c : {'P', 'E', '\0', '\0'}) {
        bytes.push_back(static_cast<unsigned char>(c));
    }
    // The COFF machine field follows the signature in little-endian order, so 0x8664 is written as
    // 64 86.
    bytes.push_back(static_cast<unsigned char>(machine & 0xff));
    bytes.push_back(static_cast<unsigned char>(machine >> 8));
    return bytes;
}

// The program every plug-in is compared against is a 64-bit little-endian shared object for
// machine 62, which the expected messages call x86-64.
const Bytes x86_64_program = elf(2, false, 3, 62);
// This suffix ends each message about a foreign machine or an unreadable header. The wrong-type
// cases for an x86-64 ELF have no suffix.
const std::string loads_x86_64 = "; this kelmora-render loads x86-64 plug-ins";

} // namespace

TEST(BinaryKind, NamesWhatThePluginIsAndWhatIsNeeded) {
    struct Case {
        const char* what;
        Bytes plugin;
        std::string message; // empty: loadable
    };
    // The last three cases expect a text file, an empty file and a header cut short after the
    // class byte to all read as "no ELF header". "DOS stub only" expects the two bytes "MZ" alone
    // to be named a Windows DLL.
    const std::vector<Case> cases{
        {"x86-64 shared object", elf(2, false, 3, 62), ""},
        {"32-bit PowerPC", elf(1, true, 3, 20), "is a 32-bit PowerPC plug-in" + loads_x86_64},
        {"64-bit little-endian PowerPC", elf(2, false, 3, 21),
         "is a little-endian PowerPC64 plug-in" + loads_x86_64},
        {"32-bit x86", elf(1, false, 3, 3), "is a 32-bit x86 plug-in" + loads_x86_64},
        {"AArch64", elf(2, false, 3, 183), "is an AArch64 plug-in" + loads_x86_64},
        {"unknown machine", elf(2, false, 3, 9999),
         "is a 64-bit machine 9999 plug-in" + loads_x86_64},
        {"x86-64 executable", elf(2, false, 2, 62), "is an ELF executable, not a shared library"},
        {"x86-64 object file", elf(2, false, 1, 62),
         "is an ELF object file, not a shared library; link it with -shared"},
        {"Windows x86 DLL", windows_dll(0x14c), "is a Windows DLL for x86" + loads_x86_64},
        {"Windows x86-64 DLL", windows_dll(0x8664), "is a Windows DLL for x86-64" + loads_x86_64},
        {"DOS stub only", Bytes{'M', 'Z', 0, 0},
         "is a Windows DLL for an unknown machine" + loads_x86_64},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', '\n'},
         "is not a shared library (no ELF header)" + loads_x86_64},
        {"empty file", Bytes{}, "is not a shared library (no ELF header)" + loads_x86_64},
        {"truncated ELF", Bytes{0x7f, 'E', 'L', 'F', 2},
         "is not a shared library (no ELF header)" + loads_x86_64},
    };
    for (const Case& c : cases) {
        // Every case shares one EXPECT, so the trace names the case that failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(binary_mismatch(c.plugin, x86_64_program), c.message);
    }
}

TEST(BinaryKind, RealPluginsWhereBuilt) {
    // Using the test binary's own header means the comparison follows whatever machine the tests
    // were built for.
    const Bytes program = read_binary_header("/proc/self/exe");
    EXPECT_EQ(binary_mismatch(read_binary_header(KELMORA_PLUGIN_FILE), program), "");
    // build/<preset>/kelmora.so: the other presets' plug-ins are beside its folder.
    const std::string build = fs::path(KELMORA_PLUGIN_FILE).parent_path().parent_path().string();
    struct Built {
        std::string file, message;
    };
    const std::vector<Built> others{
        {build + "/ppc32/kelmora.so", "is a 32-bit PowerPC plug-in"},
        {build + "/windows-x86/kelmora.dll", "is a Windows DLL for x86;"},
        {build + "/windows-x64/kelmora.dll", "is a Windows DLL for x86-64;"},
    };
    for (const Built& other : others) {
        const Bytes header = read_binary_header(other.file);
        if (header.empty()) {
            continue; // that target is not built here
        }
        SCOPED_TRACE(other.file);
        // rfind(message, 0) == 0 checks only that the message starts with the expected text, since
        // the suffix names the host's machine. The ";" in the DLL entries keeps "for x86" from
        // also matching "for x86-64".
        EXPECT_EQ(binary_mismatch(header, program).rfind(other.message, 0), 0u);
    }
}
