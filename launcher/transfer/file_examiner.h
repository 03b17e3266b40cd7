// Examining installed files against their list records, on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/transfer/file_list.h"

namespace transfer {

enum class Verdict {
    good,
    notFound,     // the directory exists, the file does not
    otherError,   // a directory on the way is missing, or the file cannot be opened or read
    invalidSize,  // low 32 bits of the size differ from the record
    crcError,     // same size, different CRC register
    abandoned,    // the check was stopped while this file was read
};

// Examines the file at `path` against `record`, reading it through `buffer` (any
// non-zero size). Asks `running` between pieces, so that stopping does not wait for
// a large file to be read to its end.
[[nodiscard]] Verdict examineFile(const std::wstring& path, const FileInfoRecord& record,
                                  std::span<std::uint8_t> buffer,
                                  const std::function<bool()>& running);

// Examines the listed files `items` (paths relative to `directory`) with `workers`
// threads, each asking `running` before it takes the next item. `report` is called on
// the calling thread, once per examined item, one call at a time and in the order the
// examinations end; an item abandoned or never taken because `running` answered false
// is not reported. Returns when every worker has ended.
void examineAll(std::span<const FileList::value_type> items, const std::wstring& directory,
                unsigned workers, const std::function<bool()>& running,
                const std::function<void(std::wstring_view relative, Verdict)>& report);

// The number of threads a check uses when it is not told.
unsigned defaultExamineWorkers();

}  // namespace transfer
