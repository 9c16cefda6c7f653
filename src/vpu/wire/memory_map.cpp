/*
 * Hands out two local memories from front to back and records in plain structs where each array
 * came to lie. The layOut functions take regions from an Arena in a fixed order, and that order is
 * the layout itself: moving a take call moves what follows it. MemoryMap carries the two arenas
 * from step to step: line buffers from memory 1, then the base, the sum blocks and the result,
 * with finish() last because it gives the new positions back to the caller. The same code runs
 * with null memory, where it only counts bytes.
 */
#include "vpu/wire/memory_map.h"

#include "common/numeric.h"
#include "vpu/wire/bytes.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

using wire::countOf;
using wire::sizeAsInt;

constexpr size_t kLine = 64; ///< the processor's vector, bytes
constexpr size_t kQueueRecordBytes = 16;
constexpr size_t kCoringBytesPerSample = 10;

// Also applied to counts of pixels, where it gives a multiple of 64 pixels, not bytes: 100 becomes
// 128, and 128 stays.
constexpr size_t rounded(size_t bytes)
{
    return zv::alignUp(bytes, kLine);
}

/// The first multiple of 64 above `value`.
constexpr size_t nextLine(size_t value)
{
    // A value that is a multiple already still moves on: 63 gives 64, but 64 gives 128.
    return rounded(value + 1);
}

/// The 32-bit words of a mask with a bit per pixel, in whole vectors.
constexpr size_t maskWords(size_t pixels)
{
    // The + 1 covers a started word. 100 pixels need 4 words or 16 bytes, which round to 64 bytes,
    // so 16 words; 512 pixels need 17 words, which round to 32.
    return rounded((pixels / 32 + 1) * sizeof(uint32_t)) / sizeof(uint32_t);
}

/// One local memory, handed out from front to back.
class Arena {
public:
    // Clearing needs memory, so an arena that only measures drops the request here.
    Arena(uint8_t* start, uint8_t* end, bool clears)
        : m_start(start), m_end(end), m_clears(clears && start)
    {}

    size_t used() const { return m_used; }
    uint8_t* here() const { return wire::addressAt(m_start, m_used); }
    uint8_t* end() const { return m_end; }
    bool clears() const { return m_clears; }

    /// Where a region would lie if there is memory; null when only measuring.
    uint8_t* memory() const { return m_start ? here() : nullptr; }

    template <class T = uint8_t>
    T* take(size_t count)
    {
        // Yields the position before the move. The end is not checked: the arena counts on past
        // it, so the total stays right even when the memory is too small.
        return wire::addressAt<T>(m_start, std::exchange(m_used, m_used + count * sizeof(T)));
    }

    template <class T = uint8_t>
    T* takeCleared(size_t count)
    {
        // A region that does not fit is still taken, only not cleared.
        if (m_clears && wire::endsBelow(here(), count * sizeof(T), m_end)) {
            std::fill_n(here(), count * sizeof(T), 0);
        }
        return take<T>(count);
    }

    // Aligns the address and not the offset, so it also works from an unaligned start. From an
    // aligned position it leaves a whole 64 bytes unused.
    void skipToNextLine()
    {
        const auto address = reinterpret_cast<uintptr_t>(here());
        m_used += nextLine(address) - address;
    }

    /// Rounds the size of the region that began at `from` bytes, and returns it.
    size_t closeRegion(size_t from)
    {
        // Rounds the size and not the address, so the next region is aligned only if this one
        // began aligned. A region that began at 64 and took 130 bytes grows to 192, and the next
        // begins at 256.
        m_used = from + rounded(m_used - from);
        return m_used - from;
    }

