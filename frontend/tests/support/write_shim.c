/* Loaded into zor (LD_PRELOAD) by the tests of its records: the writes to
   the file whose path ends in ZOR_SHIM_WRITE_FILE are counted, and from
   the ZOR_SHIM_WRITE_NTH-th on (from 1) they fail as a full disk does:
     ZOR_SHIM_WRITE_MODE=short   that write takes half of its bytes, every
                                 later one fails with ENOSPC
     ZOR_SHIM_WRITE_MODE=enospc  that write and every later one fail with
                                 ENOSPC, taking nothing
     ZOR_SHIM_WRITE_MODE=fsync   the writes go through; fsync of the file
                                 fails with EIO, as a disk that lost them */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long seen;

static int watched(int fd) {
  const char* suffix = getenv("ZOR_SHIM_WRITE_FILE");
  if (suffix == NULL || *suffix == '\0') return 0;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  const size_t len = strlen(suffix);
  return (size_t)n >= len && strcmp(path + n - len, suffix) == 0;
}

ssize_t write(int fd, const void* data, size_t size) {
  ssize_t (*real)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!watched(fd)) return real(fd, data, size);
  const char* nth_text = getenv("ZOR_SHIM_WRITE_NTH");
  const char* mode = getenv("ZOR_SHIM_WRITE_MODE");
  const long nth = nth_text != NULL ? atol(nth_text) : 1;
  ++seen;
  if (seen < nth || (mode != NULL && strcmp(mode, "fsync") == 0)) return real(fd, data, size);
  if (seen == nth && mode != NULL && strcmp(mode, "short") == 0 && size > 1) return real(fd, data, size / 2);
  errno = ENOSPC;
  return -1;
}

int fsync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const char* mode = getenv("ZOR_SHIM_WRITE_MODE");
  if (!watched(fd) || mode == NULL || strcmp(mode, "fsync") != 0) return real(fd);
  errno = EIO;
  return -1;
}
