// 64-bit file offsets on the 32-bit build as well.
#define _FILE_OFFSET_BITS 64
#include "platform/table_files.h"
#include <sys/stat.h>
#include <sys/types.h>
#include <string>

namespace {
// Works on a copy, so the caller's path keeps its backslashes: "tables\kqk" is opened as
// "tables/kqk".
std::string NativePath(const char *path) {
  std::string native(path);
  for (char &c : native)
    if (c == '\\') c = '/';
  return native;
}
}  // namespace

FILE *OpenTableFile(const char *path) { return fopen(NativePath(path).c_str(), "rb"); }

TableDirectoryKind CheckTableDirectory(const char *path) {
  struct stat status;
  if (stat(NativePath(path).c_str(), &status) != 0) return no_such_path;
  return S_ISDIR(status.st_mode) ? table_directory : not_a_directory;
}

// off_t has 64 bits through the macro defined at the top, so offsets beyond 2 GB survive the cast
// on a 32-bit build.
int SeekTableFile(FILE *file, uint64_t offset) { return fseeko(file, off_t(offset), SEEK_SET) == 0 ? 0 : -1; }

int64_t TableFileLength(FILE *file) {
  // The position is left at the end; seek before reading on.
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return int64_t(ftello(file));
}

namespace {
uint32_t NoDrives() { return 0; }
int AnyOutcome(char) { return 0; }
}  // namespace

DriveProbe drive_probe = {NoDrives, AnyOutcome};
