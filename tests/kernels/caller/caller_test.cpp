// A user of the image kernels that declares them itself, with plain pointers and references where
// the kernels only read, and links them from libzorvane.so. This file must not include a header of
// the library, not even through another.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace AIAFUtils {

// Each flag is a single bit, so values can be combined. A kernel's symbol carries only the name of
// the enum, so the linker does not notice when a value here differs from the library's; the two
// must be changed together.
enum DataPlacement : uint32_t {
    PLACEMENT_ORDER_0 = 1,
    PLACEMENT_ORDER_1 = 2,
    PLACEMENT_PLANAR = 4,
    PLACEMENT_INTERLEAVED = 8,
    PLACEMENT_MIPI_RAW10 = 16,
    PLACEMENT_UNPACKED16 = 32,
    PLACEMENT_4CH = 4096,
};

// These are alternatives and not bits to combine: BORDER_RESIZE_LUT has the bit of
// BORDER_PADDING_X_ONLY set as well.
enum BorderType : uint32_t {
    BORDER_PADDING = 0,
    BORDER_PADDING_X_ONLY = 1,
    BORDER_RESIZE_LUT = 65535,
};

// GetIOU takes it by reference and so works on the caller's memory. The order and types of the
// fields are part of the contract, yet the linker compares only the struct's name.
struct Rect_T {
    int32_t x, y, w, h;
};

// PdClusterFP steps through a vector of these by the library's idea of their size. Six 4-byte
// integers and the bool take 25 bytes, padded to 28; one more integer on one side would misplace
// every region after the first.
struct ClusterRoiInput_T {
    int32_t x, y, w, h, type, idx;
    bool valid;
};

// The kernel's results land in the caller's vector, so this layout must match as well. The bool
// isFore is padded to 4 bytes, which puts val at offset 40.
struct ClusterRoiOutput_T {
    float foreSum, foreWeight;
    int32_t forePixel;
    float backSum, backWeight;
    int32_t backPixel;
    float sum, weight;
    int32_t pixel;
    bool isFore;
    float val, unc, conf;
};

// The parameter types are part of the symbol, including the constness of what they point to: const
// float* here would ask the linker for another function. The return type of a plain function is
// not part of it, so a wrong one would still link.
void GetMeanStd(int n, float* data, float& mean, float& std);
void GetMeanStd(int n, std::vector<float>& data, float& mean, float& std);
float GetMedian(int n, float* data);
float GetMedian(int n, std::vector<float>& data);
float GetIOU(Rect_T& a, Rect_T& b);

// With no body in view the compiler cannot instantiate the template here. Each use leaves a
// reference to one specialisation, which the library has to export. For templates the return type
// belongs to the symbol too.
template <class T>
bool WeightAvgFP(int x, int y, int w, int h, int stride, int channel, T* data, float offset,
                 uint8_t* weightMap, int weightStride, float& sumWD, float& sumW,
                 bool useConfWeight);

// The const on rois is part of the symbol and has to stay, just as the other references have to
// stay without one.
template <class T>
bool PdClusterFP(std::vector<ClusterRoiOutput_T>& outs, bool& twoDepth, float& unionVal,
                 float& unionSum, float& unionWeight, int& roiPixels,
                 const std::vector<ClusterRoiInput_T>& rois, T* data, int channel, int height,
                 int width, uint8_t* weightMap, float scale, float offset, float pixelFactor,
                 bool mirror, bool enableCluster, bool useConfWeight, float confWeight,
                 float ratioIn, float ratioOut, float minDiff, float maxRatio);

template <class S, class D>
bool CropAndUpscalePow2(int x, int y, int w, int h, int src_w, int src_h, int channels,
                        int src_stride, S* src, int dst_w, int dst_h, int dst_channels,
                        int dst_stride, D* dst, float& scale_x, float& scale_y);
bool UpscalePow2_2x1_ch4(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                         int dst_stride, uint8_t* dst);
bool UpscalePow2_2x1_ch2(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                         int dst_stride, uint8_t* dst);

void GetConfMapU8toU8(uint8_t* src, uint8_t* dst, int h, int w, int channels, int stride, int& mean,
                      float gate, int dx, int dy);
template <class T>
void GetConfMapFPtoU8(T* src, uint8_t* dst, int h, int w, int channels, int stride, int& mean,
                      float gate, int dx, int dy);
template <class T>
void GetConfSNRMapFPtoU8(T* src, uint8_t* dst, int h, int w, int channels, int stride, int& mean,
                         float gate, int dx, int dy);
