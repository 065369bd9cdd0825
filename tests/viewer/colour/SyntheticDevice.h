#pragma once
// Device models for the table surface whose answers are known in closed
// form: per-channel power curves (amount = value^gamma), weights and amount
// limits as given.

#include "viewer/colour/TableSurface.h"

#include <cmath>
#include <vector>

namespace surfacetest {

class PowerDevice : public SurfaceDeviceModel
{
public:
    PowerDevice(int channels, double totalLimit, std::vector<double> gamma = {}, std::vector<double> weights = {},
                std::vector<double> amountLimits = {})
        : m_channels(channels), m_total(totalLimit), m_gamma(std::move(gamma)), m_weights(std::move(weights)),
          m_amountLimits(std::move(amountLimits))
    {
        m_gamma.resize(std::size_t(channels), 1.0);
        m_weights.resize(std::size_t(channels), 1.0);
        m_amountLimits.resize(std::size_t(channels), 1.0);
    }

    int FillChannelCurves(LinearData& curves) const override
    {
        bool identity = true;
        for (double g : m_gamma)
            identity = identity && g == 1.0;
        if (identity)
            return 0;  // curves without channels pass every value through
        const int samples = 65;
        std::vector<double> axis(samples), values;
        for (int s = 0; s < samples; ++s)
            axis[std::size_t(s)] = double(s) / (samples - 1);
        std::vector<const double*> axes(std::size_t(m_channels), axis.data());
        std::vector<int> counts(std::size_t(m_channels), samples);
        for (int k = 0; k < m_channels; ++k)
            for (int s = 0; s < samples; ++s)
                values.push_back(std::pow(axis[std::size_t(s)], m_gamma[std::size_t(k)]));
        return curves.Setup(values.data(), axes.data(), 1, m_channels, counts.data(), false);
    }

    int FillParameters(double* record) const override
    {
        for (int i = 0; i < kRecordSize; ++i)
            record[i] = 0.0;
        record[0] = m_total;
        for (int k = 0; k < m_channels && k < kRecordChannels; ++k) {
            record[1 + k] = m_weights[std::size_t(k)];
            record[13 + k] = m_amountLimits[std::size_t(k)];
        }
        return 0;
    }

private:
    int m_channels;
    double m_total;
    std::vector<double> m_gamma, m_weights, m_amountLimits;
};

// The caller's limits: no total limit of its own, weights 1, maxima 1.
inline std::vector<double> OpenLimits()
{
    std::vector<double> limits(TableObjectSurface2::kLimitsSize, 1.0);
    limits[0] = 1e9;
    return limits;
}

// One face-set row flagging every channel.
inline IndexList AllChannelsRow(int channels)
{
    std::vector<std::int32_t> row(std::size_t(channels), 1);
    return IndexList(1, channels, row.data());
}

}  // namespace surfacetest
