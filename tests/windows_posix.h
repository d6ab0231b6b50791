// The POSIX calls that the unit tests use and MinGW-w64 names otherwise,
// included before every test source of the Windows build.
#pragma once

#include <fcntl.h>
#include <io.h>

inline int pipe(int ends[2]) {
    return _pipe(ends, 1 << 16, _O_BINARY);
}