bool WeightAvg(int x, int y, int w, int h, int stride, int pixel, uint8_t* image, int offset,
               uint8_t* weights, int weightStride, int& sum, int& weightSum, bool unused);

bool DownscalePow2PDMipiRaw10_4x4(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                                  DataPlacement flag, uint8_t* dst, uint8_t* dst2, int row0,
                                  int rowEnd);
bool DownscalePow2PDMipiRaw10_2x2(int w, int h, int src_stride, uint8_t* src, int dst_w, int dst_h,
                                  DataPlacement flag, uint8_t* dst, uint8_t* dst2, int row0,
                                  int rowEnd);
bool DownscalePow2_1x2(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                       uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag, uint8_t* dst,
                       uint8_t* dst2, int row0, int rowEnd);
bool DownscalePow2_2x2(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                       uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag, uint16_t* dst,
                       uint16_t* dst2, int row0, int rowEnd);

// The planes come as void* and placement as a plain integer, so the compiler cannot catch samples
// of the wrong type or a number that is no set of DataPlacement flags.
template <class T>
bool DownscalePow2(int w, int h, int src_w, unsigned int placement, void* ptrL, void* ptrR,
                   int dst_w, int dst_h, DataPlacement flag, T* va, T* second, int& off_x,
                   int& off_y, float& scale_x, float& scale_y, BorderType border_type,
                   unsigned int vd_bit, unsigned int truncated_bit);

// Both arguments are compile-time constants, so each pair of K and C is a symbol of its own.
template <int K, int C>
bool DownscalePow2_1xX(int w, int h, int src_w, DataPlacement placement, uint16_t* ptrL,
                       uint16_t* ptrR, int dst_w, int dst_h, DataPlacement flag, uint8_t* va,
                       uint8_t* second, int firstBin, int binLimit);

} // namespace AIAFUtils

// This function, the table class and DownscalePow2_fp are global. Moving one into AIAFUtils would
// change its symbol and break the link.
int GetPow2Exponent(float ratio);

// The caller creates the object, but the methods run in the library. The class declares no
// destructor, so a table that goes out of scope frees nothing by itself; its owner has to call
// release().
template <class Sample>
class BilinearLookUpTable4SIMD {
public:
    bool init(int src_w, int src_h, int dst_w, int dst_h);
    bool initUp(int src_w, int src_h, int dst_w, int dst_h, int blockSize);
    bool initDown(int src_w, int src_h, int dst_w, int dst_h, int windowWidth);
    bool gen_index_tbl_x_axis(uint8_t* indexBytes, uint16_t* fractions, uint8_t* groups,
                              int groupCap, int& groupNum, int src_w, int dst_w, int fractionBits,
                              int blockSize);
    void release();

    // The source and destination pointers and the group are taken by reference, so a call can move
    // them on; a caller that still needs the start of a row must keep its own copy.
    bool UpsampleXOnlyFP16Ch4(int src_w, int dst_w, int channels, float scale, float offset,
                              Sample*& srcA, Sample*& srcB, _Float16*& dst, int& group);
    bool UpsampleXOnlyFP32Ch2(int src_w, int dst_w, int channels, float scale, float offset,
                              Sample*& srcA, Sample*& srcB, float*& dst, int& group);
    template <class T>
    bool DownsampleXOnly(int src_w, int dst_w, int channels, float scale, float offset,
                         Sample*& srcA, Sample*& srcB, T*& dst, int& group);

    // These initialisers run in the caller, where the implicit constructor is generated, while
    // init() fills the fields from inside the library. Adding, removing or reordering a field on
    // one side only makes the two disagree about offsets.
    uint16_t* mXFrac = nullptr;
    uint16_t* mYFrac = nullptr;
    uint8_t* mXIdx = nullptr;
    uint16_t* mYIdx = nullptr;
    int32_t mGroupCap = 0;
    uint8_t* mGroups = nullptr;
    int32_t mGroupNum = 0;
    int32_t mSrcW = 0, mDstW = 0, mSrcH = 0, mDstH = 0;
    int32_t mTaps = 0;
    int32_t mDstWEven = 0;
    int32_t mMode = 0;
};

using Table = BilinearLookUpTable4SIMD<unsigned short>;

template <class T>
bool DownscalePow2_fp(int kx, int ky, int w, int h, int src_w, AIAFUtils::DataPlacement placement,
                      uint16_t* ptrL, uint16_t* ptrR, int dst_w, int dst_h,
                      AIAFUtils::DataPlacement flag, T* va, T* second, std::shared_ptr<Table> table,
                      unsigned int vd_bit, unsigned int truncated_bit);

