/* The whole of mimalloc as one unit (its own static.c), without its large
   pages: enabling them takes the "Lock pages in memory" privilege through
   ADVAPI32.dll, which the Windows programs must not import. They are off
   unless MIMALLOC_LARGE_OS_PAGES or MIMALLOC_RESERVE_HUGE_OS_PAGES asks for
   them; then the privilege is reported as not held, mimalloc warns and goes
   on with ordinary pages. */
#include <windows.h>

#undef OpenProcessToken
#undef LookupPrivilegeValue
#undef AdjustTokenPrivileges
#define OpenProcessToken(process, access, token) \
    ((void)(process), (void)(access), *(token) = NULL, SetLastError(ERROR_PRIVILEGE_NOT_HELD), FALSE)
#define LookupPrivilegeValue(system, name, luid) FALSE
#define AdjustTokenPrivileges(token, disable, state, length, previous, returned) FALSE

#include "static.c"
