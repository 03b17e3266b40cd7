// libarchive of the Windows dependency cache was compiled to reach zlib through a DLL's
// import table (its build found zlib's import library, so its headers asked for
// imports), while this library links zlib's static library, as every program of the
// build is linked. The import-table entries libarchive's code calls through are given
// here, each holding the address of the static function it names.
//
// Once the cache's libarchive is built against the static zlib (ZLIB_LIBRARY naming
// libz.a), its objects no longer name these entries and this file can go.
#include <zlib.h>

extern "C" {
// i686 names carry one leading underscore of their own: "__imp__inflate" is the entry
// for "inflate".
void* zlibInflate __asm__("__imp__inflate") = reinterpret_cast<void*>(&inflate);
void* zlibInflateEnd __asm__("__imp__inflateEnd") = reinterpret_cast<void*>(&inflateEnd);
void* zlibInflateInit2 __asm__("__imp__inflateInit2_") = reinterpret_cast<void*>(&inflateInit2_);
void* zlibInflateReset __asm__("__imp__inflateReset") = reinterpret_cast<void*>(&inflateReset);
void* zlibCrc32 __asm__("__imp__crc32") = reinterpret_cast<void*>(&crc32);
}
