// A library the tests preload (LD_PRELOAD) into the real client to make one system call fail
// the way a sick disk makes it fail, everything else untouched:
//
//   ZUB_TEST_FAULT="unlink:EIO:0:*/unfinished/*.set"
//     every unlink of a path that matches the pattern (fnmatch, '*' crossing '/') fails with EIO;
//   ZUB_TEST_FAULT="create:ENOSPC:1:*/unfinished/.*.set.tmp-*"
//     the first open that would create a matching path (O_CREAT) fails with ENOSPC.
//
//   ZUB_TEST_FAULT="rename:EIO:0:*/shares/*.xshare"
//     every rename onto a path that matches fails with EIO (the file keeps its old name).
//
//   ZUB_TEST_FAULT="fsync:EIO:0:*/shares"
//     every fsync of a descriptor open on a matching path (a folder being flushed after a rename
//     in it, say) fails with EIO, after the flush itself: what was written stays.
//
//   ZUB_TEST_FAULT="close:EIO:2:*/out.txt"
//     the second close of a descriptor open on a matching path fails with EIO, as a file system
//     that writes out on close tells its failure there; the descriptor is closed all the same.
//
//   ZUB_TEST_FAULT="full:ENOSPC:70:*/out.txt"
//     standard output, when it is open on a matching path as the program starts, takes 70 bytes
//     more, then every write fails with ENOSPC, as a disk with 70 bytes left: a write across the
//     limit writes what fits and fails for the rest. (The C library writes its streams through a
//     call of its own that no preloaded library stands in for, so the program's standard output
//     is made a stream of this library over the same descriptor.)
//
// The fields: the call ("unlink": unlink, and unlinkat of a file; "create": open and openat
// with O_CREAT; "open": any open or openat; "rename": rename, renameat and renameat2, matched
// against the name given to the file; "fsync": fsync and fdatasync, and "close", matched against
// the path the descriptor is open on, as /proc/self/fd gives it; "full": standard output), the
// error's name (EIO, ENOSPC, EACCES, EROFS), which matching hit fails (1 for the first; 0 for
// all; for "full", the bytes left) and the pattern, last since a path may hold ':'. Several faults are
// joined with ';'. A relative path is matched as given. With ZUB_TEST_FAULT_LOG naming a file,
// each failure made is also written there as a line "{call} {path}", so that a test knows the
// call it meant to fail was made at all. Nothing of this is part of the client.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum call { call_unlink, call_create, call_open, call_rename, call_fsync, call_close, call_full };

struct fault {
  enum call call;
  int error;
  long nth;
  char pattern[512];
  atomic_long hits;
};

enum { max_faults = 8 };
static struct fault faults[max_faults];
static int fault_count = 0;
static pthread_once_t parsed = PTHREAD_ONCE_INIT;

