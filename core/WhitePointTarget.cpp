#include "core/WhitePointTarget.h"

#include "core/ColorMath.h"

#include <cmath>
#include <mutex>

namespace {

std::mutex g_storeMutex;
WhitePointTarget::Store& StoreRef()
{
    static WhitePointTarget::Store store;
    return store;
}

} // namespace

void WhitePointTarget::SetStore(Store store)
{
    std::lock_guard<std::mutex> lock(g_storeMutex);
    StoreRef() = std::move(store);
}

void WhitePointTarget::Save()
{
    Store store;
    {
        std::lock_guard<std::mutex> lock(g_storeMutex);
        store = StoreRef();
    }
    if (store)
        store(*this);
}

WhitePointTarget& WhitePointTarget::Reset()
{
    m_bCustom = false;
    m_bKelvinInRange = false;
    m_nFixedType = 8;
    m_nKelvin = 7000;
    m_x = 0.3;
    m_y = 0.3;
    return *this;
}

void WhitePointTarget::SetCustomKelvin(unsigned kelvin, double x, double y, bool save)
{
    m_x = x;
    m_y = y;
    m_nKelvin = kelvin;
    m_bCustom = true;
    m_bKelvinInRange = true;
    if (save)
        Save();
}

void WhitePointTarget::SetCustomXY(double x, double y, bool save)
{
    m_x = x;
    m_y = y;
    m_bCustom = true;
    m_bKelvinInRange = false;
    double kelvin = 0;
    if (CctFromChromaticity(x, y, &kelvin) == 0 && std::isfinite(kelvin) && kelvin > 0 && kelvin < 1e6) {
        m_nKelvin = unsigned(std::lround(kelvin));
        double dx = 0, dy = 0;
        if (ChromaticityFromCct(m_nKelvin, &dx, &dy) == 0) {
            const double d2 = (dx - x) * (dx - x) + (dy - y) * (dy - y);
            m_bKelvinInRange = d2 < 0.0004;
        }
    }
    if (save)
        Save();
}
