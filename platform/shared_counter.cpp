/*
 * Keeps a 64-bit counter in the first 8 bytes of a 4096-byte file mapped with MAP_SHARED, so every
 * process mapping that file reads and adds to the same memory. Open creates the file or opens it,
 * insists on a regular file owned by the effective user, forces mode 0600, grows the file to the
 * mapped size and maps it. Load and Increment go through std::atomic_ref on that memory.
 */
#include "platform/shared_counter.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr std::size_t kMappedBytes = 4096;

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "the counter is shared between processes, so it must not need a lock");

std::atomic_ref<std::uint64_t> Counter(void* mapping) {
  return std::atomic_ref<std::uint64_t>(*static_cast<std::uint64_t*>(mapping));
}

}  // namespace

std::unique_ptr<SharedCounter> SharedCounter::Open(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_CLOEXEC keeps the
  // descriptor out of programs started with exec.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  // The 07777 mask includes the setuid, setgid and sticky bits, so any of them being set also
  // triggers the chmod.
  if (ok && (st.st_mode & 07777) != 0600) ok = fchmod(fd, 0600) == 0;
  // Growing the file only ever adds zero bytes, so processes racing here agree on the value.
  if (ok && st.st_size < static_cast<off_t>(kMappedBytes)) {
    ok = ftruncate(fd, static_cast<off_t>(kMappedBytes)) == 0;
  }
  void* mapping =
      ok ? mmap(nullptr, kMappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  // The mapping keeps the file open by itself, so the descriptor is closed on every path, success
  // included.
  close(fd);
  if (mapping == MAP_FAILED) return nullptr;
  return std::unique_ptr<SharedCounter>(new SharedCounter(mapping));
}

SharedCounter::~SharedCounter() { munmap(mapping_, kMappedBytes); }

std::uint64_t SharedCounter::Load() const { return Counter(mapping_).load(); }

void SharedCounter::Increment() { Counter(mapping_).fetch_add(1); }

}  // namespace platform
