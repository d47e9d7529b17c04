/* Preloaded into the i386 Wine loader under qemu-i386: gives MAP_FIXED_NOREPLACE its meaning.
 *
 * qemu-user 7.2 takes the flag as a mere hint and maps elsewhere when the address is taken; Wine
 * then believes it holds memory it does not, or walks the whole address space map by map. Here a
 * mapping that did not land where asked is undone and fails with EEXIST, as the kernel would.
 * Built with -nostdlib: the system calls are made directly; only errno comes from the C library.
 */

#define MAP_FIXED_NOREPLACE 0x100000
#define EEXIST 17
#define EINVAL 22
#define SYS_MUNMAP 91
#define SYS_MMAP2 192
#define PAGE_SHIFT 12
#define MAP_FAILED ((void *)-1)

typedef unsigned int size_t;

int *__errno_location(void);

long raw_syscall6(long number, long a, long b, long c, long d, long e, long f);

/* The i386 kernel ABI: number in eax, arguments in ebx, ecx, edx, esi, edi, ebp. */
__asm__(".text\n"
        ".globl raw_syscall6\n"
        ".hidden raw_syscall6\n"
        ".type raw_syscall6, @function\n"
        "raw_syscall6:\n"
        "  push %ebp\n"
        "  push %ebx\n"
        "  push %esi\n"
        "  push %edi\n"
        "  mov 20(%esp), %eax\n"
        "  mov 24(%esp), %ebx\n"
        "  mov 28(%esp), %ecx\n"
        "  mov 32(%esp), %edx\n"
        "  mov 36(%esp), %esi\n"
        "  mov 40(%esp), %edi\n"
        "  mov 44(%esp), %ebp\n"
        "  int $0x80\n"
        "  pop %edi\n"
        "  pop %esi\n"
        "  pop %ebx\n"
        "  pop %ebp\n"
        "  ret\n"
        ".size raw_syscall6, . - raw_syscall6\n");

static void *fail_with(int error) {
  *__errno_location() = error;
  return MAP_FAILED;
}

static void *map_pages(void *address, size_t length, int protection, int flags, int fd,
                       unsigned long page_offset) {
  long result = raw_syscall6(SYS_MMAP2, (long)address, (long)length, protection,
                             flags & ~MAP_FIXED_NOREPLACE, fd, (long)page_offset);
  if ((unsigned long)result > -4096UL) return fail_with((int)-result);
  if ((flags & MAP_FIXED_NOREPLACE) && (void *)result != address) {
    raw_syscall6(SYS_MUNMAP, result, (long)length, 0, 0, 0, 0);
    return fail_with(EEXIST);
  }
  return (void *)result;
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd,
             long long offset) {
  if ((offset & ((1 << PAGE_SHIFT) - 1)) != 0 || (unsigned long long)offset >> (32 + PAGE_SHIFT))
    return fail_with(EINVAL);
  return map_pages(address, length, protection, flags, fd,
                   (unsigned long)((unsigned long long)offset >> PAGE_SHIFT));
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, long offset) {
  if ((offset & ((1 << PAGE_SHIFT) - 1)) != 0) return fail_with(EINVAL);
  return map_pages(address, length, protection, flags, fd, (unsigned long)offset >> PAGE_SHIFT);
}

/* Child processes start through a 64-bit shell script, which must not be handed an i386 library;
 * the script preloads this one again for the next emulated loader. */
__attribute__((constructor)) static void leave_the_environment(int argc, char **argv,
                                                               char **environment) {
  static const char name[] = "LD_PRELOAD=";
  char **from = environment, **to = environment;
  (void)argc;
  (void)argv;
  for (; *from != 0; ++from) {
    int i = 0;
    while (name[i] != 0 && (*from)[i] == name[i]) ++i;
    if (name[i] != 0) *to++ = *from;
  }
  *to = 0;
}
