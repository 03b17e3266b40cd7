// Examining installed files against their list records, on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/transfer/file_list.h"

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
Verdict examineFile(const std::wstring& path, const FileInfoRecord& record,
                    std::vector<std::uint8_t>& buffer, const std::function<bool()>& running);

// Examines listed files on `workers` threads while the list is still being read, so
// that reading a long list costs no time of its own. Nothing is reported before the
// list is whole: only then are the total known and every path's final record (a path
// listed again expects size 0). One reading thread adds; the same thread finishes.
class ExaminePipeline {
public:
    // `running` is asked by each worker before it takes the next file.
    ExaminePipeline(const std::wstring& directory, unsigned workers,
                    const std::function<bool()>& running);
    // Waits for the workers (finish need not have been called, e.g. at shutdown).
    ~ExaminePipeline();
    ExaminePipeline(const ExaminePipeline&) = delete;
    ExaminePipeline& operator=(const ExaminePipeline&) = delete;

    // A path as the list gives it. `relative` must stay where it is until finish
    // returns (a key of the list's map does). A path listed again is examined again
    // once the list is whole, against the record it ends with; it is reported once.
    void listed(const std::wstring& relative, const FileInfoRecord& record, bool again);

    // The list is whole. Calls `report` on this thread, once per examined path, one
    // call at a time, in the order the examinations end; `finalRecord` gives a path's
    // record as the list ended with it. A path abandoned or never taken because
    // `running` answered false is not reported. Returns when every worker has ended.
    void finish(const std::function<FileInfoRecord(const std::wstring&)>& finalRecord,
                const std::function<void(const std::wstring& relative, Verdict)>& report);

private:
    struct Shared;
    void work();

    std::unique_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

// The number of threads a check uses when it is not told.
unsigned defaultExamineWorkers();
