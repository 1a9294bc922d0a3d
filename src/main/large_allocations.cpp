// Buffers of several megabytes (a received workspace, its Base64 frame, the answer that carries it
// to the page) are asked for in huge pages where the kernel leaves that to the program. Filling
// 40 MB of fresh memory otherwise takes ten thousand page faults, and in a virtual machine those
// cost more than copying the bytes: a transfer spent most of its time in them.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLarge = 2 * kHugePage;

// Only the whole huge pages inside the block; a hint the kernel may ignore.
void advise_huge_pages(void* block, std::size_t size) {
  auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// Every form that pairs with these is replaced here too. The library's own forms pass through
// plain new and delete, but a sanitizer's runtime replaces each form it is not given, and a block
// from its nothrow or array new would then reach our delete. The aligned forms pair only with
// each other and stay the library's.
void* operator new(std::size_t size) {
  while (true) {
    if (void* block = std::malloc(size ? size : 1)) {
      if (size >= kLarge) advise_huge_pages(block, size);
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
