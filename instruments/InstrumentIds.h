#pragma once
// Instrument ids of the printer workflow and the drivers behind them. The
// reading page asks CreateSpectroPhotometer for a driver of the chosen id
// and port selection (1-4 COM1-COM4, 5 USB); ids whose readings come from a
// data file, and combinations without a driver, give none. This file fills
// the Halden ids (1, 2, 3 and every unlisted id); other instrument families
// register theirs with RegisterSpectroPhotometer.

#include "instruments/SpectroPhotometer.h"

#include <functional>
#include <memory>

enum : int {
    kInstrumentMarvotab = 1,
    kInstrumentMarvotabTransmissive = 2,
    kInstrumentMarvolin = 3,
    kInstrumentStrell = 4,
    kInstrumentStrellTransmissive = 5,
    kInstrumentPimbar = 6,
    kInstrumentKetro = 7,
    kInstrumentDataFile = 8,
    kInstrumentCamvessaStrips = 16,
    kInstrumentCamvessaPatches = 17,
    kInstrumentIrisetStrips = 18,
    kInstrumentIrisetPatches = 19,
    kInstrumentKelvaneSmall = 20,
    kInstrumentIrisetUvStrips = 21,
    kInstrumentIrisetUvPatches = 22,
    kInstrumentKelvaneLarge = 23,
    kInstrumentRovak = 24,
    kInstrumentThrum = 25,
    kInstrumentOrmidelSmall = 26,
    kInstrumentOrmidelLarge = 27,
};

inline constexpr int kPortSelectionUsb = 5;

// A stored id outside 1-8 and 16-27 reads as 8 (the data file).
int NormalizeInstrumentId(int id);
// The name the instrument page shows; empty for ids it does not list.
const char* GetDeviceName(int id);
// False for the ids whose readings come from a data file (no measuring
// thread): 8, 20, 23, 26, 27 on the spot and scan page; 8, 20, 23 on the
// strip-reader page.
bool StartsMeasuringThread(int id, bool stripReaderPage);

using SpectroPhotometerFactory =
    std::function<std::unique_ptr<CSpectroPhotometer>(int id, int portSelection, const InstrumentServices& services)>;

// Adds (or replaces) the driver of an id; later instrument families call it
// once at start-up.
void RegisterSpectroPhotometer(int id, SpectroPhotometerFactory factory);

// The driver for the id and port selection, or null. The transmissive
// table's recalibration interval is set by the caller afterwards.
std::unique_ptr<CSpectroPhotometer> CreateSpectroPhotometer(int id, int portSelection,
                                                            const InstrumentServices& services);
