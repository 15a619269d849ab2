#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The device's connection state.
enum DeviceState : int32_t
{
    Offline = 0,          // no pedal; initial state
    Loading = 1,          // the handshake accepted the pedal and its data is being read
    UpgradingFx = 2,      // the pedal's effect modules are being compared and upgraded
    Connected = 3,        // ready
    Disconnected = 4,     // ports closed by a disconnect
    Unloading = 5,        // the ports vanished (or the identity was refused); disconnecting
    Error = 6,            // the last connect attempt failed
    AllInitializing = 7,  // factory initialisation runs
    FirmwareUpdating = 8, // tested by the interface, never set here
};

// The state's name for the log ("State changed to <Connected>!").
const char* DeviceStateName(DeviceState state);

// Port-name substrings to look for, in priority order. Each source file holds its own copy.
// The list the device controller is built with.
static const std::vector<std::string> kMIDIPortNames = { "VELK PX-70QR+" };
// Installed once the application-version list has been read: the family name first.
static const std::vector<std::string> PX70QR_MIDI_PORTNAMES_MACOS = { "VELK PX Plus Series", "VELK PX-70QR+" };
static const std::vector<std::string> PX70QR_MIDI_PORTNAMES_WIN = { "VELK PX Plus Series" };

// The generic device base. For now it carries the protocol's static codecs: bulk data
// travels packed seven bits a byte, with a CRC-32 over the unpacked data.
class VelkDevice
{
public:
    // Packs 8-bit data into 7-bit bytes: each group of up to 7 bytes becomes a leading byte
    // holding the group's top bits (first byte in bit 6) followed by the low 7 bits of each
    // byte. destination must hold length + ceil(length / 7) bytes; returns that count.
    static uint32_t Convert87(unsigned char* destination, const unsigned char* source, uint64_t length);

    // Unpacks `packedLength` bytes of Convert87 output; destination must hold
    // packedLength - ceil(packedLength / 8) bytes. Returns the number of bytes written.
    static uint64_t Convert78(unsigned char* destination, const unsigned char* source, uint64_t packedLength);

    // Unpacks exactly `size` bytes, reading only the packed bytes they need.
    static void Convert78for_fwrite(unsigned char* destination, const unsigned char* source, uint64_t size);

    // The reflected CRC-32 of IEEE 802.3 without the final inversion: the complement of the
    // usual CRC-32 ("abc" gives 0xCADBBE3D, no data 0xFFFFFFFF).
    static uint32_t CalcCrc32(const unsigned char* data, uint64_t length);
};