    /// Writes an entry of a table that was taken before.
    template <class T>
    void set(T* table, size_t index, const T& value) const
    {
        // The entry is found by its offset in this arena, so `table` must have been taken from the
        // same one. When measuring, table addresses count from 0 and the offset comes out alike.
        const size_t offset =
            reinterpret_cast<uintptr_t>(table) - reinterpret_cast<uintptr_t>(m_start);
        wire::store(wire::memoryBetween(m_start, m_end, m_used), offset + index * sizeof(T), value);
    }

private:
    uint8_t* m_start;
    uint8_t* m_end;
    bool m_clears;
    size_t m_used = 0;
};

// `lines` is the length of each line array, the raw ones included; `rawLines` counts only with
// wire::kFlagPitchBinning in `flags`.
struct BufferShape {
    size_t width;
    size_t queues;
    size_t lines;
    uint32_t flags;
    size_t rawLines = 0;
};

using LineTable = MEM_INFO_BUFFER::LineTable;

/// For each queue, an array of line addresses per table.
class LineArrays {
public:
    // m_first is initialised from m_tables and m_lines, so the members must stay declared in this
    // order. The arrays lie queue by queue: with 7 tables, array 9 belongs to queue 1 and the
    // table at index 2. Without tables nothing is taken, and the loop with its divisions does not
    // run.
    LineArrays(Arena& arena, std::span<const LineTable> tables, const BufferShape& shape)
        : m_arena(arena), m_tables(tables.size()), m_lines(shape.lines),
          m_first(arena.take<uint8_t*>(shape.queues * m_tables * m_lines))
    {
        for (size_t i = 0; i < shape.queues * m_tables; ++i) {
            arena.set(tables[i % m_tables], i / m_tables, array(i));
        }
    }

    /// Takes the memory of one line.
    void assign(size_t queue, size_t table, size_t line, size_t bytes) const
    {
        // The memory is taken even for a line that has no entry in the array, so the region's size
        // follows the lines asked for.
        uint8_t* const memory = m_arena.take(bytes);
        if (line < m_lines) {
            m_arena.set(array(queue * m_tables + table), line, memory);
        }
    }

private:
    uint8_t** array(size_t index) const
    {
        return wire::addressAt<uint8_t*>(m_first, index * m_lines * sizeof(uint8_t*));
    }

    Arena& m_arena;
    size_t m_tables;
    size_t m_lines;
    uint8_t** m_first;
};

/// The line arrays, and the lines that they point to.
void layOutLines(MEM_INFO_BUFFER& set, Arena& arena, const BufferShape& shape)
{
    // Table 4 is not in the list because it points straight at one line per queue. The tables must
    // have been taken before, as their addresses are copied here.
    const std::array tables{set.table0, set.table1, set.table2, set.table3,
                            set.table5, set.table6, set.table7};
    const size_t line = set.lineBytes;
    const size_t mask = set.maskWords * sizeof(uint32_t);
    // In the order of `tables`. The 0 gives table 2 its arrays but no lines, so no line address is
    // written to them.
    const std::array<size_t, tables.size()> bytesPerLine{line, line, 0, line, line, mask, mask};
    const LineArrays arrays(arena, tables, shape);

    const size_t rawLines = (shape.flags & wire::kFlagPitchBinning) != 0 ? shape.rawLines : 0;
    if (rawLines != 0) {
        set.rawTable0 = arena.take<uint8_t**>(shape.queues);
        set.rawTable1 = arena.take<uint8_t**>(shape.queues);
    }
    const std::array rawTables{set.rawTable0, set.rawTable1};
    // Without raw lines the span is empty, so this takes no memory.
    const LineArrays rawArrays(arena, std::span(rawTables).first(rawLines != 0 ? 2 : 0), shape);

    // Each line below is a multiple of 64 bytes long, so aligning the first aligns them all.
    arena.skipToNextLine();
    set.lineMemory = arena.here();
    const size_t start = arena.used();
    for (size_t queue = 0; queue < shape.queues; ++queue) {
        arena.set(set.table4, queue, arena.take(line));
        for (size_t i = 0; i < shape.lines * tables.size(); ++i) {
            if (const size_t table = i % tables.size(); bytesPerLine[table] != 0) {
                arrays.assign(queue, table, i / tables.size(), bytesPerLine[table]);
            }
        }
        // A queue's raw lines follow its other lines, with the two raw tables taking turns.
        for (size_t i = 0; i < rawLines * rawTables.size(); ++i) {
            rawArrays.assign(queue, i % rawTables.size(), i / rawTables.size(), line);
        }
    }
    // A queue takes line * (1 + 4 * lines + 2 * rawLines) + mask * 2 * lines bytes. With 256-byte
    // lines, 64-byte masks, 2 lines and no raw ones that is 2304 + 256 = 2560.
    set.lineMemoryBytes = arena.used() - start;
}

