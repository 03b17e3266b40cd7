// Examining installed files against their list records, on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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
                                  std::vector<std::uint8_t>& buffer,
                                  const std::function<bool()>& running);

// One listed file for examineAll.
struct ExamineItem {
    const std::wstring* relative;  // the listed path, relative to the installation
    FileInfoRecord record;
};

// Examines `items` with `workers` threads, each asking `running` before it takes the
// next item. `report` is called on the calling thread, once per examined item, one
// call at a time and in the order the examinations end; an item abandoned or never
// taken because `running` answered false is not reported. Returns when every worker
// has ended.
void examineAll(const std::vector<ExamineItem>& items, const std::wstring& directory,
                unsigned workers, const std::function<bool()>& running,
                const std::function<void(const std::wstring& relative, Verdict)>& report);

// The number of threads a check uses when it is not told.
unsigned defaultExamineWorkers();

}  // namespace transfer
