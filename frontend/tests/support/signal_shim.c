/* Loaded into zor (LD_PRELOAD) by the tests of its endings: raises SIGTERM
   once, at the moment ZOR_SHIM_SIGTERM names, inside a private folder
   (a path with "/zor-"):
     mkdtemp   just after the folder is made
     rmdir     just after the first folder inside it is removed (the
               folder's removal at the end of a run, which std::filesystem
               does by unlinkat) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fired;

static void maybe_raise(const char* moment, const char* path) {
  const char* wanted = getenv("ZOR_SHIM_SIGTERM");
  if (fired || wanted == NULL || strcmp(wanted, moment) != 0) return;
  if (path == NULL || strstr(path, "/zor-") == NULL) return;
  fired = 1;
  raise(SIGTERM);
}

char* mkdtemp(char* pattern) {
  char* (*real)(char*) = (char* (*)(char*))dlsym(RTLD_NEXT, "mkdtemp");
  char* made = real(pattern);
  maybe_raise("mkdtemp", made);
  return made;
}

/* std::filesystem removes a folder through remove(), which glibc turns into
   rmdir internally; both are watched. */
int remove(const char* path) {
  int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "remove");
  struct stat st;
  const int is_dir = lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
  const int r = real(path);
  if (is_dir && r == 0) maybe_raise("rmdir", path);
  return r;
}

int rmdir(const char* path) {
  int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "rmdir");
  const int r = real(path);
  if (r == 0) maybe_raise("rmdir", path);
  return r;
}

int unlinkat(int dirfd, const char* name, int flags) {
  int (*real)(int, const char*, int) = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
  char link[64];
  char dir[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  const ssize_t n = readlink(link, dir, sizeof dir - 1);
  dir[n > 0 ? n : 0] = '\0';
  const int r = real(dirfd, name, flags);
  if (r == 0 && (flags & AT_REMOVEDIR) != 0) maybe_raise("rmdir", dir);
  return r;
}