// The order in memory is tables, line arrays, raw tables and their arrays, lines, queue records
// and, with the coring flag, table 9 and its blocks.
MEM_INFO_BUFFER layOutBuffers(Arena& arena, const BufferShape& shape)
{
    MEM_INFO_BUFFER set{};
    // Two bytes per sample: a width of 100 gives 200 bytes, rounded to 256. layOutLines reads this
    // and maskWords, so both must be set before it runs.
    set.lineBytes = set.lineBytes2 = set.lineBytes3 = rounded(sizeof(uint16_t) * shape.width);
    set.maskWords = maskWords(shape.width);
    set.lines = shape.lines;
    set.queues = shape.queues;

    arena.skipToNextLine();
    // The fold runs from left to right, so the tables lie in the order in which they are named.
    const auto takeTables = [&]<class... T>(T*&... tables) {
        ((tables = arena.take<T>(shape.queues)), ...);
    };
    takeTables(set.table0, set.table1, set.table2, set.table3, set.table4, set.table5, set.table6,
               set.table7, set.table8);
    layOutLines(set, arena, shape);

    const uint8_t* records = arena.takeCleared(shape.queues * kQueueRecordBytes);
    for (size_t queue = 0; queue < shape.queues; ++queue) {
        arena.set(set.table8, queue, wire::addressAt(records, queue * kQueueRecordBytes));
    }
    if ((shape.flags & wire::kFlagGradientCoring) != 0) {
        takeTables(set.table9);
        for (size_t queue = 0; queue < shape.queues; ++queue) {
            // A width of 100 needs 1000 bytes, rounded to 1024.
            arena.set(set.table9, queue, arena.take(rounded(kCoringBytesPerSample * shape.width)));
        }
    }
    return set;
}

/// A ROI's extent along a direction, in samples, and the pixels that each is upsampled to.
struct Extent {
    size_t samples;
    size_t factor;

    // 64 samples with a factor of 2 give 128 * 2 = 256 pixels, since nextLine goes past a full
    // multiple. The mask covers one sample more: 129 * 2 = 258.
    size_t blockPixels() const { return nextLine(samples) * factor; }
    size_t maskPixels() const { return (nextLine(samples) + 1) * factor; }
};

// linePixels and blockPixels must be multiples of 64: after the first skip, the lines and blocks
// follow one another with no further aligning.
void layOutBlocks(MEM_INFO_BASE& base, Arena& arena, size_t linePixels, size_t blockPixels,
                  size_t maskPixels)
{
    base.blockBytes = blockPixels * sizeof(uint16_t);
    base.tableWords = maskWords(maskPixels);
    arena.skipToNextLine();
    base.lineA = arena.take(linePixels * sizeof(uint16_t));
    base.lineB = arena.take(linePixels * sizeof(uint16_t));
    base.blockC = arena.take(base.blockBytes);
    base.blockD = arena.take(base.blockBytes);
    // Leaves one vector between block D and the tables; its address is not kept.
    arena.take(kLine);
    // Both tables are taken at once, so they are cleared together or not at all, and E2 begins
    // where E1 ends.
    base.tableE1 = arena.takeCleared<uint32_t>(2 * size_t{base.tableWords});
    base.tableE2 = wire::addressAt<uint32_t>(base.tableE1, base.tableWords * sizeof(uint32_t));
}

