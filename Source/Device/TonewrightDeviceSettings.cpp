/*
 * Answers the pedal's instrument type from fxInfo, read under dataMutex.
 */
#include "Device/TonewrightDevice.h"

uint32_t TW::GetProductKind()
{
    std::lock_guard<std::mutex> lock(dataMutex);
    return fxInfo.instrumentType;
}