static int error_named(const char* name, size_t length) {
  static const struct {
    const char* name;
    int error;
  } known[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
    if (strlen(known[i].name) == length && strncmp(known[i].name, name, length) == 0) return known[i].error;
  return 0;
}

// "call:ERROR:nth:pattern"; an entry that does not read so is left out.
static void parse_one(const char* entry, size_t length) {
  if (fault_count >= max_faults) return;
  const char* end = entry + length;
  const char* first = memchr(entry, ':', length);
  if (!first) return;
  const char* second = memchr(first + 1, ':', (size_t)(end - first - 1));
  if (!second) return;
  const char* third = memchr(second + 1, ':', (size_t)(end - second - 1));
  if (!third) return;
  struct fault* f = &faults[fault_count];
  if ((size_t)(first - entry) == 6 && strncmp(entry, "unlink", 6) == 0)
    f->call = call_unlink;
  else if ((size_t)(first - entry) == 6 && strncmp(entry, "create", 6) == 0)
    f->call = call_create;
  else if ((size_t)(first - entry) == 4 && strncmp(entry, "open", 4) == 0)
    f->call = call_open;
  else if ((size_t)(first - entry) == 6 && strncmp(entry, "rename", 6) == 0)
    f->call = call_rename;
  else if ((size_t)(first - entry) == 5 && strncmp(entry, "fsync", 5) == 0)
    f->call = call_fsync;
  else if ((size_t)(first - entry) == 5 && strncmp(entry, "close", 5) == 0)
    f->call = call_close;
  else if ((size_t)(first - entry) == 4 && strncmp(entry, "full", 4) == 0)
    f->call = call_full;
  else
    return;
  f->error = error_named(first + 1, (size_t)(second - first - 1));
  if (f->error == 0) return;
  f->nth = strtol(second + 1, NULL, 10);
  const size_t pattern_length = (size_t)(end - third - 1);
  if (pattern_length == 0 || pattern_length >= sizeof f->pattern) return;
  memcpy(f->pattern, third + 1, pattern_length);
  f->pattern[pattern_length] = '\0';
  atomic_init(&f->hits, 0);
  ++fault_count;
}

static void parse_faults(void) {
  const char* text = getenv("ZUB_TEST_FAULT");
  while (text && *text) {
    const char* stop = strchr(text, ';');
    const size_t length = stop ? (size_t)(stop - text) : strlen(text);
    parse_one(text, length);
    text = stop ? stop + 1 : NULL;
  }
}

static const char* const call_names[] = {"unlink", "create", "open", "rename", "fsync", "close", "full"};

// One line to ZUB_TEST_FAULT_LOG, when it names a file; through the system's own open, which
// this library does not stand in for.
static void log_failure(enum call call, const char* path) {
  const char* log = getenv("ZUB_TEST_FAULT_LOG");
  if (!log || !*log) return;
  char line[4200];
  const int n = snprintf(line, sizeof line, "%s %s\n", call_names[call], path);
  if (n <= 0) return;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  (void)ignored;
  syscall(SYS_close, fd);
}

// The error this call fails with, or 0 when it goes through.
static int injected(enum call call, const char* path) {
  pthread_once(&parsed, parse_faults);
  if (!path) return 0;
  for (int i = 0; i < fault_count; ++i) {
    struct fault* f = &faults[i];
    if (f->call != call || fnmatch(f->pattern, path, 0) != 0) continue;
    const long hit = atomic_fetch_add(&f->hits, 1) + 1;
    if (f->nth == 0 || hit == f->nth) {
      log_failure(call, path);
      return f->error;
    }
  }
  return 0;
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

int unlink(const char* path) {
  const int error = injected(call_unlink, path);
  if (error) {
    errno = error;
    return -1;
  }
  int (*real)(const char*) = (int (*)(const char*))next("unlink");
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  const int error = (flags & AT_REMOVEDIR) ? 0 : injected(call_unlink, path);
  if (error) {
    errno = error;
    return -1;
  }
  int (*real)(int, const char*, int) = (int (*)(int, const char*, int))next("unlinkat");
  return real(dir, path, flags);
}

// The mode an open passes after its flags: there is one only when it may create a file.
static mode_t mode_given(int flags, va_list args) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

// Whether an open of `path` with `flags` is made to fail; errno then holds the error.
static int open_fails(const char* path, int flags) {
  int error = (flags & O_CREAT) ? injected(call_create, path) : 0;
  if (!error) error = injected(call_open, path);
  if (error) errno = error;
  return error != 0;
}

#define FAULT_OPEN(name)                                                                 \
  int name(const char* path, int flags, ...) {                                           \
    va_list args;                                                                        \
    va_start(args, flags);                                                               \
    const mode_t mode = mode_given(flags, args);                                         \
    va_end(args);                                                                        \
    if (open_fails(path, flags)) return -1;                                              \
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))next(#name);    \
    return real(path, flags, mode);                                                      \
  }

#define FAULT_OPENAT(name)                                                                    \
  int name(int dir, const char* path, int flags, ...) {                                       \
    va_list args;                                                                             \
    va_start(args, flags);                                                                    \
    const mode_t mode = mode_given(flags, args);                                              \
    va_end(args);                                                                             \
    if (open_fails(path, flags)) return -1;                                                   \
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))next(#name); \
    return real(dir, path, flags, mode);                                                      \
  }

