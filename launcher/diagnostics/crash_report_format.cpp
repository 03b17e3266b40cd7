/*
 * Formats a crash report as wide text: time, fault address, registers, call stack and a dump of
 * the stack. Output goes to a ReportSink in small pieces, each built in a fixed buffer inside a
 * Piece object, and the crashed program's memory is reached only through MemoryReader.
 * WriteCrashReport runs the sections in order, but each can also be called alone. The register
 * width in `bits` governs the layout: 32 gives 8-digit addresses with the upper half masked off,
 * anything else gives 16 digits.
 */
#include "launcher/diagnostics/crash_report_format.h"

namespace diagnostics {
namespace {

// One piece of report text, at most 1024 characters; what does not fit is cut.
class Piece {
public:
    Piece& text(const wchar_t* s) {
        while (*s) put(*s++);
        return *this;
    }
    // Upper-case hexadecimal, at least `digits` wide.
    Piece& hex(std::uint64_t value, int digits) {
        // A 64-bit value has at most 16 hexadecimal digits, so this cannot overflow.
        wchar_t reversed[16];
        int n = 0;
        // Testing after the first round lets 0 produce one digit.
        do {
            reversed[n++] = L"0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        // `digits` is a minimum and never cuts. For hex(0x1F, 4) the loop above stored F and 1, so
        // two zeros go first and the result is 001F.
        for (int i = n; i < digits; ++i) put(L'0');
        while (n > 0) put(reversed[--n]);
        return *this;
    }
    Piece& decimal(std::uint64_t value, int digits = 1) {
        // The largest 64-bit value has 20 decimal digits.
        wchar_t reversed[20];
        int n = 0;
        do {
            reversed[n++] = static_cast<wchar_t>(L'0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = n; i < digits; ++i) put(L'0');
        while (n > 0) put(reversed[--n]);
        return *this;
    }
    // A path in the narrow encoding (UTF-8); a byte that starts no character is kept as is.
    Piece& path(const char* s) {
        // Read as unsigned, since bytes from 0x80 up could be negative as plain char and fail the
        // comparisons below.
        const auto* p = reinterpret_cast<const unsigned char*>(s);
        while (*p) {
            char32_t c = *p;
            // The lead byte tells how many continuation bytes must follow. ASCII and a stray
            // continuation byte both give 0 and are copied as they are.
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (more == 0 || !continues(p + 1, more)) {
                put(static_cast<wchar_t>(*p++));
                continue;
            }
            // Strips the length marker from the lead byte. For E2 82 AC, `more` is 2 and the mask
            // 0x0F, leaving 2; adding six bits from each following byte gives 0x82 and then
            // 0x20AC.
            c &= 0x3F >> more;
            for (int i = 1; i <= more; ++i) c = (c << 6) | (p[i] & 0x3F);
            put(static_cast<wchar_t>(c));
            p += more + 1;
        }
        return *this;
    }
    // Leaves the text in place, so a second call would write it again. The buffer has no
    // terminating zero; the size goes with it.
    void to(ReportSink& sink) const { sink.write(buffer_, size_); }

private:
    static bool continues(const unsigned char* p, int count) {
        for (int i = 0; i < count; ++i) {
            // The terminating zero is no continuation byte, so a sequence cut off at the end of
            // the string stops here before anything past it is read.
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        return true;
    }
    void put(wchar_t c) {
        // Characters beyond the capacity are dropped without a sign, which keeps an overlong path
        // from writing past the buffer.
        if (size_ < kCapacity) buffer_[size_++] = c;
    }
    static constexpr std::size_t kCapacity = 1024;
    // Not initialised; only the first size_ characters mean anything.
    wchar_t buffer_[kCapacity];
    std::size_t size_ = 0;
};

// Width of addresses and registers in hexadecimal digits.
int digitsOf(unsigned bits) {
    return bits == 32 ? 8 : 16;
}
std::uint64_t narrowTo(unsigned bits, std::uint64_t value) {
    return bits == 32 ? value & 0xFFFFFFFFu : value;
}

// The form is YYYY-MM-DD [hh:mm:ss], with no line break, so callers can go on in the same line.
void writeTime(const platform::LocalTime& t, Piece& piece) {
    piece.decimal(t.year, 4).text(L"-").decimal(t.month, 2).text(L"-").decimal(t.day, 2);
    piece.text(L" [").decimal(t.hour, 2).text(L":").decimal(t.minute, 2).text(L":");
    piece.decimal(t.second, 2).text(L"]");
}

// Takes the resolved address from the caller, so that WriteCrashReport can print the module path
// from the same lookup.
void writeFault(const CrashFacts& facts, const platform::ModuleAddress& where, Piece& piece) {
    piece.hex(narrowTo(facts.registers.bits, facts.address), digitsOf(facts.registers.bits));
    piece.text(L" ").hex(where.segment, 2).text(L":").hex(where.offset, 8);
}

void writeFrameLine(unsigned bits, std::uint64_t code, std::uint64_t frame, MemoryReader& memory,
                    ReportSink& out) {
    platform::ModuleAddress where;
    memory.resolveModule(narrowTo(bits, code), where);
    Piece line;
    line.hex(narrowTo(bits, code), digitsOf(bits)).text(L"  ");
    line.hex(narrowTo(bits, frame), digitsOf(bits)).text(L"  ");
    line.hex(where.segment, 4).text(L":").hex(where.offset, 8).text(L" ").path(where.path);
    line.text(L"\n").to(out);
}

// Assembles the pointer from little-endian bytes, highest first: 78 56 34 12 becomes 0x12345678.
// `bits` may be 64 at most, the size of the buffer. When the read fails, `value` is left
// untouched.
bool readPointer(MemoryReader& memory, unsigned bits, std::uint64_t address, std::uint64_t& value) {
    unsigned char bytes[8] = {};
    const std::size_t size = bits / 8;
    if (!memory.read(address, bytes, size)) return false;
    value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return true;
}

struct BitLine {
    std::uint32_t bit;
    const wchar_t* name;
};

// Table order is print order. The names and bits are those of the Windows memory API.
constexpr BitLine kProtections[] = {
    {0x10, L"PAGE_EXECUTE"},
    {0x20, L"PAGE_EXECUTE_READ"},
    {0x40, L"PAGE_EXECUTE_READWRITE"},
    {0x80, L"PAGE_EXECUTE_WRITECOPY"},
    {0x01, L"PAGE_NOACCESS"},
    {0x02, L"PAGE_READONLY"},
    {0x04, L"PAGE_READWRITE"},
    {0x08, L"PAGE_WRITECOPY"},
    {0x100, L"PAGE_GUARD"},
    {0x200, L"PAGE_NOCACHE"},
    {0x400, L"PAGE_WRITECOMBINE"},
};
constexpr BitLine kStates[] = {
    {0x1000, L"MEM_COMMIT"}, {0x10000, L"MEM_FREE"}, {0x2000, L"MEM_RESERVE"}};
constexpr BitLine kTypes[] = {
    {0x1000000, L"MEM_IMAGE"}, {0x40000, L"MEM_MAPPED"}, {0x20000, L"MEM_PRIVATE"}};

// Writes one labelled line for each bit that is set, so 0x104 gives PAGE_READWRITE and then
// PAGE_GUARD. A value with no bit in the table writes nothing, not even the label.
template <std::size_t N>
void writeBits(const BitLine (&table)[N], std::uint32_t value, const wchar_t* label,
               ReportSink& out) {
    for (const auto& line : table) {
        if (value & line.bit) Piece().text(label).text(line.name).text(L"\n").to(out);
    }
}

}  // namespace

// Ends without a line break, unlike WriteFaultContext.
void WriteTimeContext(const CrashFacts& facts, ReportSink& out) {
    Piece piece;
    writeTime(facts.time, piece);
    piece.to(out);
}

void WriteFaultContext(const CrashFacts& facts, MemoryReader& memory, ReportSink& out) {
    platform::ModuleAddress where;
    memory.resolveModule(narrowTo(facts.registers.bits, facts.address), where);
    Piece piece;
    writeFault(facts, where, piece);
    piece.text(L"\n").to(out);
}

void WriteRegisters(const platform::CpuRegisters& r, ReportSink& out) {
    const bool wide = r.bits != 32;
    const int d = digitsOf(r.bits);
    const auto v = [&](std::uint64_t value) { return narrowTo(r.bits, value); };
    Piece().text(L"\nRegisters:\n").to(out);
    const wchar_t* const names[] = {wide ? L"RAX:" : L"EAX:", wide ? L"RBX:" : L"EBX:",
                                    wide ? L"RCX:" : L"ECX:", wide ? L"RDX:" : L"EDX:",
                                    wide ? L"RSI:" : L"ESI:", wide ? L"RDI:" : L"EDI:"};
    const std::uint64_t values[] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di};
    Piece general;
    // Both arrays must keep the same order, as they are paired by index. Six lines of at most 21
    // characters fit easily in one Piece.
    for (int i = 0; i < 6; ++i) general.text(names[i]).hex(v(values[i]), d).text(L"\n");
    general.to(out);
    Piece()
        .text(wide ? L"CS:RIP:" : L"CS:EIP:")
        .hex(r.cs, 4)
        .text(L":")
        .hex(v(r.ip), d)
        .text(L"\n")
        .to(out);
    Piece()
        .text(wide ? L"SS:RSP:" : L"SS:ESP:")
        .hex(r.ss, 4)
        .text(L":")
        .hex(v(r.sp), d)
        .text(wide ? L"  RBP:" : L"  EBP:")
        .hex(v(r.bp), d)
        .text(L"\n")
        .to(out);
    Piece()
        .text(L"DS:")
        .hex(r.ds, 4)
        .text(L"  ES:")
        .hex(r.es, 4)
        .text(L"  FS:")
        .hex(r.fs, 4)
        .text(L"  GS:")
        .hex(r.gs, 4)
        .text(L"\n")
        .to(out);
    Piece().text(L"Flags:").hex(v(r.flags), d).text(L"\n").to(out);
}

// Follows the chain of saved frame pointers: the word at `frame` holds the caller's frame pointer
// and the word above it the return address. Code built without frame pointers breaks the chain,
// and the list then ends early.
void WriteCallStack(const platform::CpuRegisters& r, MemoryReader& memory, ReportSink& out) {
    Piece()
        .text(r.bits == 32 ? L"Address   Frame     Logical addr  Module\n"
                           : L"Address           Frame             Logical addr  Module\n")
        .to(out);
    // A deep recursion has tens of thousands of frames: the first ones show where it
    // began, the last ones how it was entered, and what lies between is only counted.
    struct Frame {
        std::uint64_t code, frame;
    };
    // A ring holding the latest frames after the head. Only slots that were filled are read later.
    Frame last[kCallStackTailFrames];
    std::uint64_t count = 0;
    const auto add = [&](std::uint64_t code, std::uint64_t frame) {
        if (count < kCallStackHeadFrames) {
            writeFrameLine(r.bits, code, frame, memory, out);
        } else {
            // Once the ring is full, each new frame replaces the oldest one, so memory use does
            // not grow with the depth of the stack.
            last[(count - kCallStackHeadFrames) % kCallStackTailFrames] = {code, frame};
        }
        ++count;
    };
    // The first entry is the crash position itself; the others come from return addresses.
    add(r.ip, r.bp);
    const std::size_t pointer = r.bits / 8;
    std::uint64_t frame = narrowTo(r.bits, r.bp);
    for (;;) {
        std::uint64_t next = 0, returnAddress = 0;
        // A live stack is writable, so a frame pointer that leads elsewhere ends the walk before
        // it is followed.
        if (!memory.isWritable(frame, 2 * pointer)) break;
        if (!readPointer(memory, r.bits, frame, next) ||
            !readPointer(memory, r.bits, frame + pointer, returnAddress)) {
            break;
        }
        // The stack grows downwards, so a caller's frame must lie higher. Insisting on a strict
        // rise also guarantees an end: a chain that points back to itself, or the zero that
        // commonly closes one, stops here.
        if (next % pointer != 0 || next <= frame || !memory.isWritable(next, 2 * pointer)) break;
        add(returnAddress, next);
        frame = next;
    }
    if (count <= kCallStackHeadFrames) return;
    const std::uint64_t kept = count - kCallStackHeadFrames;
    const std::uint64_t tail = kept < kCallStackTailFrames ? kept : kCallStackTailFrames;
    // If three frames more than the ring holds were kept, three are reported as left out, and the
    // loop below starts at i = 3, which is the slot of the oldest survivor.
    if (kept > tail) {
        const std::uint64_t omitted = kept - tail;
        Piece()
            .text(L"... ")
            .decimal(omitted)
            .text(omitted == 1 ? L" frame left out ...\n" : L" frames left out ...\n")
            .to(out);
    }
    for (std::uint64_t i = kept - tail; i < kept; ++i) {
        const Frame& f = last[i % kCallStackTailFrames];
        writeFrameLine(r.bits, f.code, f.frame, memory, out);
    }
}

// Dumps upwards from the stack pointer, region by region, until kStackDumpSize bytes are written
// or memory cannot be read. `forFile` adds the heading, the description of the region that stopped
// the dump and the closing line break.
void WriteStackDump(const platform::CpuRegisters& r, MemoryReader& memory, ReportSink& out,
                    bool forFile) {
    const int d = digitsOf(r.bits);
    std::uint64_t at = narrowTo(r.bits, r.sp);
    if (forFile) Piece().text(L"StackDump:").to(out);
    Piece().text(L"\nStackBase: ").hex(at, d).text(L"\nDumpSize: ").decimal(kStackDumpSize).to(out);
    std::size_t left = kStackDumpSize;
    while (left > 0) {
        platform::MemoryRegion region;
        const bool known = memory.queryRegion(at, region);
        const bool needsChange = !(region.protect & platform::kPageReadWrite);
        // The order of the tests matters: protection is changed only for a region that was found
        // and lacks the read-write bit.
        if (!known || (needsChange && !memory.makeReadWrite(region))) {
            if (forFile) WriteRegionInfo(region, r.bits, out);
            break;
        }
        const std::uint64_t end = region.base + region.size;
        // `at` may lie in the middle of the region, so only the part from there to its end counts.
        std::uint64_t count = end > at ? end - at : 0;
        if (count > left) count = left;
        // A region that ends at or before `at` offers no bytes. Treating that as unreadable stops
        // the outer loop, which would otherwise ask for the same address for ever.
        bool unreadable = count == 0;
        for (; count > 0; --count) {
            unsigned char byte = 0;
            if (!memory.read(at, &byte, 1)) {
                unreadable = true;
                break;
            }
            Piece piece;
            // Starts a new row after every 16 bytes, counted from the stack pointer and not from a
            // round address. The first byte gets its row heading only while kStackDumpSize is a
            // multiple of 16.
            if (left % 16 == 0) piece.text(L"\n0x").hex(at, d).text(L": ");
            piece.hex(byte, 2).text(L" ").to(out);
            ++at;
            --left;
        }
        // Stands before the check for unreadable bytes so that the protection is put back on both
        // ways out.
        if (needsChange) memory.restoreProtection(region);
        if (unreadable) {
            if (forFile) WriteRegionInfo(region, r.bits, out);
            break;
        }
    }
    if (forFile) Piece().text(L"\n").to(out);
}

// The current protection and the one at allocation time use the same table, so they can be
// compared line by line.
void WriteRegionInfo(const platform::MemoryRegion& region, unsigned bits, ReportSink& out) {
    const int d = digitsOf(bits);
    Piece().text(L"\n===========================================================\n").to(out);
    Piece().text(L"BaseAddress : ").hex(region.base, d).text(L"\n").to(out);
    Piece().text(L"AllocationBase : ").hex(region.allocationBase, d).text(L"\n").to(out);
    writeBits(kProtections, region.allocationProtect, L"AllocationProtect : ", out);
    Piece().text(L"RegionSize : ").hex(region.size, d).text(L"\n").to(out);
    writeBits(kStates, region.state, L"State : ", out);
    writeBits(kProtections, region.protect, L"Protect : ", out);
    writeBits(kTypes, region.type, L"Type : ", out);
    Piece().text(L"===========================================================\n").to(out);
}

void WriteCrashReport(const CrashFacts& facts, MemoryReader& memory, ReportSink& file) {
    Piece time;
    time.text(L"ExceptionTime: ");
    writeTime(facts.time, time);
    time.text(L"\n").to(file);

    platform::ModuleAddress where;
    // One lookup serves both the segment and offset and the path at the end of the line.
    memory.resolveModule(narrowTo(facts.registers.bits, facts.address), where);
    Piece fault;
    fault.text(L"Fault address:  ");
    writeFault(facts, where, fault);
    fault.text(L" ").path(where.path).text(L"\n").to(file);

    WriteRegisters(facts.registers, file);
    Piece().text(L"\nCall stack:\n").to(file);
    WriteCallStack(facts.registers, memory, file);
    Piece().text(L"\n").to(file);
    // Comes last, so a dump that breaks off early costs none of the other sections.
    WriteStackDump(facts.registers, memory, file, true);
}

}  // namespace diagnostics
