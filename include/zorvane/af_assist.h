// Zorvane turns a sensor's phase-detection data into a lens target and a confidence per focus
// window. This is the one header that a caller includes.
//
//   createInstance                            once per sensor
//   initAfAssist                              calibration and tuning
//   setPDOrientation, setPDBlockInfo          after every change of the sensor mode
//   extractAllAFS, handleAllAFS (map forms)   every frame
//   destroyInstance                           when the camera closes
//
// An engine serves one thread at a time; engines of different sensors may run side by side.
// Operations return 0 for success and 1 for failure, which they explain in the log. A refused
// configuration call changes nothing, and a frame extracted before one that succeeded is refused.
//
// Only the map forms run a frame end to end. On the engines of createInstance the single and array
// forms of extraction prepare the AI's inputs alone, and leave the planes null; those of handling
// serve the classic algorithm alone. docs/buffers.md lays out every buffer of a frame.
#pragma once

#include <zorvane/export.h>
#include <zorvane/records.h>

#include <map>
#include <memory>

namespace NS3A {

/// The order of the virtual operations is part of the binary interface.
class ZORVANE_API IAfAssist {
public:
    /// The engine of a sensor (ext_ESensorDev_T) of a family (ePD_SENSOR_TYPE_T); null for an
    /// unknown family. It lives until the process exits: never delete it. The AI's history of each
    /// window rectangle (144 histories at most; a detail window has two), and of its regions, lives
    /// as long: no configuration and no destroyInstance clears it, so a window that keeps its
    /// rectangle carries on from its earlier targets.
    static IAfAssist* createInstance(int sensorDev, int pdSensorType);

    virtual ~IAfAssist();

    /// Releases the engine's buffers, models and requests; the object stays, with its calibration,
    /// tuning and layout. It can be configured again afterwards.
    virtual void destroyInstance() = 0;

    /// Takes calibration and tuning, both or neither. On success `config`, if given, receives the
    /// calibrated layout.
    virtual int initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config) = 0;

    /// Does nothing.
    virtual int uninit();

    /// Copies one window's samples out of the frame. `pdWin`, if given, is the block to extract in
    /// place of the one that the engine would choose from `in.sAfWin`: a sparse sensor's PD_AREA_T
    /// in raw pixels, like `sPDWin`; a dual-pixel sensor's x, y, w and h (four int32_t) in PD
    /// samples of its PD plane, like `sPDBlk`.
    virtual int extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin) = 0;

    /// Extracts `n` windows, and stops at the first failure.
    virtual int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                              void** pdWin);

    /// Preprocesses a frame and extracts its `n` windows for each algorithm in `data`.
    virtual int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                              std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**>& data, void** pdWin);

    /// Computes one window and releases its planes. A multi-depth window also fills `md`, if given,
    /// except on the dual-pixel engine of createInstance.
    virtual int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                          AF_ASSIST_MD_OUTPUT_T* md) = 0;

    /// Computes `n` windows, and stops at the first failure. `md`, if given, ends with this frame's
    /// multi-depth report, or all 0.
    virtual int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                             AF_ASSIST_MD_OUTPUT_T* md);

    /// Computes a frame's `n` windows for each algorithm that both maps name. `md` as above: one
    /// report per call, where the vision processor serves the classic key, from every window of ROI
    /// type 8 in turn, so a frame should have one.
    virtual int handleAllAFS(int n, std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**>& in,
                             std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**>& out,
                             AF_ASSIST_MD_OUTPUT_T* md);

    /// Replaces calibration and tuning between two frames, both or neither.
    virtual int updatePDParam(PD_NVRAM_T& nvram) = 0;

    /// Takes the layout of the sensor mode. `capacity`, if given, receives the usable roads. A
    /// sparse engine lists its row tables on standard output each time, whatever the log level;
    /// no property turns that off (docs/integration.md).
    virtual int setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity) = 0;

    /// Fills nothing.
    virtual int getDebugInfo(EXT_AF_DEBUG_INFO_T& info) = 0;

    /// Writes the smallest useful window's width and height, in raw pixels, to `info[0..1]`.
    virtual int getInfoForHybridAF(int* info) = 0;

    /// Takes effect with the next setPDBlockInfo.
    virtual int setPDOrientation(ePDWIN_ORIENTATION_T orientation) = 0;

    /// The version of the algorithm that serves: {1, 21272001} or {1, 21234001} with the vision
    /// processor, {1, 21134001} or {1, 21303066} on the CPU, for a sparse or a dual-pixel sensor.
    /// It does not follow the package's version.
    virtual int getVersion(AF_ASSIST_LIB_VERSION_T& version) = 0;

    /// The block that extraction would choose for a window.
    virtual int getWinParam(PD_EXTRACT_INPUT_T& in, PD_AREA_T& block) = 0;

    /// Returns an empty pointer.
    virtual std::shared_ptr<AF_ASSIST_MAP_DATA_T_> deque();

    /// Ignores its argument.
    virtual int enque(std::shared_ptr<AF_ASSIST_MAP_DATA_T_> data);
};

} // namespace NS3A
