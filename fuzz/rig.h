// An engine of its own with a caller around it. The caller may pass any value, but keeps its
// promises: every buffer has exactly the size that the accepted layout gives it.
#pragma once

#include "host/camera/camera.h"

#include <map>
#include <optional>

namespace fuzz {

/// The top layer of the engine.
enum class Road { Cpu, Offloaded, Ai };

enum class Form { Map, Array, Single, Count };

enum class Picture { Wall, TwoDepths, Highlight, Flat, Lines, Noise, Black, White, Count };

/// Changes to the 32-bit words of a record, by index.
struct Patch {
    std::map<size_t, int32_t> replaced;
    std::map<size_t, int32_t> added;

    bool empty() const { return replaced.empty() && added.empty(); }
    void applyTo(std::span<std::byte> record) const;
};

inline constexpr size_t kKernelWord = offsetof(PD_ALGO_TUNING_T, i4KenrCfg) / sizeof(int32_t);
inline constexpr size_t kWindowTypeWord = offsetof(PD_AREA_T, i4Type) / sizeof(int32_t);

/// What the stand-in processor leaves is changed by this before an engine sees it.
Patch& resultPatch();

/// What the engine gets when it is next configured.
struct Setup {
    bool dual = false; ///< settled by the first call of the engine
    host::SparseMode sparseMode{640, 480};
    host::DualMode dualMode{640, 480};
    host::Trailer trailer;
    std::optional<host::Bytes> stream; ///< in place of the sensor's calibration
    std::optional<int> calibrationMode;
    std::optional<int> orientation; ///< in place of the sensor's
    bool calibratedLayout = false;  ///< announce the pattern that initAfAssist gave back
    Patch calibration;
    Patch tuning;
    Patch layout;
    Patch formats;
    Patch channelStrides;
};

/// What the next frames are like.
struct Take {
    Picture picture = Picture::TwoDepths;
    host::Shot shot;
    uint32_t frameNumber = 0;
    size_t windowCount = 2;
    std::vector<eAF_ASSIST_TYPE_T> keys{eAF_ASSIST_TYPE_PD};
    Form extraction = Form::Map;
    Form handling = Form::Map;
    bool wantsDepth = true;
    bool withholdsPdBuffer = false;
    bool withholdsChannels = false;
    Patch windows;
    Patch blocks; ///< of those that the engine would choose; if any, they are given as pdWin
    Patch lens;   ///< of AF_ASSIST_INPUT_T, from i4CurLensPos on
};

class Rig {
public:
    /// Resets the host, so that an input depends on no earlier one.
    explicit Rig(Road road);

    void initialise();
    void update(bool withCalibration);
    void announceMode();
    void destroy();

    /// Extracts and handles a frame. Configures the engine first if nothing has yet.
    void shoot();

    Setup setup;
    Take take;

private:
    NS3A::IAfAssist& engine();
    host::SensorMode mode() const;
    PD_INIT_T initRecord() const;
    void allocateFrame(const PD_CONFIG_T& layout);
    void expose();
    std::vector<PD_AREA_T> windows() const;
    void extract(host::Request& request);
    void handle(host::Request& request);

    Road m_road;
    bool m_dual = false;
    bool m_initialised = false;
    PD_CONFIG_T m_calibratedLayout{};
    std::unique_ptr<host::Sensor> m_sensor; ///< of the mode last announced
    std::vector<DUAL_PD_FORMAT_T> m_formats;
    host::Frame m_rendered;
    std::optional<host::Frame> m_frame; ///< none when the layout promises too much memory
    std::unique_ptr<NS3A::IAfAssist> m_engine;
};

} // namespace fuzz
