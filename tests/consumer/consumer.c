/*
 * Loads a model with the library's calls and prints each component's
 * a-priori and posterior probability of being good, one per line:
 *   consumer <model file>
 * The calls read their parameters from the exchange directory and write
 * their answers there; on POSIX systems the directory is relative to the
 * working directory.
 */
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <direct.h>
#define make_dir(path) _mkdir(path)
#else
#include <sys/stat.h>
#define make_dir(path) mkdir(path, 0777)
#endif

#include <zor_bbn_library.h>

#define EXCHANGE_DIR "C:/TempZORTool"

static int write_input(const char* call, const char* line) {
  char path[512];
  FILE* f;
  snprintf(path, sizeof path, "%s/%s_input.txt", EXCHANGE_DIR, call);
  f = fopen(path, "w");
  if (f == NULL) return 0;
  fputs(line, f);
  return fclose(f) == 0;
}

/* The whole output file of the call into text; 0 when it cannot be read. */
static int read_output(const char* call, char* text, size_t size) {
  char path[512];
  size_t n;
  FILE* f;
  snprintf(path, sizeof path, "%s/%s_output.txt", EXCHANGE_DIR, call);
  f = fopen(path, "r");
  if (f == NULL) return 0;
  n = fread(text, 1, size - 1, f);
  text[n] = '\0';
  fclose(f);
  return 1;
}

int main(int argc, char** argv) {
  static char text[65536];
  char* field;
  int status;
  int count;
  int i;

  if (argc != 2) {
    fprintf(stderr, "usage: consumer <model file>\n");
    return 2;
  }
  make_dir("C:");
  make_dir(EXCHANGE_DIR);

  if (!write_input("ZOR_BBN_Library_Init", argv[1]) ||
      ZOR_BBN_Library_Init() != 0 || !read_output("ZOR_BBN_Library_Init", text, sizeof text)) {
    fprintf(stderr, "consumer: the call files in %s cannot be used\n", EXCHANGE_DIR);
    return 1;
  }
  if (sscanf(text, "%d,", &status) != 1 || status != 0) {
    fprintf(stderr, "consumer: the model was not loaded: %s", text);
    return 1;
  }

  /* "0,\n" then "<count>,<name>,<a-priori>,<good>,..." */
  if (!write_input("ZOR_BBN_Library_getComponents_All", "") ||
      ZOR_BBN_Library_getComponents_All() != 0 ||
      !read_output("ZOR_BBN_Library_getComponents_All", text, sizeof text)) {
    fprintf(stderr, "consumer: no answer from ZOR_BBN_Library_getComponents_All\n");
    return 1;
  }
  field = strtok(text, ",\r\n");
  if (field == NULL || strcmp(field, "0") != 0) return 1;
  field = strtok(NULL, ",\r\n");
  if (field == NULL || sscanf(field, "%d", &count) != 1) return 1;
  printf("%d components\n", count);
  for (i = 0; i < count; ++i) {
    const char* name = strtok(NULL, ",\r\n");
    const char* apriori = strtok(NULL, ",\r\n");
    const char* good = strtok(NULL, ",\r\n");
    if (name == NULL || apriori == NULL || good == NULL) {
      fprintf(stderr, "consumer: the answer ends after %d components\n", i);
      return 1;
    }
    printf("%s a-priori %s good %s\n", name, apriori, good);
  }

  write_input("ZOR_BBN_Library_Finalize", "");
  return ZOR_BBN_Library_Finalize() == 0 ? 0 : 1;
}
