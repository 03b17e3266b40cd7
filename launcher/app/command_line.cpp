/*
 * Turns the raw argument vector into a request and the text that goes with it, leaving printing
 * and exiting to the caller. Only the first argument decides, by exact, case-sensitive comparison;
 * a further one is not looked at here. Text taken from the user is made printable and cut before
 * it enters a refusal, which keeps that refusal to one short line.
 */
#include "launcher/app/command_line.h"

#include <cstring>

#include "launcher/app/launcher_version.h"
#include "platform/module.h"

namespace app {

namespace {

constexpr char kFirstArgument[] = "quarn";
constexpr char kHowToRun[] =
    "run it as: launcher quarn [launch-argument] from the game's installation directory "
    "(launcher --help says more)";

// An argument shown back on a terminal: control characters could rewrite the screen.
std::string shown(const char* argument) {
    std::string out;
    for (const char* c = argument; *c; ++c) {
        // As a signed char, a byte from 0x80 up would be negative, fall below 0x20 and turn UTF-8
        // letters outside ASCII into question marks.
        const auto byte = static_cast<unsigned char>(*c);
        out += byte < 0x20 || byte == 0x7F ? '?' : *c;
        // Looking one character ahead keeps an argument of exactly 80 bytes whole; one of 81
        // becomes its first 80 and three dots.
        if (out.size() >= 80 && c[1]) return out + "...";
    }
    return out;
}

std::string usage() {
    const std::string_view folder = platform::Module::packageFolder();
    const std::string where = folder.empty() ? std::string("that directory itself")
                                             : "its " + std::string(folder) + " folder";
    return std::string("Usage: launcher quarn [launch-argument]\n") +
           "Brings the game in the current directory up to date and starts it.\n"
           "Start it from the game's installation directory; the launcher and its\n" +
           "libraries (" + platform::Module::fileNameFor(L"UI.dll") + ", " +
           platform::Module::fileNameFor(L"AZMain.dll") + ") sit in " + where + ".\n" +
           "  launch-argument  handed to the game client when it starts\n"
           "  --version        prints the launcher's version\n"
           "  --help           prints this text\n";
}

}  // namespace

CommandLine readCommandLine(int argc, char** argv) {
    // The comparisons below need a real string, so a null first argument counts as missing.
    if (argc < 2 || !argv[1]) {
        return {StartRequest::Refuse,
                std::string("launcher: the start argument is missing; ") + kHowToRun};
    }
    if (std::strcmp(argv[1], kFirstArgument) == 0) return {StartRequest::Run, {}};
    if (std::strcmp(argv[1], "--version") == 0)
        return {StartRequest::ShowVersion, std::string("launcher ") + kLauncherVersion + "\n"};
    if (std::strcmp(argv[1], "--help") == 0) return {StartRequest::ShowHelp, usage()};
    return {StartRequest::Refuse,
            "launcher: \"" + shown(argv[1]) + "\" is not the start argument; " + kHowToRun};
}

}  // namespace app
