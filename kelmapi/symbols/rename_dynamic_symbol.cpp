// rename_dynamic_symbol LIBRARY OLD NEW
//
// Renames an exported symbol of a linked 64-bit little-endian ELF shared object in place, for a
// name no linker accepts as written (ld reads "name@8" as a symbol version). OLD must have NEW's
// length and GNU hash, so the string tables keep their layout and the .gnu.hash buckets, chains
// and bloom filter stay valid; the tool checks that NEW is found through .gnu.hash afterwards
// and rebuilds a SysV .hash, whose hash function differs. Already renamed: nothing to do.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The tool's own checks throw this type; main catches it, like any std::exception, and prints it
// after the library path.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The hash that .gnu.hash is built on: h = h * 33 + c, starting at 5381 and wrapping at 32 bits.
// Names of equal length can share it: "Ab" adds 65 * 33 + 98 = 2243 to the shared start, and so
// does "BA" with 66 * 33 + 65.
std::uint32_t gnu_hash(const std::string& s) {
  std::uint32_t h = 5381;
  for (unsigned char c : s) h = h * 33 + c;
  return h;
}

// The SysV ELF hash used by .hash: each byte shifts in four bits, and bits reaching the top nibble
// are folded back and cleared, so the result stays below 2^28. It weighs bytes differently from
// gnu_hash, so a rename that keeps the GNU hash can still move the symbol to another .hash bucket.
std::uint32_t sysv_hash(const char* s) {
  std::uint32_t h = 0;
  for (; *s; ++s) {
    h = (h << 4) + static_cast<unsigned char>(*s);
    std::uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// The whole file is held in b_. Every access goes through at(), which checks bounds, and every
// edit lands in b_, which run writes back in one piece.
class ElfImage {
 public:
  // Anything but a 64-bit little-endian ELF is refused, since the Elf64_* structs are laid
  // straight over the bytes.
  explicit ElfImage(std::vector<std::uint8_t> bytes) : b_(std::move(bytes)) {
    if (b_.size() < sizeof(Elf64_Ehdr) || std::memcmp(b_.data(), ELFMAG, SELFMAG) != 0)
      throw Error("not an ELF file");
    if (b_[EI_CLASS] != ELFCLASS64 || b_[EI_DATA] != ELFDATA2LSB)
      throw Error("only 64-bit little-endian ELF is handled");
    const auto& eh = at<Elf64_Ehdr>(0);
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) throw Error("unexpected section header size");
    // The section headers are copied once, so later lookups do not reread them.
    for (std::size_t i = 0; i < eh.e_shnum; ++i)
      sections_.push_back(at<Elf64_Shdr>(eh.e_shoff + i * sizeof(Elf64_Shdr)));
  }

  template <typename T>
  T& at(std::uint64_t offset) {
    // Testing offset > size first keeps size - offset from wrapping. With 100 bytes, offset 98 and
    // a 4-byte T, 100 - 98 = 2 < 4, so it throws.
    if (offset > b_.size() || b_.size() - offset < sizeof(T)) throw Error("offset out of the file");
    return *reinterpret_cast<T*>(b_.data() + offset);
  }

  // Returns the first section of that type, or null. The pointer stays valid because sections_ is
  // not changed after construction.
  const Elf64_Shdr* section(std::uint32_t type) const {
    for (const auto& s : sections_)
      if (s.sh_type == type) return &s;
    return nullptr;
  }
  const Elf64_Shdr& section_at(std::size_t i) const {
    // sh_link values come from the file, so they are range-checked here.
    if (i >= sections_.size()) throw Error("bad section link");
    return sections_[i];
  }

  // The NUL-terminated string at `offset` of string table `strtab`.
  const char* string(const Elf64_Shdr& strtab, std::uint32_t offset) {
    if (offset >= strtab.sh_size) throw Error("string offset out of its table");
    const char* s = reinterpret_cast<const char*>(&at<char>(strtab.sh_offset + offset));
    // The terminator must lie inside the table, so a name never runs into the bytes that follow
    // it.
    if (!std::memchr(s, 0, strtab.sh_size - offset)) throw Error("unterminated string");
    return s;
  }

  // A trailing partial entry is dropped by the integer division.
  std::size_t symbol_count(const Elf64_Shdr& symtab) const { return symtab.sh_size / sizeof(Elf64_Sym); }
  Elf64_Sym& symbol(const Elf64_Shdr& symtab, std::size_t i) {
    return at<Elf64_Sym>(symtab.sh_offset + i * sizeof(Elf64_Sym));
  }

  std::vector<std::uint8_t>& bytes() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
  std::vector<Elf64_Shdr> sections_;
};

// Renames `from` to `to` in the string table of one symbol table; returns the index of the
// renamed symbol, or nullopt when no symbol is named `from`.
std::optional<std::size_t> rename_in(ElfImage& elf, const Elf64_Shdr& symtab, const std::string& from,
                                     const std::string& to) {
  const Elf64_Shdr& strtab = elf.section_at(symtab.sh_link);
  std::optional<std::size_t> found;
  std::uint32_t name_at = 0;
  for (std::size_t i = 0; i < elf.symbol_count(symtab); ++i) {
    const Elf64_Sym& sym = elf.symbol(symtab, i);
    if (from == elf.string(strtab, sym.st_name)) {
      // Several entries may point at one string offset. Only separate strings with the same text
      // are refused, since renaming one would leave the other.
      if (found && name_at != sym.st_name) throw Error("two symbols named " + from);
      found = i;
      name_at = sym.st_name;
    }
  }
  if (!found) return std::nullopt;
  // The linker may share string tails between names; the bytes rewritten must belong to no other.
  for (std::size_t i = 0; i < elf.symbol_count(symtab); ++i) {
    const std::uint32_t n = elf.symbol(symtab, i).st_name;
    // A name starting inside ours (ours at 100, another at 104) would be changed as well. One
    // starting at name_at is the same string and is allowed.
    if (n > name_at && n < name_at + from.size())
      throw Error("another symbol shares the string of " + from);
  }
  // Only the name's bytes are overwritten. The NUL after them stays because the lengths are equal,
  // so no offset in the table moves.
  std::memcpy(&elf.at<char>(strtab.sh_offset + name_at), to.data(), to.size());
  return found;
}

// Index of `name` in .dynsym found the way the dynamic loader finds it through .gnu.hash.
std::optional<std::size_t> gnu_lookup(ElfImage& elf, const Elf64_Shdr& gnu, const Elf64_Shdr& dynsym,
                                      const std::string& name) {
  const Elf64_Shdr& dynstr = elf.section_at(dynsym.sh_link);
  const std::uint64_t base = gnu.sh_offset;
  // The header holds four words: bucket count, index of the first hashed symbol, number of bloom
  // words, and bloom shift.
  const std::uint32_t nbuckets = elf.at<std::uint32_t>(base);
  const std::uint32_t symoffset = elf.at<std::uint32_t>(base + 4);
  const std::uint32_t bloom_size = elf.at<std::uint32_t>(base + 8);
  const std::uint32_t bloom_shift = elf.at<std::uint32_t>(base + 12);
  // An empty table finds nothing, and this also avoids the divisions by zero below.
  if (nbuckets == 0 || bloom_size == 0) return std::nullopt;
  const std::uint64_t bloom_at = base + 16;
  const std::uint64_t buckets_at = bloom_at + std::uint64_t(bloom_size) * 8;
  // Bloom words are 8 bytes each in ELF64. Chain words start at index symoffset, one word per
  // hashed symbol.
  const std::uint64_t chain_at = buckets_at + std::uint64_t(nbuckets) * 4;
  const std::uint32_t h = gnu_hash(name);
  const std::uint64_t word = elf.at<std::uint64_t>(bloom_at + 8 * ((h / 64) % bloom_size));
  // Both bits must be set in the chosen word. For example, h = 177670 tests bit 177670 % 64 = 6
  // and, with a shift of 6, bit 2776 % 64 = 24, in word 2776 % bloom_size.
  if (!((word >> (h % 64)) & 1) || !((word >> ((h >> bloom_shift) % 64)) & 1)) return std::nullopt;
  std::uint32_t i = elf.at<std::uint32_t>(buckets_at + 4 * (h % nbuckets));
  // A bucket value below symoffset points at no hashed symbol, so the name is absent.
  if (i < symoffset) return std::nullopt;
  for (;; ++i) {
    if (i >= elf.symbol_count(dynsym)) throw Error(".gnu.hash chain runs past .dynsym");
    const std::uint32_t ch = elf.at<std::uint32_t>(chain_at + 4 * std::uint64_t(i - symoffset));
    // A chain word is the symbol's hash with bit 0 used as an end marker, so the hashes are
    // compared with bit 0 ignored before the strings are compared.
    if ((ch | 1) == (h | 1) && name == elf.string(dynstr, elf.symbol(dynsym, i).st_name)) return i;
    if (ch & 1) return std::nullopt;
  }
}

void rebuild_sysv_hash(ElfImage& elf, const Elf64_Shdr& hash, const Elf64_Shdr& dynsym) {
  const Elf64_Shdr& dynstr = elf.section_at(dynsym.sh_link);
  const std::uint64_t base = hash.sh_offset;
  const std::uint32_t nbucket = elf.at<std::uint32_t>(base);
  const std::uint32_t nchain = elf.at<std::uint32_t>(base + 4);
  // There must be one chain slot for each .dynsym entry, and the bucket count is used as a
  // divisor.
  if (nbucket == 0 || nchain != elf.symbol_count(dynsym)) throw Error("unexpected .hash layout");
  const std::uint64_t bucket_at = base + 8;
  const std::uint64_t chain_at = bucket_at + 4 * std::uint64_t(nbucket);
  for (std::uint32_t b = 0; b < nbucket; ++b) elf.at<std::uint32_t>(bucket_at + 4 * b) = 0;
  // Zero marks both an empty bucket and the end of a chain, so the table is cleared before it is
  // refilled.
  for (std::uint32_t i = 0; i < nchain; ++i) elf.at<std::uint32_t>(chain_at + 4 * std::uint64_t(i)) = 0;
  // The loop starts at 1: index 0 could not be told apart from the end of a chain.
  for (std::uint32_t i = 1; i < nchain; ++i) {
    const std::uint32_t b = sysv_hash(elf.string(dynstr, elf.symbol(dynsym, i).st_name)) % nbucket;
    auto& head = elf.at<std::uint32_t>(bucket_at + 4 * std::uint64_t(b));
    // Each symbol is pushed onto the head of its bucket's chain. If symbols 3 and 7 share a
    // bucket, the bucket holds 7, chain[7] = 3 and chain[3] = 0.
    elf.at<std::uint32_t>(chain_at + 4 * std::uint64_t(i)) = head;
    head = i;
  }
}

std::optional<std::size_t> sysv_lookup(ElfImage& elf, const Elf64_Shdr& hash, const Elf64_Shdr& dynsym,
                                       const std::string& name) {
  const Elf64_Shdr& dynstr = elf.section_at(dynsym.sh_link);
  const std::uint32_t nbucket = elf.at<std::uint32_t>(hash.sh_offset);
  const std::uint64_t bucket_at = hash.sh_offset + 8;
  const std::uint64_t chain_at = bucket_at + 4 * std::uint64_t(nbucket);
  std::uint32_t i = elf.at<std::uint32_t>(bucket_at + 4 * std::uint64_t(sysv_hash(name.c_str()) % nbucket));
  // The walk takes at most one step per symbol, so a cycle in the chains cannot loop forever.
  for (std::size_t steps = 0; i != 0 && steps < elf.symbol_count(dynsym); ++steps) {
    if (name == elf.string(dynstr, elf.symbol(dynsym, i).st_name)) return i;
    i = elf.at<std::uint32_t>(chain_at + 4 * std::uint64_t(i));
  }
  return std::nullopt;
}

int run(const std::string& path, const std::string& from, const std::string& to) {
  // Checked before the file is read. These two equalities are what let .gnu.hash stay untouched.
  if (from.size() != to.size() || gnu_hash(from) != gnu_hash(to))
    throw Error("the names must have the same length and GNU hash");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot read " + path);
  ElfImage elf(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  in.close();

  const Elf64_Shdr* dynsym = elf.section(SHT_DYNSYM);
  if (!dynsym) throw Error("no .dynsym");
  const Elf64_Shdr* gnu = elf.section(SHT_GNU_HASH);
  const Elf64_Shdr* hash = elf.section(SHT_HASH);

  auto renamed = rename_in(elf, *dynsym, from, to);
  if (!renamed) {
    // OLD is gone but NEW resolves, so nothing is written and the exit code is 0. Without
    // .gnu.hash, this case is reported as not exported.
    if (gnu && gnu_lookup(elf, *gnu, *dynsym, to)) return 0;  // renamed by an earlier run
    throw Error(from + " is not exported");
  }
  // The result is ignored, so a .symtab without OLD is not an error.
  if (const Elf64_Shdr* symtab = elf.section(SHT_SYMTAB)) rename_in(elf, *symtab, from, to);

  // Comparing indices catches both a missing match and a match on the wrong symbol.
  if (gnu && gnu_lookup(elf, *gnu, *dynsym, to) != renamed)
    throw Error(to + " is not found through .gnu.hash after renaming");
  if (hash) {
    rebuild_sysv_hash(elf, *hash, *dynsym);
    // OLD must no longer resolve either.
    if (sysv_lookup(elf, *hash, *dynsym, to) != renamed || sysv_lookup(elf, *hash, *dynsym, from))
      throw Error(".hash does not resolve " + to + " after rebuilding");
  }
  // Checked after the edits but before any write, so on failure the file stays as it was.
  if (!gnu && !hash) throw Error("no symbol hash table");

  // Replace the file in one step, keeping its permissions.
  const std::string tmp = path + ".renaming";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(elf.bytes().data()),
              static_cast<std::streamsize>(elf.bytes().size()));
    if (!out) throw Error("cannot write " + tmp);
  }
  std::filesystem::permissions(tmp, std::filesystem::status(path).permissions());
  // The temporary file sits beside the library with its permissions, so this rename replaces the
  // library in one step.
  std::filesystem::rename(tmp, path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The exit code is 2 for a wrong argument count, 1 for any thrown exception, and run's 0
  // otherwise.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LIBRARY OLD_NAME NEW_NAME\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], e.what());
    return 1;
  }
}
