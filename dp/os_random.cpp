#include "dp/os_random.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#if defined(__linux__)
#include <elf.h>
#include <link.h>  // ElfW
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>
#else
#include <stdlib.h>  // arc4random_buf
#endif

namespace dp::os_random {
namespace {

#if defined(__linux__)

[[noreturn]] void throw_os_error(int err) {
  throw std::system_error(err, std::generic_category(),
                          "laplace_sample: reading the OS random source");
}

// The kernel's struct vgetrandom_opaque_params (uapi/linux/random.h).
struct VdsoParams {
  std::uint32_t size_of_opaque_state;
  std::uint32_t mmap_prot;
  std::uint32_t mmap_flags;
  std::uint32_t reserved[13];
};

// Returns the number of bytes written, or a negative errno, like the raw
// system call.
using VdsoGetrandom = long (*)(void* buffer, std::size_t len, unsigned int flags,
                               void* state, std::size_t state_len);

// The address of the first of `names` that the vDSO image defines, or 0.
std::uintptr_t vdso_symbol(const char* const* names) {
  const std::uintptr_t base = getauxval(AT_SYSINFO_EHDR);
  if (base == 0) return 0;
  const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(base);
  if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0) return 0;

  const auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(base + ehdr->e_phoff);
  std::uintptr_t load_offset = 0;
  bool loaded = false;
  for (int i = 0; i < ehdr->e_phnum && !loaded; ++i) {
    if (phdr[i].p_type != PT_LOAD) continue;
    load_offset = base + phdr[i].p_offset - phdr[i].p_vaddr;
    loaded = true;
  }
  if (!loaded || ehdr->e_shoff == 0) return 0;

  const auto* shdr = reinterpret_cast<const ElfW(Shdr)*>(base + ehdr->e_shoff);
  for (int i = 0; i < ehdr->e_shnum; ++i) {
    if (shdr[i].sh_type != SHT_DYNSYM) continue;
    const auto* syms = reinterpret_cast<const ElfW(Sym)*>(base + shdr[i].sh_offset);
    const char* strings = reinterpret_cast<const char*>(base + shdr[shdr[i].sh_link].sh_offset);
    const std::size_t count = shdr[i].sh_size / sizeof(ElfW(Sym));
    for (std::size_t k = 0; k < count; ++k) {
      if (syms[k].st_shndx == SHN_UNDEF || syms[k].st_value == 0) continue;
      for (const char* const* name = names; *name != nullptr; ++name)
        if (std::strcmp(strings + syms[k].st_name, *name) == 0)
          return load_offset + syms[k].st_value;
    }
  }
  return 0;
}

// The vDSO's getrandom with the state page it needs, set up once per
// process. Unusable (fn_ null) when the kernel offers none or the setup
// fails; fill() then takes the system call.
class Vdso {
 public:
  static const Vdso& get() {
    static const Vdso vdso;
    return vdso;
  }

  bool usable() const { return fn_ != nullptr; }
  long read(unsigned char* dst, std::size_t len) const {
    return fn_(dst, len, 0, state_, state_len_);
  }

 private:
  Vdso() {
    static const char* const kNames[] = {"__vdso_getrandom", "__kernel_getrandom", nullptr};
    const std::uintptr_t address = vdso_symbol(kNames);
    if (address == 0) return;
    const auto fn = reinterpret_cast<VdsoGetrandom>(address);
    // A null buffer with state_len ~0 asks for the state's size and mapping.
    VdsoParams params{};
    if (fn(nullptr, 0, 0, &params, ~std::size_t{0}) != 0) return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || params.size_of_opaque_state == 0 ||
        params.size_of_opaque_state > static_cast<unsigned long>(page))
      return;
    // The kernel's flags make the page wiped on fork and left out of core
    // dumps; it is never unmapped.
    void* state = mmap(nullptr, static_cast<std::size_t>(page), static_cast<int>(params.mmap_prot),
                       static_cast<int>(params.mmap_flags), -1, 0);
    if (state == MAP_FAILED) return;
    fn_ = fn;
    state_ = state;
    state_len_ = params.size_of_opaque_state;
  }

  VdsoGetrandom fn_ = nullptr;
  void* state_ = nullptr;
  std::size_t state_len_ = 0;
};

#endif  // __linux__

}  // namespace

void fill(unsigned char* dst, std::size_t len) {
#if defined(__linux__)
  const Vdso& vdso = Vdso::get();
  while (len > 0) {
    long got;
    int err = 0;
    if (vdso.usable()) {
      got = vdso.read(dst, len);
      if (got < 0) err = static_cast<int>(-got);
    } else {
      got = getrandom(dst, len, 0);
      if (got < 0) err = errno;
    }
    if (got < 0) {
      if (err == EINTR) continue;
      throw_os_error(err);
    }
    dst += got;
    len -= static_cast<std::size_t>(got);
  }
#else
  arc4random_buf(dst, len);
#endif
}

bool uses_vdso() {
#if defined(__linux__)
  return Vdso::get().usable();
#else
  return false;
#endif
}

}  // namespace dp::os_random
