// A private folder for the fuzz targets whose parsers read files: made once per
// process below the temporary directory, with a name outside ASCII as players' paths
// have, and removed when the process ends normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The folder (narrow, UTF-8), made on the first call. The process's current directory
// is moved into it, for the readers that take their files below the current directory:
// a fuzz run must therefore name its corpus folders by absolute paths.
const std::string& scratchFolder();

// Writes `size` bytes to `relative` below the scratch folder, making its folders; the
// full path (narrow). Aborts when the file cannot be written: a fuzz run that tests
// nothing must not look like a clean one.
std::string writeScratchFile(const std::string& relative, const std::uint8_t* data,
                             std::size_t size);

}  // namespace fuzz
