/*
 * Holds one process-wide light behind a mutex; the getter returns a shared copy, so a reader's
 * light outlives a later replacement.
 */
#include "instruments/sim/DisplayLight.h"

#include <mutex>

namespace {
std::mutex g_lightLock;
std::shared_ptr<IDisplayLight> g_light;
} // namespace

std::shared_ptr<IDisplayLight> SimulatedDisplayLight()
{
    std::lock_guard<std::mutex> lock(g_lightLock);
    return g_light;
}

void SetSimulatedDisplayLight(std::shared_ptr<IDisplayLight> light)
{
    std::lock_guard<std::mutex> lock(g_lightLock);
    g_light = std::move(light);
}