MEM_INFO_BASE layOutBase(Arena& arena, uint32_t flags, size_t rawWidth, size_t areaWidth,
                         Extent roi)
{
    MEM_INFO_BASE base{};
    base.geometry[0] = rawWidth;
    base.geometry[1] = areaWidth;
    if ((flags & wire::kFlagRawRows) != 0) {
        // This row may have any length, so layOutBlocks has to align afresh after it.
        base.rawRow = arena.take(rawWidth);
    }
    layOutBlocks(base, arena, rounded(areaWidth + roi.factor), roi.blockPixels(), roi.maskPixels());
    return base;
}

MEM_INFO_BASE layOutQuadBase(Arena& arena, const std::array<uint16_t, 6>& words, Extent across,
                             Extent down)
{
    MEM_INFO_BASE base{};
    std::ranges::copy(words, base.geometry);
    const auto linePixels = [&](size_t width) { return rounded(across.factor + width) & 0xFFFF; };
    // A tile is words[4] lines of words[3] pixels, each line widened by the factor and rounded: a
    // factor of 2, 100 pixels and 4 lines give 128 * 4 = 512. It has to fit a line as well as a
    // block, hence its place in both maxima.
    const size_t tile = linePixels(words[3]) * words[4];
    layOutBlocks(base, arena, std::max(tile, linePixels(words[1])),
                 std::max({across.blockPixels(), down.blockPixels(), tile}),
                 std::max(across.maskPixels(), down.maskPixels()));
    // Takes no memory of its own, so a write through one address shows through the other.
    base.secondBlock = base.blockC;
    return base;
}

/// The steps that the three arrangements share.
class MemoryMap {
public:
    // Both memories must be given for either to be cleared. The caller's pointers are held by
    // reference and change only in finish(); until then the arenas work on copies.
    MemoryMap(const VPU_PROC_INFO& info, uint8_t*& mem0, uint8_t*& mem1, uint8_t* end0,
              uint8_t* end1, VPU_MEM_INFO& out)
        : m_info(info), m_out(out), m_mem0(mem0), m_mem1(mem1),
          m_memory{Arena(mem0, end0, mem0 && mem1), Arena(mem1, end1, mem0 && mem1)}
    {
        out = {};
    }

    Extent across() const { return {countOf(m_info.maxRoiWidth), m_info.densityLR}; }
    Extent down() const { return {countOf(m_info.maxRoiHeight), m_info.densityTB}; }

    /// Lines of `width` samples, as many as the clipped-pixel rejection looks at.
    BufferShape queuesOf(size_t width) const
    {
        // With 3 clip rows a queue gets 2 * 3 + 2 = 8 lines.
        return {width, countOf(m_info.nQueueCount), 2 * size_t{m_info.clipRows} + 2,
                wire::kFlagGradientCoring};
    }

    MEM_INFO_BUFFER buffers(const char* label, const BufferShape& shape)
    {
        // Begins where the previous set ended, so several sets can follow one another in memory 1.
        const size_t start = m_memory[1].used();
        const MEM_INFO_BUFFER set = layOutBuffers(m_memory[1], shape);
        print(label, m_memory[1], start);
        return set;
    }

    void base(const char* label)
    {
        m_out.base = layOutBase(m_memory[0], m_info.iPDFlags, countOf(m_info.geometry.lr.rawWidth),
                                countOf(m_info.maxAreaWidth), across());
        // The region is closed from 0, so the base must be the first thing taken from memory 0.
        print(label, m_memory[0], 0);
    }

    void quadBase(const char* label, const std::array<uint16_t, 6>& words)
    {
        m_out.base = layOutQuadBase(m_memory[0], words, across(), down());
        print(label, m_memory[0], 0);
    }