FAULT_OPEN(open)
FAULT_OPEN(open64)
FAULT_OPENAT(openat)
FAULT_OPENAT(openat64)

int rename(const char* from, const char* to) {
  const int error = injected(call_rename, to);
  if (error) {
    errno = error;
    return -1;
  }
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))next("rename");
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  const int error = injected(call_rename, to);
  if (error) {
    errno = error;
    return -1;
  }
  int (*real)(int, const char*, int, const char*) = (int (*)(int, const char*, int, const char*))next("renameat");
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  const int error = injected(call_rename, to);
  if (error) {
    errno = error;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))next("renameat2");
  return real(from_dir, from, to_dir, to, flags);
}

// The path a descriptor is open on, or NULL.
static const char* fd_path(int fd, char* buffer, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, buffer, size - 1);
  if (length <= 0) return NULL;
  buffer[length] = '\0';
  return buffer;
}

// The flush is done first, so that a failure reported says nothing of what reached the disk.
#define FAULT_SYNC(name)                                            \
  int name(int fd) {                                                \
    int (*real)(int) = (int (*)(int))next(#name);                   \
    const int result = real(fd);                                    \
    char path[4096];                                                \
    const int error = injected(call_fsync, fd_path(fd, path, sizeof path)); \
    if (error) {                                                    \
      errno = error;                                                \
      return -1;                                                    \
    }                                                               \
    return result;                                                  \
  }

FAULT_SYNC(fsync)
FAULT_SYNC(fdatasync)

// Whether any fault names `call`: a close looks up its descriptor's path only then.
static int names_call(enum call call) {
  pthread_once(&parsed, parse_faults);
  for (int i = 0; i < fault_count; ++i)
    if (faults[i].call == call) return 1;
  return 0;
}

// The path is looked up before the close, which frees the descriptor whatever it reports.
int close(int fd) {
  char path[4096];
  const char* named = names_call(call_close) ? fd_path(fd, path, sizeof path) : NULL;
  int (*real)(int) = (int (*)(int))next("close");
  const int result = real(fd);
  const int error = injected(call_close, named);
  if (error) {
    errno = error;
    return -1;
  }
  return result;
}

// Standard output on a disk with `left` bytes free.
struct full_output {
  long left;
  int error;
  char path[4096];
};
static struct full_output full_output;

static ssize_t write_until_full(void* cookie, const char* data, size_t size) {
  struct full_output* out = cookie;
  size_t done = 0;
  while (done < size) {
    if (out->left <= 0) {
      log_failure(call_full, out->path);
      errno = out->error;
      return done > 0 ? (ssize_t)done : -1;
    }
    const size_t part = size - done < (size_t)out->left ? size - done : (size_t)out->left;
    const ssize_t n = syscall(SYS_write, STDOUT_FILENO, data + done, part);
    if (n < 0) return done > 0 ? (ssize_t)done : -1;
    done += (size_t)n;
    out->left -= n;
  }
  return (ssize_t)done;
}

__attribute__((constructor)) static void fill_standard_output(void) {
  pthread_once(&parsed, parse_faults);
  const char* path = fd_path(STDOUT_FILENO, full_output.path, sizeof full_output.path);
  if (!path) return;
  for (int i = 0; i < fault_count; ++i) {
    const struct fault* f = &faults[i];
    if (f->call != call_full || fnmatch(f->pattern, path, 0) != 0) continue;
    full_output.left = f->nth;
    full_output.error = f->error;
    const cookie_io_functions_t calls = {.read = NULL, .write = write_until_full, .seek = NULL, .close = NULL};
    FILE* stream = fopencookie(&full_output, "w", calls);
    if (stream) stdout = stream;
    return;
  }
}
