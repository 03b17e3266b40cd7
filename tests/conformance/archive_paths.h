// Names as the host hands them over and as the archive stores them, made into paths of
// this system: the host's in its narrow (ANSI) code page, entry names in UTF-8.
#pragma once

#include <filesystem>

std::filesystem::path pathFromAnsi(const char* text);
std::filesystem::path pathFromUtf8(const char* text);