    /// The slots take turns on the first `memories`.
    void sums(size_t blocksPerSlot, size_t memories)
    {
        m_out.slots = countOf(m_info.workSlots);
        m_out.blocksPerSlot = blocksPerSlot;
        m_out.sumBlockCount = m_out.slots * blocksPerSlot;
        Arena& first = m_memory[0];
        // The list lies in memory 0 even when the blocks themselves are spread over both memories.
        m_out.sumBlocks = first.take<MEM_INFO_ROI>(m_out.sumBlockCount);
        std::printf("mem0 info   : %d  (nROI %d)  %p / %p\n",
                    sizeAsInt(sizeof(MEM_INFO_ROI) * countOf(m_info.roiCount)), m_info.roiCount,
                    static_cast<void*>(first.here()), static_cast<void*>(first.end()));
        first.skipToNextLine();

        for (uint32_t i = 0; i < m_out.sumBlockCount; ++i) {
            // Whole slots alternate: with 3 blocks per slot and 2 memories, blocks 0 to 2 go to
            // memory 0, 3 to 5 to memory 1, and 6 to 8 to memory 0 again. With 0 blocks per slot
            // the loop does not run, so nothing is divided by zero.
            const size_t memory = i / blocksPerSlot % memories;
            Arena& arena = m_memory[memory];
            MEM_INFO_ROI block;
            // With null memory the size is still returned, so the arena moves on as it would with
            // real memory; the block's addresses are null then.
            const int bytes =
                CalPtrROI(&block, arena.memory(), arena.end(), m_info.disparities, arena.clears());
            first.set(m_out.sumBlocks, i, block);
            // The take among the arguments is what reserves the block. Without this call, the
            // blocks of one memory would all lie at the same address.
            std::printf("mem%zu roisum : %u : %d  %p / %p\n", memory, i, bytes,
                        static_cast<void*>(arena.take(bytes)), static_cast<void*>(arena.end()));
        }
    }

    /// Adds the result, and moves the caller's pointers on.
    void finish()
    {
        Arena& arena = m_memory[0];
        const size_t start = arena.used();
        // memory() is read while the arena still stands at the start of the region; take moves it
        // on only once CalPtrResult has returned the size.
        arena.take(CalPtrResult(&m_out.result, arena.memory(), arena.end(), m_info.roiCount,
                                m_info.disparities, arena.clears(),
                                GetExtraResultFlags(m_info.iPDFlags, m_info.geometry.format)));
        print("mem0 res    ", arena, start);
        // A pointer that came in null leaves as the number of bytes that its memory needs.
        m_mem0 = m_memory[0].here();
        m_mem1 = m_memory[1].here();
    }

private:
    /// Closes the region that began at `start` bytes.
    static void print(const char* label, Arena& arena, size_t start)
    {
        // Closing the region sets where the next one begins, so this step must stay even if the
        // output goes.
        const int bytes = sizeAsInt(arena.closeRegion(start));
        std::printf("%s: %d  %p / %p\n", label, bytes, static_cast<void*>(arena.here()),
                    static_cast<void*>(arena.end()));
    }

    const VPU_PROC_INFO& m_info;
    VPU_MEM_INFO& m_out;
    uint8_t*& m_mem0;
    uint8_t*& m_mem1;
    std::array<Arena, 2> m_memory;
};

} // namespace

int CalPtrBuffer(MEM_INFO_BUFFER* out, unsigned char* mem, unsigned char* end, int width,
                 int queues, int lines, unsigned int flags, char clear, unsigned short rawLines)
{
    Arena arena(mem, end, clear);
    *out = layOutBuffers(arena, {countOf(width), countOf(queues), countOf(lines), flags, rawLines});
    // Includes the gap at the front: from null, the tables begin at 64. Unlike the regions that
    // MemoryMap prints, the size is not rounded.
    return sizeAsInt(arena.used());
}

int CalPtrBase(MEM_INFO_BASE* out, unsigned char* mem, unsigned char* end, unsigned int flags,
               int rawWidth, int areaWidth, int roiWidth, int ext, int, int, char clear)
{
    // `ext` is the upsampling factor; the unnamed parameters have no effect.
    Arena arena(mem, end, clear);
    *out = layOutBase(arena, flags, countOf(rawWidth), countOf(areaWidth),
                      {countOf(roiWidth), countOf(ext)});
    return sizeAsInt(arena.used());
}

