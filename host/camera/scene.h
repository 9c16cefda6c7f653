// What the camera looks at: flat surfaces that face the lens, each with a depth and a texture.
//
// A scene is laid out over the image as the sensor delivers it, so it stays under the same windows
// in every mode and orientation.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

/// A rectangle in fractions of the image's width and height.
struct Region {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
};

/// The middle `share` of the width and the height.
constexpr Region centre(float share)
{
    return {(1 - share) / 2, (1 - share) / 2, (1 + share) / 2, (1 + share) / 2};
}

/// Reaches so far beyond the image that no blur brings its edge into view.
inline constexpr Region kEverywhere{-1, -1, 2, 2};

enum class Texture { Patches, HorizontalLines, VerticalLines, Flat };

/// Levels are in the units of a 10-bit sample.
struct Surface {
    int focusDac = 500; ///< the lens position at which it is sharp
    Texture texture = Texture::Patches;
    Region region = kEverywhere;
    float brightness = 220; ///< the mean level
    float contrast = 150;   ///< the texture's greatest swing to either side
    float grain = 14;       ///< size of the finest detail, raw pixels
};

struct Scene {
    std::vector<Surface> surfaces{}; ///< from the back to the front
    float noise = 1.5F;              ///< standard deviation of a sample
    uint32_t seed = 1;               ///< of the textures and the noise
};

/// One surface that fills the view.
Scene wall(int focusDac, Texture texture = Texture::Patches);

/// A subject in front of a wall. The subject is the nearer when it has the higher DAC.
Scene twoDepths(int wallDac, int subjectDac, Region subject = centre(0.5F));

/// A wall with no texture in its middle.
Scene blankCentre(int focusDac, float share = 0.5F);

/// `scene` with a lamp, at the depth of its front surface, that clips a normal exposure but keeps
/// its texture in a short one.
Scene withHighlight(Scene scene, Region lamp);

} // namespace host
