// 64-bit file offsets on the 32-bit build as well.
#define _FILE_OFFSET_BITS 64
#include "platform/table_files.h"
#include <sys/types.h>
#include <string>

// Works on a copy, since path is const: "a\b" is opened as "a/b".
FILE *OpenTableFile(const char *path) {
  std::string native(path);
  for (char &c : native)
    if (c == '\\') c = '/';
  return fopen(native.c_str(), "rb");
}

int SeekTableFile(FILE *file, uint64_t offset) { return fseeko(file, off_t(offset), SEEK_SET) == 0 ? 0 : -1; }

// Leaves the stream at its end, so a read afterwards needs a seek first.
int64_t TableFileLength(FILE *file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return int64_t(ftello(file));
}

namespace {
uint32_t NoDrives() { return 0; }
int AnyOutcome(char) { return 0; }
}  // namespace

DriveProbe drive_probe = {NoDrives, AnyOutcome};
