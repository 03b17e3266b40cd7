// A folder name as players' installation paths have them: Korean, Thai and Latin-1
// letters. Scratch folders of the tests carry it, so that every path the code under
// test meets lies outside ASCII.
#pragma once

inline constexpr char kNonAsciiFolderName[] = "게임-เกม-Über";