namespace {

using namespace AIAFUtils;
using Half = _Float16;

/// Has the program store a kernel's address, however little of it the optimiser sees used, so that
/// the link must find the kernel in the library.
template <class Kernel>
void require(Kernel kernel)
{
    // The operand is the address of the local copy, which fits a register even when the kernel is
    // a pointer to member of two words. The memory clobber tells the compiler that the assembly
    // may read that copy, so it must really be stored; without it the store, and with it the
    // reference to the symbol, could be dropped.
    asm volatile("" : : "r"(&kernel) : "memory");
}

template <int C>
void requireIntegerBinning()
{
    require(DownscalePow2_1xX<0, C>);
    require(DownscalePow2_1xX<1, C>);
    require(DownscalePow2_1xX<2, C>);
    require(DownscalePow2_1xX<3, C>);
    require(DownscalePow2_1xX<4, C>);
}

// No kernel is called and nothing is expected at run time: the check is that the program links. A
// kernel added to the declarations above is covered only once it is listed here.
TEST(OwnDeclarations, EveryKernelLinks)
{
    // The explicit function type picks one overload. From the bare name, which stands for two
    // functions, the template argument could not be deduced.
    require<void (*)(int, float*, float&, float&)>(GetMeanStd);
    require<void (*)(int, std::vector<float>&, float&, float&)>(GetMeanStd);
    require<float (*)(int, float*)>(GetMedian);
    require<float (*)(int, std::vector<float>&)>(GetMedian);
    require(GetIOU);
    require(WeightAvgFP<float>);
    require(WeightAvgFP<Half>);
    require(PdClusterFP<float>);
    require(PdClusterFP<Half>);

    require(CropAndUpscalePow2<uint8_t, uint8_t>);
    require(CropAndUpscalePow2<uint8_t, float>);
    require(CropAndUpscalePow2<float, float>);
    require(CropAndUpscalePow2<Half, Half>);
    require(UpscalePow2_2x1_ch4);
    require(UpscalePow2_2x1_ch2);

    require(GetConfMapU8toU8);
    require(GetConfMapFPtoU8<float>);
    require(GetConfMapFPtoU8<Half>);
    require(GetConfSNRMapFPtoU8<float>);
    require(GetConfSNRMapFPtoU8<Half>);
    require(WeightAvg);

    require(DownscalePow2PDMipiRaw10_4x4);
    require(DownscalePow2PDMipiRaw10_2x2);
    require(DownscalePow2_1x2);
    require(DownscalePow2_2x2);
    require(DownscalePow2<uint8_t>);
    require(DownscalePow2<float>);
    require(DownscalePow2<Half>);
    requireIntegerBinning<2>();
    requireIntegerBinning<4>();
    require(GetPow2Exponent);
    require(DownscalePow2_fp<float>);
    require(DownscalePow2_fp<Half>);

    // Taking the address of a member needs its definition in the library just as a call would, but
    // no table has to be built for it.
    require(&Table::init);
    require(&Table::initUp);
    require(&Table::initDown);
    require(&Table::gen_index_tbl_x_axis);
    require(&Table::release);
    require(&Table::UpsampleXOnlyFP16Ch4);
    require(&Table::UpsampleXOnlyFP32Ch2);
    require(&Table::DownsampleXOnly<float>);
    require(&Table::DownsampleXOnly<Half>);
}

TEST(OwnDeclarations, CallsReachTheLibrary)
{
    // The squares share 5 x 10 = 50 of 100 + 100 - 50 = 150 units of area, which gives 1/3.
    Rect_T a{0, 0, 10, 10};
    Rect_T b{5, 0, 10, 10};
    EXPECT_FLOAT_EQ(GetIOU(a, b), 1.0F / 3);

    // Only the first three values count, because n is 3: sorted they are 1, 3, 4, with 3 in the
    // middle.
    std::vector<float> values{4, 1, 3, 2};
    EXPECT_EQ(GetMedian(3, values.data()), 3);

    // The table's record is the caller's own: 10 samples to 19 pixels make one group of 5 blocks.
    Table table;
    // The assertion has to stop the test on failure, since the lines below read through mGroups
    // and mXFrac, which are null until init() fills them. Each value expected there differs from
    // the field's initialiser, so it must have been written by the library at the offset the
    // caller reads.
    ASSERT_TRUE(table.init(10, 1, 19, 1));
    EXPECT_EQ(table.mMode, 1);
    EXPECT_EQ(table.mGroupNum, 1);
    EXPECT_EQ(table.mGroups[0], 5);
    EXPECT_EQ(table.mXFrac[3], 85);
    table.release();
    EXPECT_EQ(table.mXFrac, nullptr);
}

} // namespace