int CalPtrBaseQuadPD(MEM_INFO_BASE* out, unsigned char* mem, unsigned char* end, unsigned int,
                     unsigned short w0, unsigned short w1, unsigned short w2, unsigned short w3,
                     unsigned short w4, int roiWidth, int roiHeight, int extLR, int extTB, int, int,
                     char clear)
{
    // The sixth geometry word is 0 here, whereas CalPtrQuadPD passes its a6.
    Arena arena(mem, end, clear);
    *out = layOutQuadBase(arena, {w0, w1, w2, w3, w4, 0}, {countOf(roiWidth), countOf(extLR)},
                          {countOf(roiHeight), countOf(extTB)});
    return sizeAsInt(arena.used());
}

void CalPtrDualPD(const VPU_PROC_INFO* info, unsigned char** mem0, unsigned char** mem1,
                  unsigned char* end0, unsigned char* end1, VPU_MEM_INFO* out)
{
    // Constructing the map clears *out, so it must come before the first assignment to it.
    MemoryMap map(*info, *mem0, *mem1, end0, end1, *out);
    out->buffer =
        map.buffers("mem1 buffer    ", map.queuesOf(countOf(info->maxAreaWidth) + info->densityLR));
    map.base("mem0 base      ");
    // With one memory for the sums, all blocks end up in memory 0, behind the base.
    map.sums(info->maxGridColumns, 1);
    map.finish();
}

void CalPtr2by1PD(const VPU_PROC_INFO* info, unsigned char** mem0, unsigned char** mem1,
                  unsigned char* end0, unsigned char* end1, VPU_MEM_INFO* out)
{
    MemoryMap map(*info, *mem0, *mem1, end0, end1, *out);
    const Extent roi = map.across();
    BufferShape raw = map.queuesOf(roi.samples + roi.factor);
    // Adds to the coring flag from queuesOf. This is how pitch binning reaches layOutLines and
    // turns the raw tables on.
    raw.flags |= info->iPDFlags;
    raw.rawLines = info->blockRows;
    // The raw arrays are as long as the others, so `lines` must grow for each raw line to have an
    // entry. With clipRows 1 and blockRows 4 that is 4 + 4 = 8.
    raw.lines += (info->iPDFlags & wire::kFlagPitchBinning) != 0 ? raw.rawLines : 0;
    out->raw = map.buffers("mem1 raw    ", raw);
    // One line per queue and no flags, so this set has neither raw tables nor table 9.
    out->buffer = map.buffers("mem1 buffer ", {(roi.samples + 1) * roi.factor, raw.queues, 1, 0});
    map.base("mem0 base   ");
    map.sums(info->maxGridColumns, 1);
    map.finish();
}

void CalPtrQuadPD(const VPU_PROC_INFO* info, unsigned short a1, unsigned short a2,
                  unsigned short a3, unsigned short a4, unsigned short a5, unsigned short a6,
                  unsigned char** mem0, unsigned char** mem1, unsigned char* end0,
                  unsigned char* end1, VPU_MEM_INFO* out)
{
    MemoryMap map(*info, *mem0, *mem1, end0, end1, *out);
    // The width has to cover the larger of the two directions.
    BufferShape shape = map.queuesOf(std::max(countOf(info->maxAreaWidth) + info->densityLR,
                                              map.down().samples + info->densityTB));
    shape.lines += a6;
    out->buffer = map.buffers("mem1 buffer    ", shape);
    map.quadBase("mem0 base      ", {a1, a2, a3, a4, a5, a6});
    // The longer side of the grid sets the blocks per slot, and the slots alternate between the
    // two memories.
    map.sums(std::max(info->maxGridColumns, info->maxGridRows), 2);
    map.finish();
}
