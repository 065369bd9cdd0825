/*
 * Picks the string-table id for a failed Open or a failed calibration from the instrument id
 * alone, keeping no state and loading no text.
 */
#include "instruments/InstrumentMessages.h"

#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentStrings.h"

unsigned OpenFailureMessageId(int instrumentId)
{
    switch (instrumentId) {
    case kInstrumentStrell:
    case kInstrumentStrellTransmissive: return IDS_STRELL_NO_OPEN;
    case kInstrumentPimbar: return 3067;
    case kInstrumentKetro: return IDS_KETRO_NO_OPEN;
    case kInstrumentCamvessaStrips:
    case kInstrumentCamvessaPatches: return IDS_CAMVESSA_NO_OPEN;
    case kInstrumentIrisetStrips:
    case kInstrumentIrisetPatches:
    case kInstrumentIrisetUvStrips:
    case kInstrumentIrisetUvPatches: return IDS_IRISET_NO_OPEN;
    case kInstrumentRovak: return 2205;
    case kInstrumentMarvolin: return IDS_MARVOLIN_NO_COMM;
    // Ids without a case, the Marvotab's 1 and 2 among them, get the Marvotab text.
    default: return IDS_MARVOTAB_NO_COMM;
    }
}

unsigned CalibrationRetryMessageId(int instrumentId)
{
    switch (instrumentId) {
    case kInstrumentStrell:
    case kInstrumentStrellTransmissive: return IDS_STRELL_CALIBRATE_ERROR;
    case kInstrumentPimbar: return 3068;
    case kInstrumentIrisetStrips:
    case kInstrumentIrisetPatches:
    case kInstrumentIrisetUvStrips:
    case kInstrumentIrisetUvPatches: return IDS_IRISET_CALIBRATE_ERROR;
    // The Ketro and Camvessa ids, for instance, have an open message but get 0 here, so a caller
    // must test for 0 before loading a text.
    default: return 0;
    }
}
