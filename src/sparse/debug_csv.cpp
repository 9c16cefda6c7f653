#include "sparse/debug_csv.h"

#include "common/log.h"
#include "common/numeric.h"

#include <algorithm>

namespace sparse {
namespace {

constexpr int kWindowsPerRow = 8;
constexpr int kWindowsPerFrame = 48;
static_assert(kPdDbgRecordCount % kWindowsPerFrame == 0);

void writeValue(FILE* stream, int32_t value)
{
    std::fprintf(stream, "%d,", value);
}

void writeValue(FILE* stream, float value)
{
    std::fprintf(stream, "%f,", value);
}

/// A line of the first `count` values, or of all that the record holds.
template <class Printed, class T, size_t N>
void writeList(FILE* stream, const char* prefix, const char* label, const T (&values)[N],
               int64_t count = N)
{
    std::fprintf(stream, "%s%s,", prefix, label);
    for (const T value : std::span(values).first(std::clamp<int64_t>(count, 0, N))) {
        writeValue(stream, static_cast<Printed>(value));
    }
    std::fputc('\n', stream);
}

void writeSignals(FILE* stream, const char* prefix, const PdDbgRecord& record)
{
    const int pitch = gPdDbgPitchX;
    const int64_t columns =
        int64_t{zv::divide(record.w, pitch)} * zv::divide(pitch, gPdDbgDensityX.get());

    writeList<int32_t>(stream, prefix, "R signal", record.rightSignal, record.w);
    writeList<int32_t>(stream, prefix, "L signal", record.leftSignal, record.w);
    writeList<float>(stream, prefix, "delay", record.shifts);
    writeList<float>(stream, prefix, "corr", record.scores);
    writeList<int32_t>(stream, prefix, "gradient signal", record.gradients, columns - 2);
}

std::string roiText(const PdDbgRecord& record)
{
    return zv::format("ROI,%d,%d,%d,%d", record.x, record.y, record.w, record.h);
}

using Frame = std::span<const PdDbgRecord>;

template <class T>
void writeTable(FILE* stream, const char* label, Frame frame, T PdDbgRecord::* field)
{
    for (int first = 0; first < kWindowsPerFrame; first += kWindowsPerRow) {
        std::fprintf(stream, "%s,", label);
        for (const PdDbgRecord& record : frame.subspan(first, kWindowsPerRow)) {
            writeValue(stream, record.*field);
        }
        std::fputc('\n', stream);
    }
}

void writeFrameTables(FILE* stream, Frame frame, int number)
{
    std::fprintf(stream, "lens pos.,%d\nframe no,%d\n", frame[0].curLens, number);
    writeTable(stream, "pd", frame, &PdDbgRecord::pd);
    writeTable(stream, "conf", frame, &PdDbgRecord::confidence);
    writeTable(stream, "corr", frame, &PdDbgRecord::corr);
    writeTable(stream, "corr diff", frame, &PdDbgRecord::drop);
    writeTable(stream, "grad diff", frame, &PdDbgRecord::gradVariation);
    writeTable(stream, "grad avg", frame, &PdDbgRecord::gradMean);
    writeTable(stream, "sat", frame, &PdDbgRecord::satCount);
    writeTable(stream, "focus dac", frame, &PdDbgRecord::target);
}

void writeFrameSignals(FILE* stream, Frame frame, int number)
{
    std::fprintf(stream, "lpos.,%d\nfno,%d\n", frame[0].curLens, number);
    for (int window = 0; window < kWindowsPerFrame; ++window) {
        std::fprintf(stream, "win no,%d,%d", window % kWindowsPerRow, window / kWindowsPerRow);
        writeSignals(stream, "", frame[window]);
    }
}

} // namespace

void writeFreeRun(FILE* stream, std::span<const PdDbgRecord> records, int oldest)
{
    const int count = static_cast<int>(records.size());
    const auto number = [&](int index) { return (index - oldest + count) % count; };

    std::fputs("ROI,x,y,w,h,iteration no,lens pos.,pd,conf,corr,corr diff,grad diff,grad avg,sat,"
               "focus dac\n",
               stream);
    for (int i = 0; i < count; ++i) {
        const PdDbgRecord& record = records[i];
        std::fprintf(stream, "%s,%d,%d, %f,%d,%f,%f,%d,%d,%d,%d\n", roiText(record).c_str(),
                     number(i), record.curLens, record.pd, record.confidence, record.corr,
                     record.drop, record.gradVariation, record.gradMean, record.satCount,
                     record.target);
    }
    for (int i = 0; i < count; ++i) {
        const std::string prefix = roiText(records[i]) + ',';
        std::fprintf(stream, "%siteration no,%d\n", prefix.c_str(), number(i));
        std::fprintf(stream, "%slpos.,%d\n", prefix.c_str(), records[i].curLens);
        writeSignals(stream, prefix.c_str(), records[i]);
    }
}

void writeLensSweep(FILE* stream, std::span<const PdDbgRecord, kPdDbgRecordCount> ring, int count)
{
    for (const PdDbgRecord& record : ring.first(kWindowsPerFrame)) {
        std::fprintf(stream, "%s\n", roiText(record).c_str());
    }
    for (const auto writeFrame : {writeFrameTables, writeFrameSignals}) {
        for (int first = 0; first < count; first += kWindowsPerFrame) {
            writeFrame(stream, ring.subspan(first, kWindowsPerFrame), first / kWindowsPerFrame);
        }
    }
}

} // namespace sparse
