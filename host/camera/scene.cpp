/*
 * Builds ready-made scenes as lists of surfaces, where a later surface is painted over the earlier
 * ones.
 */
#include "host/camera/scene.h"

namespace host {

Scene wall(int focusDac, Texture texture)
{
    return {.surfaces = {Surface{focusDac, texture}}};
}

Scene twoDepths(int wallDac, int subjectDac, Region subject)
{
    return {.surfaces = {Surface{wallDac}, Surface{subjectDac, Texture::Patches, subject}}};
}

Scene blankCentre(int focusDac, float share)
{
    return {.surfaces = {Surface{focusDac}, Surface{focusDac, Texture::Flat, centre(share)}}};
}

Scene withHighlight(Scene scene, Region lamp)
{
    // Needs at least one surface. Levels span 1300 to 3100, above the 1023 limit; a quarter
    // exposure brings them to 325 to 775.
    scene.surfaces.push_back({.focusDac = scene.surfaces.back().focusDac,
                              .region = lamp,
                              .brightness = 2200,
                              .contrast = 900});
    return scene;
}

} // namespace host
