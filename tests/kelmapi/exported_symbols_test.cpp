// The library's dynamic symbol table holds the 34 exports and nothing else, and the scale-mode
// export is reachable only under its decorated name.
#include <dlfcn.h>
#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "header_layout.h"
#include "kelmapi.h"

namespace {

// Defined, globally visible names of an ELF64 shared object's .dynsym.
std::set<std::string> exported_names(const std::string& path) {
  // The whole file is read into one byte vector, and the header, section table and symbol entries
  // are then read in place by casting into it, so every ELF offset indexes b directly.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
  EXPECT_GT(b.size(), sizeof(Elf64_Ehdr));
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(b.data());
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(b.data() + eh->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    // A .dynsym section's sh_link names its string table section, and each symbol's st_name is a
    // byte offset into that table.
    const char* strtab = b.data() + sh[sh[i].sh_link].sh_offset;
    const auto* sym = reinterpret_cast<const Elf64_Sym*>(b.data() + sh[i].sh_offset);
    // The entry count is the section size divided by the entry size; entry 0 is the null symbol,
    // which is undefined and so filtered out below.
    for (std::size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      const int bind = ELF64_ST_BIND(sym[k].st_info);
      // Undefined entries are imports from other libraries and local binding is not visible to the
      // loader, so only defined global or weak names count as exports.
      if (sym[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
        names.insert(strtab + sym[k].st_name);
    }
  }
  return names;
}

// The decorated entry keeps its leading underscore and @8 suffix as part of the symbol name, so it
// has to be spelled exactly that way here.
const std::set<std::string> kExports = {
    "KelmInitialize", "KelmUninitialize", "KelmStartView", "KelmStopView", "KelmPauseView",
    "KelmSetCapInfo", "KelmGetFrameRate", "KelmGetRawFrame", "KelmGetRgbFrame",
    "KelmGetRgbFrameToBmp", "KelmGetRgbFrameToJpeg", "KelmGetRawFrameToBmp", "KelmSetParam",
    "KelmSetGammaValue", "KelmSetFrameCallback", "KelmEnableColorOffset", "KelmBitOperation",
    "KelmRegOperation", "KelmSetDoAWB", "KelmSetDoAE", "KelmGetPausedFrame",
    "KelmGetPausedFrameToBmp", "KelmSetViewWin", "KelmGetViewWin", "KelmGetTotalDeviceNum",
    "KelmGetSerialsNum", "KelmSizeCalibration", "KelmNoiseCalibration",
    "KelmBrightnessCalibration", "KelmAutoFocus", "KelmLedControl", "KelmSetDoAF",
    "KelmCaptureToAvi", "_KelmSetScaleMode@8"};

TEST(ExportedSymbols, ExactlyTheThirtyFourExports) {
  // A std::set silently merges a duplicated literal, so checking the count guards the list itself
  // against a repeated or dropped name.
  EXPECT_EQ(kExports.size(), 34u);
  // Set equality fails both when an export is missing and when the library exports anything extra.
  EXPECT_EQ(exported_names(KELMAPI_LIBRARY_FILE), kExports);
}

TEST(ExportedSymbols, ScaleModeResolvesOnlyUnderItsDecoratedName) {
  // RTLD_NOW resolves every reference at load time, and RTLD_LOCAL keeps this library's symbols
  // out of the global scope used by other lookups.
  void* lib = dlopen(KELMAPI_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "_KelmSetScaleMode@8"), nullptr);
  EXPECT_EQ(dlsym(lib, "KelmSetScaleMode"), nullptr);
  EXPECT_EQ(dlsym(lib, "_KelmSetScaleMode"), nullptr);
  // This is the placeholder name from before the post-link rename, with the same length as the
  // decorated name, and it must no longer resolve.
  EXPECT_EQ(dlsym(lib, "_KelmSetScaleModd_z"), nullptr);
  dlclose(lib);
}

TEST(ExportedSymbols, HeaderHelperCallsTheDecoratedExport) {
  // Through dladdr (this C++ unit) and through the global scope (the C99 unit).
  KelmHeaderLayout c{};
  // The C99 unit stores a pointer to KelmLookupSetScaleMode, so calling it here gives that unit's
  // answer.
  kelm_header_layout_c(&c);
  KelmSetScaleModeFn from_c = c.scale_mode_lookup();
  KelmSetScaleModeFn from_cxx = KelmLookupSetScaleMode();
  ASSERT_NE(from_cxx, nullptr);
  // Both language units must reach the same decorated export, so the two function pointers compare
  // equal.
  EXPECT_EQ(from_c, from_cxx);
  // The by-name helper with a null handle must give KELM_ERR_HANDLE, as the status table expects
  // of every export that takes a handle.
  EXPECT_EQ(KelmSetScaleModeByName(nullptr, 1), KELM_ERR_HANDLE);
}

// Sizes and offsets computed by the C99 unit are compared with this C++ unit's own, so a C caller
// and the library agree on where each field lies.
TEST(PublicHeader, CAndCxxSeeTheSameRecords) {
  KelmHeaderLayout c{};
  kelm_header_layout_c(&c);
  EXPECT_EQ(c.capinfo_size, sizeof(CapInfo));
  EXPECT_EQ(c.buffer_at, offsetof(CapInfo, Buffer));
  EXPECT_EQ(c.height_at, offsetof(CapInfo, Height));
  EXPECT_EQ(c.width_at, offsetof(CapInfo, Width));
  EXPECT_EQ(c.offset_h_at, offsetof(CapInfo, OffsetH));
  EXPECT_EQ(c.offset_v_at, offsetof(CapInfo, OffsetV));
  EXPECT_EQ(c.exposure_at, offsetof(CapInfo, Exposure));
  EXPECT_EQ(c.gain_at, offsetof(CapInfo, Gain));
  EXPECT_EQ(c.control_at, offsetof(CapInfo, Control));
  EXPECT_EQ(c.viewrect_size, sizeof(ViewRect));
  EXPECT_EQ(c.status_size, sizeof(KelmStatus));
  // KELM_ERR_NO_PAUSED_COPY as the C unit sees it must equal 255.
  EXPECT_EQ(c.status_paused, 255);
  // The 28 bytes after the pointer: five 32-bit fields, three gains and the control byte.
  EXPECT_EQ(sizeof(CapInfo) - offsetof(CapInfo, Height), 24u);
  // Five 32-bit fields take 20 bytes and the three one-byte gains 3 more, so Control sits at 23
  // and the record ends right after it with no padding.
  EXPECT_EQ(offsetof(CapInfo, Control) - offsetof(CapInfo, Height), 23u);
}

}  // namespace
